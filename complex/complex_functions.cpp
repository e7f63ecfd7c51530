#include "complex/complex_functions.hpp"

namespace tmstack {

// The checked evaluations behind the plain ones of the header: the same IEEE
// operations in the same order, failing at the first bad one.

void ComplexSqrtChecked(Complex a, Complex& c) {
  constexpr Place at = COMPLEX_SQRT_PLACE;
  const Real m = Sqrt(Add(Mul(a.Im, a.Im, at), Mul(a.Re, a.Re, at), at), at);
  const Real root_m = Sqrt(m, at);

  if (a.Re == 0) {
    if (a.Im == 0) {
      c = {0, 0};
    } else {
      const Real quarter_pi = Div(PI_VALUE, 4, at);
      c.Re = Mul(root_m, Cos(quarter_pi), at);
      c.Im = Mul(root_m, Sin(quarter_pi), at);
    }
  }
  // Tested after the case above whatever it did; for a = 0 both give (0, 0).
  if (a.Im == 0) {
    if (a.Re > 0) {
      c = {root_m, 0};
    } else {
      c = {0, root_m};
    }
  }
  if (a.Re != 0 && a.Im != 0) {
    const Real q = Div(a.Im, a.Re, at);
    Real theta = Atan(q);
    if (q < 0) theta = Add(theta, PI_VALUE, at);
    const Real half_theta = Div(theta, 2, at);
    c.Re = Mul(root_m, Cos(half_theta), at);
    c.Im = Mul(root_m, Sin(half_theta), at);
  }
}

// ComplexCos followed by ComplexSin: the first overflow of e^+-a.Im fails at
// RealCosh's place inside ComplexCos.
void ComplexCosSinChecked(Complex a, Complex& cosine, Complex& sine) {
  ComplexCos(a, cosine);
  ComplexSin(a, sine);
}

}  // namespace tmstack
