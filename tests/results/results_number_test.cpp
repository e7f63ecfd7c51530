#include <tmstack/results/results_number.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "support/results_number_reference.hpp"

namespace tmstack {
namespace {

std::string Format(Real x) {
  char out[RESULT_NUMBER_CAPACITY];
  return {out, FormatResultNumber(x, out)};
}

struct Case {
  Real value;
  const char* text;
};

void ExpectAll(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) EXPECT_EQ(Format(c->value), c->text) << c->value;
}
#define EXPECT_CASES(cases) ExpectAll(std::begin(cases), std::end(cases))

TEST(ResultsNumber, Halfway) {
  const Case cases[] = {
      {0.15625, "  0.1563"},  // exactly halfway: away from zero
      {-0.15625, " -0.1563"},
      {0.00005, "  0.0001"},  // the double is a little above 5e-5
      {1.00005, "  1.0001"},  // the double is 1.00005000000000010551...
      {2.00005, "  2.0000"},  // the double is 2.00004999999999988347...
      {0.12345, "  0.1235"},
      {44.4, " 44.4000"},  // 44.39999999999999857...: the cut keeps 44.4000
      {0.99994999999999989, "  0.9999"},
  };
  EXPECT_CASES(cases);
}

TEST(ResultsNumber, Carry) {
  const Case cases[] = {
      {9.99995, " 10.0000"},
      {99.99996, "100.0000"},
      {0.99995, "  1.0000"},
      {-9999.99996, "-10000.0000"},
      {-9999.99995, "-9999.9999"},       // the double is 9999.99994999999944...
      {9999999.99996, "10000000.0000"},  // 11 digits suffice below 10^7
  };
  EXPECT_CASES(cases);
}

// From 10^7 on, four decimals would need more than 11 significant digits:
// the 11th is rounded on the 12th and further positions print as 0.
TEST(ResultsNumber, DigitLimit) {
  const Case cases[] = {
      {12345678.12345, "12345678.1230"},
      {12345678.12355, "12345678.1240"},
      {123456789.5, "123456789.5000"},
      {1234567890123.0, "1234567890100.0000"},  // cut to 12 digits, rounded on the 12th
      {99999999999.5, "100000000000.0000"},     // 11 nines round up to one more digit
      {1e20, "100000000000000000000.0000"},
      {1.7976931348623157e308,
       "179769313490000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000.0000"},
  };
  EXPECT_CASES(cases);
}

TEST(ResultsNumber, Sign) {
  const Case cases[] = {
      {0.0, "  0.0000"},         {-0.0, "  0.0000"},  // zero is not negative
      {-1e-9, " -0.0000"},                            // a tiny negative keeps its sign
      {-4.9e-324, " -0.0000"},   {4.9e-324, "  0.0000"},
      {-0.00004999, " -0.0000"}, {-0.00005, " -0.0001"},
  };
  EXPECT_CASES(cases);
}

TEST(ResultsNumber, FieldWidth) {
  const Case cases[] = {
      {1, "  1.0000"},         {-1, " -1.0000"},
      {999.9999, "999.9999"},  {-999.9999, "-999.9999"},  // nine characters: the field grows
      {12345.5, "12345.5000"},
  };
  EXPECT_CASES(cases);
}

TEST(ResultsNumber, AgreesWithTheExactExpansion) {
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<Real> angle(-90, 90);
  std::uniform_real_distribution<Real> unit(0, 1);
  std::uniform_int_distribution<int> scale(-12, 40);
  for (int i = 0; i < 200000; ++i) {
    Real x = 0;
    switch (i % 4) {
      case 0:
        x = angle(random);
        break;
      case 1:
        x = unit(random);
        break;
      case 2:
        x = std::ldexp(unit(random), scale(random) * 3) * (i % 8 == 2 ? -1 : 1);
        break;
      default: {
        // Decimal values near the rounding points, such as 0.12345.
        const auto k = static_cast<long long>(unit(random) * 2e9);
        x = (static_cast<Real>(k) + 0.5) / 100000.0;
      }
    }
    ASSERT_EQ(Format(x), testing_support::ResultNumberReference(x)) << std::hexfloat << x;
  }
}

}  // namespace
}  // namespace tmstack
