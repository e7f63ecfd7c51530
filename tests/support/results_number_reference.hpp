#pragma once
// The slow exact reference of the results-number format, shared by the unit
// tests and the fuzzer. It starts from the exact decimal expansion of the
// double, which glibc's printf gives with enough digits (a double has at
// most 1074 fractional digits), and applies the rule on that digit string:
// the first 12 significant digits are kept, the rest cut off; the last digit
// printed (the fourth decimal, or the eleventh significant digit if that
// comes first) is rounded on the digit after it, halves away from zero;
// positions beyond print as 0; a minus sign for any negative value (not for
// -0.0); right-aligned in a field of eight that grows.
//   ResultNumberReference(0.15625) == "  0.1563"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <tmstack/results/results_number.hpp>

namespace tmstack::testing_support {

inline std::string ResultNumberReference(double x) {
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
  if (integer.empty()) integer.push_back('0');
  std::string text = (x < 0 ? "-" : "") + integer + "." + kept.substr(point, 4);
  if (text.size() < RESULT_FIELD_WIDTH) text.insert(0, RESULT_FIELD_WIDTH - text.size(), ' ');
  return text;
}

}  // namespace tmstack::testing_support
