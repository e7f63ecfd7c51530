#include <tmstack/paramfile/param_file.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <tmstack/paramfile/param_notes.hpp>
#include "support/expect_run_time_error.hpp"
#include "support/memory_source.hpp"

namespace tmstack {
namespace {

using testing_support::FailsWith;
using testing_support::MemorySource;

// In small pieces, so that tokens and line ends straddle buffer refills.
constexpr std::size_t PIECE = 3;

StackParams Parse(const std::string& bytes) {
  MemorySource source(bytes, PIECE);
  StackParams params;
  ParseStackParams(source, params);
  return params;
}

std::string Join(const std::vector<std::string>& lines, const std::string& line_end) {
  std::string text;
  for (const auto& line : lines) text += line + line_end;
  return text;
}

const std::vector<std::string> kExample = {"spr", "3",   "0.63", "40",   "50", "0.1", "1.5",
                                           "0",   "0.2", "3.4",  "0.05", "1",  "0"};

void ExpectExample(const StackParams& p) {
  EXPECT_EQ(p.BaseName.View(), "spr");
  EXPECT_EQ(p.ResultsName.View(), "spr.txt");
  EXPECT_EQ(p.Stack.MediaCount, 3);
  EXPECT_EQ(p.Stack.Wavelength, 0.63);
  EXPECT_EQ(p.AngleStart, 40);
  EXPECT_EQ(p.AngleEnd, 50);
  EXPECT_EQ(p.AngleStep, 0.1);
  EXPECT_EQ(p.Stack.Index[1], (Complex{1.5, 0}));
  EXPECT_EQ(p.Stack.Index[2], (Complex{0.2, 3.4}));
  EXPECT_EQ(p.Stack.Thickness[2], 0.05);
  EXPECT_EQ(p.Stack.Index[3], (Complex{1, 0}));
  EXPECT_EQ(p.Stack.Thickness[1], 0);
  EXPECT_EQ(p.Stack.Thickness[3], 0);
  EXPECT_EQ(p.PointCount, 100);
}

TEST(ParameterFile, EveryLineEndForm) {
  for (const char* line_end : {"\r\n", "\r", "\n"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(line_end)));
    ExpectExample(Parse(Join(kExample, line_end)));
  }
  // Mixed in one file, and no line end after the last value.
  std::string mixed = Join(kExample, "\r\n");
  mixed.replace(mixed.find("\r\n0.63"), 2, "\n");
  mixed.replace(mixed.find("\r\n1.5"), 2, "\r");
  mixed.resize(mixed.size() - 2);
  ExpectExample(Parse(mixed));
}

TEST(ParameterFile, BlanksUnitsCommentsAndEmptyLines) {
  std::vector<std::string> lines = kExample;
  lines[1] = "  3   media";
  lines[2] = "\t0.63 um";
  lines[4] = "50 0.7";       // a second value on the line is ignored
  lines[5] = "\r\n\r\n0.1";  // empty lines before a value
  lines[10] = "5E-2\tum";
  ExpectExample(Parse(Join(lines, "\r\n")));
}

TEST(ParameterFile, NameIsTakenVerbatim) {
  const struct {
    std::string line;
    std::string file_name;
  } cases[] = {
      {" spr\t ", " spr\t .txt"},
      {"", ".txt"},
      {std::string(60, 'n'), std::string(60, 'n') + ".txt"},
      {std::string(62, 'n'), std::string(62, 'n') + ".t"},
      {std::string(64, 'n'), std::string(64, 'n')},
      {std::string(70, 'n') + "tail", std::string(64, 'n')},
      {std::string("a\0b", 3), std::string("a\0b.txt", 7)},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = kExample;
    lines[0] = c.line;
    EXPECT_EQ(Parse(Join(lines, "\r\n")).ResultsName.View(), c.file_name);
  }
}

TEST(ParameterFile, CtrlZEndsTheFile) {
  // Mid-token: the token ends there, and so does the file.
  std::string text = Join({"z", "3", "0.63", "40", "50", "0.1",
                           "1.5\x1A"
                           "9",
                           "0"},
                          "\r\n");
  text += Join({"0.2", "3.4", "0.05", "1", "0"}, "\r\n");
  const StackParams p = Parse(text);
  EXPECT_EQ(p.Stack.Index[1], (Complex{1.5, 0}));
  EXPECT_EQ(p.Stack.Index[2], (Complex{0, 0}));
  EXPECT_EQ(p.Stack.Thickness[2], 0);

  // In the name line: the count is missing, reads as 0 and is out of range.
  EXPECT_TRUE(FailsWith(
      [] {
        Parse(
            "ab\x1A"
            "cd\r\n2\r\n");
      },
      201, LAYER_COUNT_RANGE_PLACE));
}

TEST(ParameterFile, MissingValuesReadAsZero) {
  const StackParams p =
      Parse(Join({"short", "4", "0.63", "0", "10", "1", "1.5", "0", "2"}, "\r\n"));
  EXPECT_EQ(p.Stack.MediaCount, 4);
  EXPECT_EQ(p.PointCount, 10);
  EXPECT_EQ(p.Stack.Index[2], (Complex{2, 0}));
  EXPECT_EQ(p.Stack.Thickness[2], 0);
  EXPECT_EQ(p.Stack.Index[4], (Complex{0, 0}));

  // With the step among them, forming the point count divides by zero.
  EXPECT_TRUE(
      FailsWith([] { Parse("short\r\n2\r\n0.63\r\n0\r\n10\r\n"); }, 200, POINT_COUNT_PLACE));
}

TEST(ParameterFile, HexMediaCount) {
  std::vector<std::string> lines = kExample;
  lines[1] = "$3";
  ExpectExample(Parse(Join(lines, "\r\n")));
}

TEST(ParameterFile, MediaCountOutsideOneToTenIsARangeError) {
  for (const char* count : {"0", "-1", "11", "65539", "$7FFFFFFF"}) {
    std::vector<std::string> lines = kExample;
    lines[1] = count;
    lines[2] = "not a number";  // never read: the count is checked first
    EXPECT_TRUE(FailsWith([&] { Parse(Join(lines, "\r\n")); }, 201, LAYER_COUNT_RANGE_PLACE))
        << count;
  }
  std::vector<std::string> ten = {"ten", "10", "0.63", "0", "1", "1"};
  for (int j = 1; j <= 10; ++j) {
    ten.push_back(std::to_string(j));
    ten.push_back("0." + std::to_string(j));
    if (j > 1 && j < 10) ten.push_back(std::to_string(j) + "e-2");
  }
  const StackParams p = Parse(Join(ten, "\n"));
  EXPECT_EQ(p.Stack.Index[10], (Complex{10, 0.1}));
  EXPECT_EQ(p.Stack.Thickness[9], 0.09);
}

TEST(ParameterFile, InvalidTokensAreNumericFormatErrors) {
  const struct {
    std::size_t line;
    const char* token;
    Place at;
  } cases[] = {
      {1, "3.0", READ_INTEGER_PLACE}, {1, "three", READ_INTEGER_PLACE},
      {2, "1.5um", READ_REAL_PLACE},  {3, ".5", READ_REAL_PLACE},
      {4, "1.", READ_REAL_PLACE},     {5, "1e64", READ_REAL_PLACE},
      {10, "0x10", READ_REAL_PLACE},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = kExample;
    lines[c.line] = c.token;
    EXPECT_TRUE(FailsWith([&] { Parse(Join(lines, "\r\n")); }, 106, c.at)) << c.token;
  }
}

TEST(ParameterFile, PointCountRoundsHalvesAwayFromZero) {
  const struct {
    const char* start;
    const char* end;
    const char* step;
    std::int32_t count;
  } cases[] = {
      {"0", "90", "1", 90},      {"0", "1.25", "0.5", 3}, {"0", "-1.25", "0.5", -3},
      {"50", "40", "0.1", -100}, {"10", "10", "1", 0},    {"0", "40000", "1", 40000},
  };
  for (const auto& c : cases) {
    const StackParams p =
        Parse(Join({"c", "2", "0.63", c.start, c.end, c.step, "1", "0", "1.5", "0"}, "\r\n"));
    EXPECT_EQ(p.PointCount, c.count) << c.start << " " << c.end << " " << c.step;
  }
  EXPECT_TRUE(FailsWith(
      [] {
        Parse(Join({"c", "2", "0.63", "0", "1", "1e-10", "1", "0", "1.5", "0"}, "\r\n"));
      },
      207, POINT_COUNT_ROUND_PLACE));
}

// A parameter file made up as it is read: `head`, then `count` copies of
// `fill`, then `tail` in a read of its own; far more bytes than a test holds.
class RepeatedSource final : public ByteSource {
 public:
  RepeatedSource(std::string head, char fill, std::int64_t count, std::string tail)
      : head_(std::move(head)), fill_(fill), count_(count), tail_(std::move(tail)) {}
  std::size_t Read(char* buffer, std::size_t capacity) override {
    if (!head_.empty()) return Take(head_, buffer, capacity);
    if (count_ > 0) {
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count_, capacity));
      std::memset(buffer, fill_, n);
      count_ -= static_cast<std::int64_t>(n);
      return n;
    }
    return Take(tail_, buffer, capacity);
  }

 private:
  static std::size_t Take(std::string& text, char* buffer, std::size_t capacity) {
    const std::size_t n = std::min(text.size(), capacity);
    std::memcpy(buffer, text.data(), n);
    text.erase(0, n);
    return n;
  }
  std::string head_;
  char fill_;
  std::int64_t count_;
  std::string tail_;
};

