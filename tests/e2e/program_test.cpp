// End-to-end cases that need more than a parameter file: folders in the way,
// the parameter file's own name, an existing results file, long sweeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "program_runner.hpp"

namespace tmstack::e2e {
namespace {

namespace fs = std::filesystem;

// A three-media stack with the given base-name line and a 2-point sweep.
std::string Params(const std::string& name_line, const std::string& sweep = "40\r\n41\r\n0.5\r\n") {
  return name_line + "\r\n3\r\n0.63\r\n" + sweep + "1.5\r\n0\r\n0.2\r\n3.4\r\n0.05\r\n1\r\n0\r\n";
}

const std::string kTwoPointLines = " 40.0000  0.8173\r\n 40.5000  0.8222\r\n";

std::string Announce(int count, const std::string& name) {
  return std::to_string(count) + " data points will be written to: " + name + "\n";
}

TEST(ProgramFiles, MissingParameterFileIsFileNotFound) {
  TempDir dir;
  const Outcome outcome = RunIn(dir);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.console, ConsoleText("Runtime error 002 at 0001:0001.\n"));
}

TEST(ProgramFiles, ParameterFileThatIsAFolderIsAccessDenied) {
  TempDir dir;
  fs::create_directory(dir.Path() / "a.txt");
  const Outcome outcome = RunIn(dir);
  EXPECT_EQ(outcome.status, 5);
  EXPECT_EQ(outcome.console, ConsoleText("Runtime error 005 at 0001:0001.\n"));
}

// Reading a process's own memory at offset 0 fails (nothing is mapped
// there): a parameter file that opens but cannot be read.
TEST(ProgramFiles, FailedReadIsDiskReadError) {
  if (UnderRunner() || !fs::exists("/proc/self/mem")) GTEST_SKIP() << "Linux /proc";
  TempDir dir;
  fs::create_symlink("/proc/self/mem", dir.Path() / "a.txt");
  const Outcome outcome = RunIn(dir);
  EXPECT_EQ(outcome.status, 100);
  EXPECT_EQ(outcome.console, ConsoleText("Runtime error 100 at 0001:0002.\n"));
}

TEST(ProgramFiles, TooManyOpenFiles) {
  if (UnderRunner()) GTEST_SKIP() << "POSIX limits";
#ifdef TMSTACK_PROGRAM_SANITIZED
  GTEST_SKIP() << "the sanitizer runtime needs open files of its own";
#endif
#ifdef TMSTACK_PROGRAM_SHARED_CORE
  GTEST_SKIP() << "the dynamic loader needs open files for the core's libraries";
#endif
  TempDir dir;
  dir.Write("a.txt", Params("out"));
  RunOptions options;
  options.open_files_limit = 3;  // standard input, output and error only
  const Outcome outcome = RunIn(dir, options);
  EXPECT_EQ(outcome.status, 4);
  EXPECT_EQ(outcome.console, ConsoleText("Runtime error 004 at 0001:0001.\n"));
}

TEST(ProgramFiles, ResultsFolderMissingIsPathNotFound) {
  TempDir dir;
  dir.Write("a.txt", Params("no/such/folder/out"));
  const Outcome outcome = RunIn(dir);
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.console, ConsoleText(Announce(2, "no/such/folder/out.txt") +
                                         "Calculating...Runtime error 003 at 0001:000A.\n"));
}

TEST(ProgramFiles, ResultsNameThatIsAFolderIsAccessDenied) {
  TempDir dir;
  fs::create_directory(dir.Path() / "out.txt");
  dir.Write("a.txt", Params("out"));
  const Outcome outcome = RunIn(dir);
  EXPECT_EQ(outcome.status, 5);
  EXPECT_EQ(outcome.console, ConsoleText(Announce(2, "out.txt") +
                                         "Calculating...Runtime error 005 at 0001:000A.\n"));
}

TEST(ProgramFiles, ResultsNameWithNulByteIsPathNotFound) {
  TempDir dir;
  dir.Write("a.txt", Params(std::string("out\0x", 5)));
  const Outcome outcome = RunIn(dir);
  EXPECT_EQ(outcome.status, 3);
  EXPECT_FALSE(fs::exists(dir.Path() / "out"));
}

