#pragma once
// Real: the floating-point type of every physical quantity.
//
// IEEE double. Every Real the program holds is finite: each operation that
// could leave the finite range goes through checked_real.hpp, which turns
// the first overflow, invalid operation or division by zero into a fatal
// run-time error.

namespace tmstack {

using Real = double;

// The program's value of pi, eight significant digits. Degrees become radians
// as angle * PI_VALUE / 180; 2 pi is 2 * PI_VALUE (= 6.2831854, exactly
// twice the double nearest 3.1415927); pi/4 is PI_VALUE / 4.
inline constexpr Real PI_VALUE = 3.1415927;

// The sine and the cosine of one argument, which formulas take together.
template <class R>
struct SinCosOf {
  R Sin;
  R Cos;
};

}  // namespace tmstack
