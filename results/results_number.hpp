#pragma once
// The number format of the results file: fixed point with four decimals,
// right-aligned in a field of eight characters.
//
//   0.15625     -> "  0.1563"   exact halfway: away from zero
//   44.4        -> " 44.4000"
//   -1e-9       -> " -0.0000"   negative, however small
//   123456789.5 -> "123456789.5000"   the field grows, nothing is cut
//   1e20        -> "100000000000000000000.0000"
//
// Rounding works on decimal digits: the first 12 significant digits of the
// exact value are taken (cut off), and the fourth decimal is rounded on that
// digit string, halves away from zero. At most 11 significant digits are
// produced; further digit positions print as 0.

#include <cstddef>

#include <tmstack/numeric/real.hpp>

namespace tmstack {

inline constexpr std::size_t RESULT_FIELD_WIDTH = 8;
// Sign, 309 integer digits, the point and four decimals, with room to spare.
inline constexpr std::size_t RESULT_NUMBER_CAPACITY = 320;

// Writes the field for a finite x to out, which has room for
// RESULT_NUMBER_CAPACITY characters; returns its length. Characters of out
// past the field may be overwritten.
std::size_t FormatResultNumber(Real x, char* out);

}  // namespace tmstack