// However the name is spelled, the results never replace the parameter file.
// (These spellings work on Windows too, where no inode numbers tell files apart.)
TEST(ProgramFiles, ResultsNamingTheParameterFileLeaveItUntouched) {
  for (const std::string name : {"a", "./a", "sub/../a"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    fs::create_directory(dir.Path() / "sub");
    const std::string params = Params(name);
    dir.Write("a.txt", params);
    const Outcome outcome = RunIn(dir);
    EXPECT_EQ(outcome.status, 5);
    EXPECT_EQ(outcome.console, ConsoleText(Announce(2, name + ".txt") +
                                           "Calculating...Runtime error 005 at 0001:000A.\n"));
    EXPECT_EQ(dir.Read("a.txt"), params);
  }
}

TEST(ProgramFiles, LinkToTheParameterFileIsRefusedToo) {
  if (UnderRunner()) GTEST_SKIP() << "POSIX links";
  TempDir dir;
  const std::string params = Params("b");
  dir.Write("a.txt", params);
  fs::create_symlink("a.txt", dir.Path() / "b.txt");
  EXPECT_EQ(RunIn(dir).status, 5);
  EXPECT_EQ(dir.Read("a.txt"), params);
}

// Standard output or error going into the results file ("tmstack > out.txt"):
// their writes would land among its lines, so the file is refused as a.txt
// is and left as it was (but for the console's own lines), and standard
// error explains, unless it is that file itself. The warning for "41 9" must
// not reach the file either. A closed standard error is no such file, even
// when the results file is opened as its descriptor.
TEST(ProgramFiles, ResultsFileThatIsStandardOutputOrErrorIsRefused) {
  // Wine cannot identify a standard handle it makes of a host descriptor
  // (GetFileInformationByHandle fails), and wine-run passes standard error on.
  if (UnderRunner()) GTEST_SKIP() << "wine's standard handles";
  struct Case {
    const char* name;
    bool stdout_there;
    bool stderr_there;
    bool stderr_closed;
  };
  const Case cases[] = {{"standard output", true, false, false},
                        {"standard error", false, true, false},
                        {"both", true, true, false},
                        {"standard error closed", false, false, true}};
  std::string old;
  for (int i = 0; i < 10; ++i) old += kTwoPointLines;
  const std::string console =
      ConsoleText(Announce(2, "out.txt") + "Calculating...Runtime error 005 at 0001:000A.\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("a.txt", Params("out", "40\r\n41 9\r\n0.5\r\n"));
    dir.Write("out.txt", old);
    const std::string results = (dir.Path() / "out.txt").string();
    RunOptions options;
    if (c.stdout_there) options.stdout_path = results;
    if (c.stderr_there) options.stderr_path = results;
    options.close_stderr = c.stderr_closed;
    const Outcome outcome = RunIn(dir, options);
    if (c.stderr_closed) {
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(dir.Read("out.txt"), kTwoPointLines);
      continue;
    }
    EXPECT_EQ(outcome.status, 5);
    EXPECT_EQ(outcome.console, c.stdout_there ? "" : console);
    EXPECT_EQ(dir.Read("out.txt"), c.stdout_there ? console + old.substr(console.size()) : old);
    if (!c.stderr_there) {
      EXPECT_NE(outcome.errors.find("out.txt is where standard output goes"), std::string::npos)
          << outcome.errors;
    }
  }
}

TEST(ProgramFiles, ExistingResultsFileIsReplaced) {
  TempDir dir;
  dir.Write("a.txt", Params("out"));
  dir.Write("out.txt", std::string(100000, 'x'));
  const Outcome outcome = RunIn(dir);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(dir.Read("out.txt"), kTwoPointLines);
}

// 40000 points overflowed a 16-bit count into "-25536 data points".
TEST(ProgramSweep, CountBeyondSixteenBits) {
  TempDir dir;
  dir.Write("a.txt", Params("long", "0\r\n40000\r\n1\r\n"));
  const Outcome outcome = RunIn(dir);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.console, ConsoleText(Announce(40000, "long.txt") + "Calculating...Done!\n"));
  const std::string results = dir.Read("long.txt").value_or("");
  EXPECT_EQ(std::count(results.begin(), results.end(), '\n'), 40000);
  EXPECT_EQ(results.substr(0, 10), "  0.0000  ");
  EXPECT_EQ(results.substr(results.size() - 20, 11), "39999.0000 ");
}

}  // namespace
}  // namespace tmstack::e2e
