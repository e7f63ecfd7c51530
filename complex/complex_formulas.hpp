// The formulas of complex.hpp's arithmetic, over an arithmetic A
// (numeric/arithmetic.hpp).
//
// No include guard: complex.hpp includes these into tmstack, and the lanes
// (optics/lane_kernel.hpp) include them again into a namespace of each
// instruction set's own, with TMSTACK_FORMULA_NAMESPACE naming it. A
// function template instantiated over the AVX2 lanes must be defined inside
// the region whose functions are built for AVX2: one defined outside is
// built for the baseline whatever it is instantiated with, and it then
// passes the AVX registers it is given on the stack where its caller passes
// them in registers. Each copy's names are its own, so the linker cannot
// take one copy's inline functions for another's. The other ..._formulas.hpp
// headers are written the same way; in a copy, each takes what its own
// header declares before it, and includes nothing itself.

#if !defined(TMSTACK_FORMULA_NAMESPACE)
// On its own: the header that includes these formulas into tmstack.
#include <tmstack/complex/complex.hpp>
#else

namespace TMSTACK_FORMULA_NAMESPACE {

// c = a + b:  c.Re = a.Re + b.Re;  c.Im = a.Im + b.Im
struct ComplexAddFormula {
  template <class A>
  static ComplexOf<A> Apply(A& arith, const ComplexOf<A>& a, const ComplexOf<A>& b) {
    constexpr Place at = COMPLEX_ADD_PLACE;
    const auto re = arith.Add(a.Re, b.Re, at);
    return {re, arith.Add(a.Im, b.Im, at)};
  }
};

// c = a - b:  c.Re = a.Re - b.Re;  c.Im = a.Im - b.Im
struct ComplexSubFormula {
  template <class A>
  static ComplexOf<A> Apply(A& arith, ComplexOf<A> a, ComplexOf<A> b) {
    constexpr Place at = COMPLEX_SUB_PLACE;
    const auto re = arith.Sub(a.Re, b.Re, at);
    return {re, arith.Sub(a.Im, b.Im, at)};
  }
};

// c = a * b:  c.Re = a.Re*b.Re - a.Im*b.Im;  c.Im = a.Im*b.Re + a.Re*b.Im
struct ComplexMulFormula {
  template <class A>
  static ComplexOf<A> Apply(A& arith, const ComplexOf<A>& a, const ComplexOf<A>& b) {
    constexpr Place at = COMPLEX_MUL_PLACE;
    // Part by part, in this order: it keeps the fewest values live.
    const auto re_re = arith.Mul(a.Re, b.Re, at);
    const auto im_im = arith.Mul(a.Im, b.Im, at);
    const auto re = arith.Sub(re_re, im_im, at);
    const auto im_re = arith.Mul(a.Im, b.Re, at);
    const auto re_im = arith.Mul(a.Re, b.Im, at);
    return {re, arith.Add(im_re, re_im, at)};
  }
};

// d = b.Im^2 + b.Re^2, the divisor of a division by b.
struct ComplexDivisorFormula {
  template <class A>
  static typename A::Real Apply(A& arith, ComplexOf<A> b) {
    constexpr Place at = COMPLEX_DIV_PLACE;
    return arith.Add(arith.Mul(b.Im, b.Im, at), arith.Mul(b.Re, b.Re, at), at);
  }
};

// c = a / b with the divisor d of b (ComplexDivisorFormula), or `kept` when
// d = 0 (b zero, or so small that its squares underflow), which is reported:
//   c.Re = (a.Re*b.Re + a.Im*b.Im) / d;  c.Im = (a.Im*b.Re - a.Re*b.Im) / d
struct ComplexQuotientFormula {
  template <class A>
  static ComplexOf<A> Apply(A& arith, ComplexOf<A> a, ComplexOf<A> b, typename A::Real d,
                            ComplexOf<A> kept, ZeroDivisorReport report) {
    constexpr Place at = COMPLEX_DIV_PLACE;
    if (arith.LeavesResult(d == 0, report)) return kept;
    const auto re = arith.Add(arith.Mul(a.Re, b.Re, at), arith.Mul(a.Im, b.Im, at), at);
    const auto im = arith.Sub(arith.Mul(a.Im, b.Re, at), arith.Mul(a.Re, b.Im, at), at);
    const auto quotient_re = arith.Div(re, d, at);
    return {quotient_re, arith.Div(im, d, at)};
  }
};

// The whole division: its divisor, then the quotient.
struct ComplexDivFormula {
  template <class A>
  static ComplexOf<A> Apply(A& arith, ComplexOf<A> a, ComplexOf<A> b, ComplexOf<A> kept,
                            ZeroDivisorReport report) {
    const auto d = ComplexDivisorFormula::Apply(arith, b);
    // An overflowing divisor makes a quotient of 0 or NaN, not infinity.
    if (arith.GivesUp(d)) return {d, d};
    return ComplexQuotientFormula::Apply(arith, a, b, d, kept, report);
  }
};

// y = a.Re*a.Re + a.Im*a.Im, the squared modulus.
struct ComplexAbs2Formula {
  template <class A>
  static typename A::Real Apply(A& arith, ComplexOf<A> a) {
    constexpr Place at = COMPLEX_ABS2_PLACE;
    return arith.Add(arith.Mul(a.Re, a.Re, at), arith.Mul(a.Im, a.Im, at), at);
  }
};

}  // namespace TMSTACK_FORMULA_NAMESPACE

#endif
