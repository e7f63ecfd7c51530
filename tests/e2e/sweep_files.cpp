#include "sweep_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>

#include "program_runner.hpp"

namespace tmstack::e2e {

std::string SweepParams(const std::string& name, const std::string& end, const std::string& step) {
  return name + "\r\n3\r\n0.63\r\n0\r\n" + end + "\r\n" + step +
         "\r\n1.5\r\n0\r\n0.2\r\n3.4\r\n0.05\r\n1\r\n0\r\n";
}

std::string ZeroDivisorParams(const std::string& name, const std::string& end) {
  return name + "\r\n3\r\n0.63\r\n0\r\n" + end +
         "\r\n0.001\r\n1.5\r\n0\r\n0\r\n0\r\n0.05\r\n1\r\n0\r\n";
}

std::string AnnounceLine(long count, const std::string& name) {
  return std::to_string(count) + " data points will be written to: " + name + "\n";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end + 2 - start));
  EXPECT_EQ(start, text.size()) << "the file ends in a partial line";
  return lines;
}

void ExpectWellFormed(const std::vector<std::string>& lines) {
  static const std::regex line(R"( *-?\d+\.\d{4} *-?\d+\.\d{4}\r\n)");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_TRUE(std::regex_match(lines[i], line)) << "line " << i << ": " << lines[i];
    ASSERT_GE(lines[i].size(), 18u) << "line " << i;
  }
}

std::string CompletedPrefix(const std::string& params_for_count) {
  TempDir dir;
  dir.Write("a.txt", params_for_count);
  RunOptions options;
  options.stdout_path = "/dev/null";
  const Outcome outcome = RunIn(dir, options);
  EXPECT_EQ(outcome.status, 0);
  return dir.Read("out.txt").value_or("<missing>");
}

void ExpectSameLines(const std::string& kept, const std::string& completed) {
  const auto a = Lines(kept);
  const auto b = Lines(completed);
  EXPECT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    ASSERT_EQ(a[i], b[i]) << "line " << i;
}

std::string EndFor(long count, double step) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", static_cast<double>(count) * step);
  return text;
}

}  // namespace tmstack::e2e
