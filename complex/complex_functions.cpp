#include "complex/complex_functions.hpp"

#include <cstdlib>

namespace tmstack {

// The checked evaluations behind the plain ones of the header. Each repeats
// the same IEEE operations in the same order, so it fails at the first bad
// one; the abort after it is never reached.

void ComplexSqrtFailed(Complex a) {
  constexpr Place at = COMPLEX_SQRT_PLACE;
  const Real m = Sqrt(Add(Mul(a.Im, a.Im, at), Mul(a.Re, a.Re, at), at), at);
  const Real root_m = Sqrt(m, at);
  if (a.Re == 0 && a.Im != 0) {
    const Real quarter_pi = Div(PI_VALUE, 4, at);
    (void)Mul(root_m, Cos(quarter_pi), at);
    (void)Mul(root_m, Sin(quarter_pi), at);
  }
  if (a.Re != 0 && a.Im != 0) {
    const Real q = Div(a.Im, a.Re, at);
    Real theta = Atan(q);
    if (q < 0) theta = Add(theta, PI_VALUE, at);
    const Real half_theta = Div(theta, 2, at);
    (void)Mul(root_m, Cos(half_theta), at);
    (void)Mul(root_m, Sin(half_theta), at);
  }
  std::abort();
}

void ComplexCosSinFailed(Complex a) {
  Complex cosine;
  Complex sine;
  ComplexCos(a, cosine);
  ComplexSin(a, sine);
  std::abort();
}

}  // namespace tmstack
