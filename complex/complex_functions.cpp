#include "complex/complex_functions.hpp"

namespace tmstack {

void RealCosh(Real x, Real& y) {
  constexpr Place at = REAL_COSH_PLACE;
  const Real e_minus = Exp(-x, at);
  const Real e_plus = Exp(x, at);
  y = Div(Add(e_plus, e_minus, at), 2, at);
}

void RealSinh(Real x, Real& y) {
  constexpr Place at = REAL_SINH_PLACE;
  const Real e_minus = Exp(-x, at);
  const Real e_plus = Exp(x, at);
  y = Div(Sub(e_plus, e_minus, at), 2, at);
}

void ComplexSqrt(Complex a, Complex& c) {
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

void ComplexSin(Complex a, Complex& c) {
  constexpr Place at = COMPLEX_SIN_PLACE;
  Real cosh_im;
  Real sinh_im;
  RealCosh(a.Im, cosh_im);
  RealSinh(a.Im, sinh_im);
  c.Re = Mul(Sin(a.Re), cosh_im, at);
  c.Im = Mul(Cos(a.Re), sinh_im, at);
}

void ComplexCos(Complex a, Complex& c) {
  constexpr Place at = COMPLEX_COS_PLACE;
  Real cosh_im;
  Real sinh_im;
  RealCosh(a.Im, cosh_im);
  RealSinh(a.Im, sinh_im);
  c.Re = Mul(Cos(a.Re), cosh_im, at);
  c.Im = Mul(-Sin(a.Re), sinh_im, at);
}

}  // namespace tmstack
