#pragma once
// A line of the results file: the angle and R, each a results number
// (results_number.hpp), then CR LF.
//   FormatResultsLine(40, 0.8173, out) -> " 40.0000  0.8173\r\n"

#include <cstddef>

#include <tmstack/numeric/real.hpp>
#include <tmstack/results/results_number.hpp>

namespace tmstack {

inline constexpr std::size_t RESULTS_LINE_CAPACITY = 2 * RESULT_NUMBER_CAPACITY + 2;

// Writes the line to out, which has room for RESULTS_LINE_CAPACITY
// characters; returns its length.
inline std::size_t FormatResultsLine(Real angle, Real reflectance, char* out) {
  std::size_t n = FormatResultNumber(angle, out);
  n += FormatResultNumber(reflectance, out + n);
  out[n++] = '\r';
  out[n++] = '\n';
  return n;
}

}  // namespace tmstack