// More line ends than an int counts (a FIFO of blank lines): the count stops
// at INT_MAX wherever lines are counted (blank lines before a value, the rest
// of a value's line, a second number there, lines of numbers after the last
// value), the values are read as ever. 2 GiB of CR bytes pass the reader.
TEST(ParameterFile, LineCountStopsAtTheLargestInt) {
  constexpr std::int64_t LINE_ENDS = (std::int64_t{1} << 31) + 5;
  std::vector<std::string> lines(kExample.begin() + 1, kExample.end());
  lines[5] = "1.5 0";                               // n of medium 1 and a second number
  lines.insert(lines.end(), {"7 more", "8 more"});  // numbers after the last value
  RepeatedSource source("spr\r\n", '\r', LINE_ENDS, Join(lines, "\r\n"));
  StackParams params;
  ParamFileNotes notes;
  ParseStackParams(source, params, notes);
  ExpectExample(params);
  EXPECT_EQ(notes.Values[ParamFileNotes::LAYER_COUNT].Line, INT_MAX);
  EXPECT_EQ(notes.Values[ParamFileNotes::FIRST_INDEX].Line, INT_MAX);
  EXPECT_EQ(notes.Values[notes.Value].Line, INT_MAX);
  EXPECT_EQ(notes.LastLine, INT_MAX);
  EXPECT_EQ(notes.SecondNumber.Line, INT_MAX);
  EXPECT_EQ(notes.SecondNumber.View(), "0");
  EXPECT_EQ(notes.TrailingNumberLines, 2);
  EXPECT_EQ(notes.FirstTrailingLine, INT_MAX);
  EXPECT_EQ(notes.LastTrailingLine, INT_MAX);
}

}  // namespace
}  // namespace tmstack
