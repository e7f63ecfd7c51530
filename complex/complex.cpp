#include "complex/complex.hpp"

#include <cstdlib>

#include "runtime/console.hpp"

namespace tmstack {
namespace {

// Reached only if the checked evaluation of a formula found nothing wrong
// where the plain one ended non-finite. Both perform the same IEEE
// operations, so this cannot happen; should it ever, stopping beats going on
// with a value that is not finite.
[[noreturn]] void NotReproduced() { std::abort(); }

}  // namespace

void ReportZeroDivisor() { ConsoleWriteLine("YOU CANNOT DIVIDE BY ZERO", ZERO_DIVISOR_LINE_PLACE); }

void ComplexAddFailed(Complex a, Complex b) {
  constexpr Place at = COMPLEX_ADD_PLACE;
  (void)Add(a.Re, b.Re, at);
  (void)Add(a.Im, b.Im, at);
  NotReproduced();
}

void ComplexSubFailed(Complex a, Complex b) {
  constexpr Place at = COMPLEX_SUB_PLACE;
  (void)Sub(a.Re, b.Re, at);
  (void)Sub(a.Im, b.Im, at);
  NotReproduced();
}

void ComplexMulFailed(Complex a, Complex b) {
  constexpr Place at = COMPLEX_MUL_PLACE;
  const Real re_re = Mul(a.Re, b.Re, at);
  const Real im_im = Mul(a.Im, b.Im, at);
  const Real im_re = Mul(a.Im, b.Re, at);
  const Real re_im = Mul(a.Re, b.Im, at);
  (void)Sub(re_re, im_im, at);
  (void)Add(im_re, re_im, at);
  NotReproduced();
}

void ComplexDivFailed(Complex a, Complex b) {
  constexpr Place at = COMPLEX_DIV_PLACE;
  const Real d = Add(Mul(b.Im, b.Im, at), Mul(b.Re, b.Re, at), at);
  // d is finite here; it is not zero either, or the caller would have
  // reported the zero divisor instead of failing.
  const Real re = Add(Mul(a.Re, b.Re, at), Mul(a.Im, b.Im, at), at);
  const Real im = Sub(Mul(a.Im, b.Re, at), Mul(a.Re, b.Im, at), at);
  (void)Div(re, d, at);
  (void)Div(im, d, at);
  NotReproduced();
}

void ComplexAbs2Failed(Complex a) {
  constexpr Place at = COMPLEX_ABS2_PLACE;
  (void)Add(Mul(a.Re, a.Re, at), Mul(a.Im, a.Im, at), at);
  NotReproduced();
}

}  // namespace tmstack
