#include "complex/complex.hpp"

namespace tmstack {

void ReportZeroDivisor(ZeroDivisorReport report) { report.Sink->ZeroDivisor(report.Point); }

// The formulas operation by operation with the checked arithmetic.

Complex ComplexAddChecked(Complex a, Complex b) {
  constexpr Place at = COMPLEX_ADD_PLACE;
  const Real re = Add(a.Re, b.Re, at);
  return {re, Add(a.Im, b.Im, at)};
}

Complex ComplexSubChecked(Complex a, Complex b) {
  constexpr Place at = COMPLEX_SUB_PLACE;
  const Real re = Sub(a.Re, b.Re, at);
  return {re, Sub(a.Im, b.Im, at)};
}

Complex ComplexMulChecked(Complex a, Complex b) {
  constexpr Place at = COMPLEX_MUL_PLACE;
  const Real re_re = Mul(a.Re, b.Re, at);
  const Real im_im = Mul(a.Im, b.Im, at);
  const Real im_re = Mul(a.Im, b.Re, at);
  const Real re_im = Mul(a.Re, b.Im, at);
  const Real re = Sub(re_re, im_im, at);
  return {re, Add(im_re, re_im, at)};
}

void ComplexDivChecked(Complex a, Complex b, Complex& c, ZeroDivisorReport report) {
  constexpr Place at = COMPLEX_DIV_PLACE;
  const Real d = Add(Mul(b.Im, b.Im, at), Mul(b.Re, b.Re, at), at);
  if (d == 0) {
    ReportZeroDivisor(report);
    return;
  }
  const Real re = Add(Mul(a.Re, b.Re, at), Mul(a.Im, b.Im, at), at);
  const Real im = Sub(Mul(a.Im, b.Re, at), Mul(a.Re, b.Im, at), at);
  const Real quotient_re = Div(re, d, at);
  c = {quotient_re, Div(im, d, at)};
}

Real ComplexAbs2Checked(Complex a) {
  constexpr Place at = COMPLEX_ABS2_PLACE;
  return Add(Mul(a.Re, a.Re, at), Mul(a.Im, a.Im, at), at);
}

}  // namespace tmstack
