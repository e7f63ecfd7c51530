#include <tmstack/results/packed_lines.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <tmstack/results/results_number.hpp>

namespace tmstack {
namespace {

std::string RoundTrip(const std::string& text) {
  std::vector<unsigned char> packed(PackedSize(text.size()));
  EXPECT_TRUE(PackLines(text, packed.data())) << text;
  std::string back(text.size(), '?');
  UnpackLines(packed.data(), text.size(), back.data());
  return back;
}

TEST(PackedLines, EveryCharacterOfALineAndNoOther) {
  const std::string alphabet = "0123456789.- \r\n";
  const std::string line = "  0.1563 -1.0000\r\n";
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const bool known = alphabet.find(ch) != std::string::npos;
    // Alone, in either place of a byte, and among whole lines: within the
    // part packed 32 characters at a time and in the rest after it.
    std::string texts[] = {{ch}, {'7', ch}, {ch, '7'}, line + line + line, line + line + line};
    texts[3][5] = ch;
    texts[4][texts[4].size() - 3] = ch;
    for (const std::string& text : texts) {
      std::vector<unsigned char> packed(PackedSize(text.size()));
      EXPECT_EQ(PackLines(text, packed.data()), known) << c << " in \"" << text << '"';
      if (known) {
        EXPECT_EQ(RoundTrip(text), text);
      }
    }
  }
}

TEST(PackedLines, ResultsLinesOfEveryLengthComeBackAsWritten) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<Real> exponent(-12, 25);
  std::string text;
  char field[RESULT_NUMBER_CAPACITY];
  for (int i = 0; i < 2000; ++i) {
    Real x = std::pow(Real{10}, exponent(random));
    if (i % 3 == 0) x = -x;
    text.append(field, FormatResultNumber(x, field));
    if (i % 2 == 1) text += "\r\n";
    // Texts of odd and even lengths on the way.
    if (i < 40) {
      EXPECT_EQ(RoundTrip(text), text);
    }
  }
  EXPECT_EQ(RoundTrip(text), text);
  EXPECT_EQ(RoundTrip(""), "");
}

}  // namespace
}  // namespace tmstack
