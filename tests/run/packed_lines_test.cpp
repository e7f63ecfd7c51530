#include "run/packed_lines.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "run/results_number.hpp"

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
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    unsigned char packed[1];
    const bool known = alphabet.find(ch) != std::string::npos;
    EXPECT_EQ(PackLines({&ch, 1}, packed), known) << c;
    // In either place of a byte.
    const std::string pair = {'7', ch};
    EXPECT_EQ(PackLines(pair, packed), known) << c;
    if (known) {
      EXPECT_EQ(RoundTrip({ch}), std::string(1, ch));
      EXPECT_EQ(RoundTrip(pair), pair);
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
