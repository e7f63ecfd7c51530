#pragma once
// The one way tests build a stack: media from the incident side to the exit
// side, each n, k and (for interior layers) d. The thicknesses of the first
// and last medium are ignored, as the parameter file's are.
//   MakeStack(0.63, {{1.5}, {0.2, 3.4, 0.05}, {1}})  the example's stack

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include <tmstack/optics/stack.hpp>

namespace tmstack::testing_support {

struct Medium {
  Real n;
  Real k = 0;
  Real d = 0;
};

// Out of line: inlined into a test of known size, GCC 12 warns about the
// media beyond it, which the loop never reaches.
[[gnu::noinline]] inline Stack MakeStack(Real wavelength, const std::vector<Medium>& media) {
  Stack stack;
  stack.Wavelength = wavelength;
  stack.MediaCount = static_cast<std::int32_t>(media.size());
  int j = 0;
  for (const Medium& m : media) {
    if (++j > MAX_LAYERS) break;
    stack.Index[j] = {m.n, m.k};
    stack.Thickness[j] = (j == 1 || j == stack.MediaCount) ? 0 : m.d;
  }
  return stack;
}

inline Stack MakeStack(Real wavelength, std::initializer_list<Medium> media) {
  return MakeStack(wavelength, std::vector<Medium>(media));
}

inline constexpr Real SPECIAL_ANGLE = 30;

// A layer whose index equals sin(theta0) of SPECIAL_ANGLE under a medium of
// index 1: there its xi and q are exactly 0 and the layer matrix's division
// by q meets a zero divisor, at that angle and no other.
inline Stack ZeroDivisorAtTheSpecialAngle() {
  const Real index = std::sin(SPECIAL_ANGLE * PI_VALUE / 180);
  return MakeStack(0.63, {{1.0}, {index, 0, 0.2}, {2.0, 0.1, 0.1}, {1.5}});
}

}  // namespace tmstack::testing_support
