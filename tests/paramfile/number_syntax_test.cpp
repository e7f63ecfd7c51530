#include <tmstack/paramfile/number_syntax.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace tmstack {
namespace {

TEST(IntegerSyntax, Values) {
  const struct {
    const char* token;
    std::int32_t value;
  } cases[] = {
      {"3", 3},
      {"+3", 3},
      {"-3", -3},
      {"007", 7},
      {"$A", 10},
      {"$1a", 26},
      {"-$10", -16},
      {"$7FFFFFFF", 2147483647},
      {"2147483647", 2147483647},
      {"-2147483647", -2147483647},
      {"65539", 65539},  // held as written: the range check comes later
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInteger(c.token), c.value) << c.token;
}

TEST(IntegerSyntax, Invalid) {
  for (const char* token : {"", "+", "-", "$", "3.0", "3e2", "1,5", "0x10", "$G", "12a", "--1",
                            "2147483648", "-2147483648", "$80000000", "99999999999999999999"})
    EXPECT_EQ(ParseInteger(token), std::nullopt) << token;
}

// Expected doubles as hex floats where the decimal would hide the rounding.
TEST(RealSyntax, Values) {
  const struct {
    const char* token;
    Real value;
  } cases[] = {
      {"0", 0.0},
      {"1.5", 1.5},
      {"+1.5", 1.5},
      {"-2e-3", -0.002},
      {"5E-2", 0.05},
      {"1e+2", 100.0},
      {"007.50", 7.5},
      {"1e63", 1e63},
      {"1e-63", 1e-63},
      {"3.1415927", 0x1.921fb5a7ed197p+1},
      // Exactly halfway between the double 0.1 and the next: ties to even.
      {"0.100000000000000012490009027033011079765856266021728515625", 0x1.999999999999ap-4},
      // A last digit beyond the halfway point rounds up.
      {"0.1000000000000000124900090270330110797658562660217285156251", 0x1.999999999999bp-4},
      {"9007199254740993", 9007199254740992.0},  // halfway, ties to even (down)
      {"9007199254740993.000000000000000000000000001", 9007199254740994.0},  // just above
  };
  for (const auto& c : cases) EXPECT_EQ(ParseReal(c.token), c.value) << c.token;
}

TEST(RealSyntax, ManyDigitsAreRoundedCorrectly) {
  // 2^53 + 1 followed by hundreds of zeros and a final 1: just above halfway.
  std::string token = "9007199254740993." + std::string(2000, '0') + "1";
  EXPECT_EQ(ParseReal(token), 9007199254740994.0);
  // Leading zeros in any number do not count as digits.
  token = std::string(5000, '0') + "1.25";
  EXPECT_EQ(ParseReal(token), 1.25);
  token = "0." + std::string(300, '0') + "1e63";  // 1e-238
  EXPECT_EQ(ParseReal(token), 1e-238);
}

TEST(RealSyntax, ZeroIsPositive) {
  for (const char* token : {"-0", "-0.000", "-0e5", "0.0", "-0e-63", "+000.000e+12"}) {
    const auto value = ParseReal(token);
    ASSERT_TRUE(value.has_value()) << token;
    EXPECT_EQ(*value, 0.0) << token;
    EXPECT_FALSE(std::signbit(*value)) << token;
  }
}

TEST(RealSyntax, BelowTheRangeReadsAsZeroBeyondItIsInvalid) {
  const std::string tiny = "-0." + std::string(400, '0') + "1";
  const auto zero = ParseReal(tiny);
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(*zero, 0.0);
  EXPECT_FALSE(std::signbit(*zero));
  EXPECT_EQ(ParseReal("1" + std::string(300, '0') + "e63"), std::nullopt);
  EXPECT_EQ(ParseReal("1" + std::string(300, '0') + "e-63"), 1e237);
  // The subnormal range still reads exactly.
  EXPECT_EQ(
      ParseReal("0." + std::string(260, '0') + "4940656458412465441765687928682213723651e-63"),
      0x1p-1074);
}

TEST(RealSyntax, Invalid) {
  for (const char* token : {"",     ".",     "1.",     ".5",    "+",     "-",   "1e",  "1e+",
                            "1e64", "1e-64", "1e0064", "0x10",  "1.5um", "1,5", "inf", "nan",
                            "e5",   "1.5.2", "--1",    "1e5.0", "$10",   "1d5", "\xB1"})
    EXPECT_EQ(ParseReal(token), std::nullopt) << token;
}

}  // namespace
}  // namespace tmstack
