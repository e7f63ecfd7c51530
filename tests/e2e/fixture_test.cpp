// Runs the program on each fixture folder under cases/ and compares exit
// status, console text and every file the run leaves behind.
//
// A case folder holds the parameter file `a.txt` (absent: the run finds
// none), `status` (the expected exit status), `console.txt` (the expected
// console text, "\n" standing for the platform's line end) and `files/`, the
// files the run must leave besides a.txt, byte for byte. A case with a file
// `posix-only` is skipped under a runner.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "program_runner.hpp"

namespace tmstack::e2e {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(TMSTACK_E2E_CASES)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Fixture : public testing::TestWithParam<std::string> {};

TEST_P(Fixture, MatchesExpectedOutcome) {
  const fs::path source = fs::path(TMSTACK_E2E_CASES) / GetParam();
  if (UnderRunner() && fs::exists(source / "posix-only")) GTEST_SKIP() << "POSIX only";

  TempDir dir;
  std::set<std::string> expected_files;
  if (fs::exists(source / "a.txt")) {
    dir.Write("a.txt", ReadFile(source / "a.txt"));
    expected_files.insert("a.txt");
  }

  const Outcome outcome = RunIn(dir);

  std::string status_text = ReadFile(source / "status");
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.status, std::stoi(status_text));
  EXPECT_EQ(outcome.console, ConsoleText(ReadFile(source / "console.txt")));

  if (fs::exists(source / "files")) {
    for (const auto& entry : fs::directory_iterator(source / "files")) {
      const std::string name = entry.path().filename().string();
      expected_files.insert(name);
      const auto actual = dir.Read(name);
      ASSERT_TRUE(actual.has_value()) << name << " was not written";
      EXPECT_EQ(*actual, ReadFile(entry.path())) << name << " differs";
    }
  }
  if (fs::exists(source / "a.txt")) {
    EXPECT_EQ(dir.Read("a.txt"), ReadFile(source / "a.txt")) << "the parameter file changed";
  }
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    left.insert(entry.path().filename().string());
  EXPECT_EQ(left, expected_files);
}

INSTANTIATE_TEST_SUITE_P(Cases, Fixture, testing::ValuesIn(CaseNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace tmstack::e2e
