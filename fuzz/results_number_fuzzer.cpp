// Fuzzes the results-number format against a slow exact reference.
//
// The reference starts from the exact decimal expansion of the double, which
// glibc's printf gives with enough digits (a double has at most 1074
// fractional digits), and applies the rule on that digit string: the first
// 12 significant digits are kept, the rest cut off; the last digit printed
// (the fourth decimal, or the eleventh significant digit if that comes
// first) is rounded on the digit after it, halves away from zero; positions
// beyond print as 0; a minus sign for any negative value (not for -0.0);
// right-aligned in a field of eight that grows.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "run/results_number.hpp"

namespace {

std::string Reference(double x) {
  static char exact[1500];
  const int length = std::snprintf(exact, sizeof exact, "%.1100f", std::fabs(x));
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof exact) std::abort();

  // All digits with the point removed; `point` digits stand before it.
  std::string digits;
  std::size_t point = 0;
  for (int i = 0; i < length; ++i) {
    if (exact[i] == '.') {
      point = digits.size();
    } else {
      digits.push_back(exact[i]);
    }
  }
  const std::size_t first = digits.find_first_not_of('0');
  std::string kept(point + 4, '0');  // integer digits and four decimals
  if (first != std::string::npos) {
    for (std::size_t i = first; i < digits.size() && i < first + 12; ++i) {
      if (i < kept.size()) kept[i] = digits[i];
    }
    const std::size_t last = std::min(point + 3, first + 10);  // last digit printed
    const std::size_t next = last + 1;
    const bool round_up = next < first + 12 && next < digits.size() && digits[next] >= '5';
    for (std::size_t i = last + 1; i < kept.size(); ++i) kept[i] = '0';
    if (round_up) {
      std::size_t i = last + 1;
      while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
      if (i == 0) {
        kept.insert(kept.begin(), '1');
        ++point;
      } else {
        ++kept[i - 1];
      }
    }
  }
  std::string integer = kept.substr(0, point);
  integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
  if (integer.empty()) integer = "0";
  std::string text = (x < 0 ? "-" : "") + integer + "." + kept.substr(point, 4);
  if (text.size() < tmstack::RESULT_FIELD_WIDTH)
    text.insert(0, tmstack::RESULT_FIELD_WIDTH - text.size(), ' ');
  return text;
}

void CheckOne(double x) {
  if (!std::isfinite(x)) return;
  // Exactly the promised capacity, on the heap, so that any overrun shows.
  const auto out = std::make_unique<char[]>(tmstack::RESULT_NUMBER_CAPACITY);
  const std::size_t n = tmstack::FormatResultNumber(x, out.get());
  if (n > tmstack::RESULT_NUMBER_CAPACITY) std::abort();
  const std::string got(out.get(), n);
  const std::string expected = Reference(x);
  if (got != expected) {
    std::fprintf(stderr, "%a (%.17g): got \"%s\", expected \"%s\"\n", x, x, got.c_str(),
                 expected.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Eight bytes are the bits of a double; with fewer, a decimal text whose
  // nearest double is checked, which lets the fuzzer reach round values.
  double x = 0;
  if (size == sizeof x) {
    std::memcpy(&x, data, sizeof x);
  } else {
    const std::string text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 40));
    x = std::strtod(text.c_str(), nullptr);
  }
  CheckOne(x);
  CheckOne(std::nextafter(x, 0.0));
  CheckOne(std::nextafter(x, x < 0 ? -INFINITY : INFINITY));
  return 0;
}
