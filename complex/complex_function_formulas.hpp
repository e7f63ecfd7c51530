// The formulas of complex_functions.hpp (hyperbolic functions, square
// root, cosine and sine), included as complex_formulas.hpp explains.

#if !defined(TMSTACK_FORMULA_NAMESPACE)
// On its own: the header that includes these formulas into tmstack.
#include <tmstack/complex/complex_functions.hpp>
#else

namespace TMSTACK_FORMULA_NAMESPACE {

// cosh x = (e^x + e^-x) / 2 and sinh x = (e^x - e^-x) / 2, with e^-x formed
// first and both exponentials at exp_place. e^(+-0) = 1 exactly, so x = 0
// needs no call.
struct HyperbolicFormula {
  template <class A>
  static Hyperbolic<typename A::Real> Apply(A& arith, typename A::Real x, Place exp_place) {
    // Written with Any and Select so that lanes of angles (several x at
    // once) take the calls only where some x is not 0.
    const auto zero = x == 0;
    typename A::Real e_minus = 1;
    typename A::Real e_plus = 1;
    if (arith.Any(!zero)) {
      e_minus = arith.Select(zero, e_minus, arith.Exp(-x, exp_place));
      e_plus = arith.Select(zero, e_plus, arith.Exp(x, exp_place));
    }
    const auto cosh = arith.Div(arith.Add(e_plus, e_minus, REAL_COSH_PLACE), 2, REAL_COSH_PLACE);
    return {cosh, arith.Div(arith.Sub(e_plus, e_minus, REAL_SINH_PLACE), 2, REAL_SINH_PLACE)};
  }
};

// With m = sqrt(a.Im^2 + a.Re^2):
//   a.Re = 0:  c = (0, 0) if a.Im = 0, else (sqrt m cos(PI_VALUE/4), sqrt m sin(PI_VALUE/4));
//   a.Im = 0:  c = (sqrt m, 0) if a.Re > 0, else (0, sqrt m);
//   otherwise: q = a.Im / a.Re, theta = arctan q (+ PI_VALUE when q < 0),
//              c = (sqrt m cos(theta/2), sqrt m sin(theta/2)).
// For a.Im >= 0 this is the principal root; for a.Im < 0 it is the root of -a.
struct ComplexSqrtFormula {
  template <class A>
  static ComplexOf<A> Apply(A& arith, ComplexOf<A> a) {
    constexpr Place at = COMPLEX_SQRT_PLACE;
    // A sum of squares is never negative, and an infinite one carries into
    // every case's result through root_m.
    const auto sum = arith.Add(arith.Mul(a.Im, a.Im, at), arith.Mul(a.Re, a.Re, at), at);
    const auto m = arith.Sqrt(sum, at);
    const auto root_m = arith.Sqrt(m, at);

    const auto re_zero = a.Re == 0;
    const auto im_zero = a.Im == 0;
    ComplexOf<A> root{0, 0};
    // The cases in the order written; a later one replaces an earlier one, so
    // a = 0 takes the a.Im = 0 case, which gives (0, 0) as well.
    if (arith.Any(re_zero)) {
      const auto quarter_pi = arith.Div(PI_VALUE, 4, at);
      const auto quarter = arith.SinCos(quarter_pi);
      const ComplexOf<A> on_axis{arith.Mul(root_m, quarter.Cos, at),
                                 arith.Mul(root_m, quarter.Sin, at)};
      root = arith.Select(re_zero, on_axis, root);
    }
    if (arith.Any(im_zero)) {
      const ComplexOf<A> real_axis =
          arith.Select(a.Re > 0, ComplexOf<A>{root_m, 0}, ComplexOf<A>{0, root_m});
      root = arith.Select(im_zero, real_axis, root);
    }
    const auto general = !re_zero && !im_zero;
    if (arith.Any(general)) {
      const auto q = arith.Div(a.Im, a.Re, at);
      // Before arctan, which turns an infinity into a finite angle.
      if (arith.GivesUp(q)) return {q, q};
      auto theta = arith.Atan(q);
      theta = arith.Select(q < 0, arith.Add(theta, PI_VALUE, at), theta);
      const auto half_theta = arith.Div(theta, 2, at);
      const auto half = arith.SinCos(half_theta);
      const ComplexOf<A> off_axis{arith.Mul(root_m, half.Cos, at), arith.Mul(root_m, half.Sin, at)};
      root = arith.Select(general, off_axis, root);
    }
    return root;
  }
};

// cos a = (cos(a.Re) cosh(a.Im), (-sin(a.Re)) sinh(a.Im)) and
// sin a = (sin(a.Re) cosh(a.Im), cos(a.Re) sinh(a.Im)), sharing sin(a.Re),
// cos(a.Re), e^a.Im and e^-a.Im. An overflow of e^+-a.Im is 205 at
// RealCosh's place, where the cosine, formed first, fails. sin(+-0) = +-0
// and cos(+-0) = 1 exactly, so a.Re = 0 needs no call either.
struct ComplexCosSinFormula {
  template <class A>
  static CosSin<ComplexOf<A> > Apply(A& arith, ComplexOf<A> a) {
    const auto h = HyperbolicFormula::Apply(arith, a.Im, REAL_COSH_PLACE);
    const auto zero = a.Re == 0;
    typename A::Real sin_re = a.Re;
    typename A::Real cos_re = 1;
    if (arith.Any(!zero)) {
      const auto both = arith.SinCos(a.Re);
      sin_re = arith.Select(zero, sin_re, both.Sin);
      cos_re = arith.Select(zero, cos_re, both.Cos);
    }
    const auto cos_re_part = arith.Mul(cos_re, h.Cosh, COMPLEX_COS_PLACE);
    const ComplexOf<A> cosine{cos_re_part, arith.Mul(-sin_re, h.Sinh, COMPLEX_COS_PLACE)};
    const auto sin_re_part = arith.Mul(sin_re, h.Cosh, COMPLEX_SIN_PLACE);
    const ComplexOf<A> sine{sin_re_part, arith.Mul(cos_re, h.Sinh, COMPLEX_SIN_PLACE)};
    return {cosine, sine};
  }
};

// The real functions of the formulas above, for themselves.
struct RealCoshFormula {
  template <class A>
  static typename A::Real Apply(A& arith, typename A::Real x) {
    return HyperbolicFormula::Apply(arith, x, REAL_COSH_PLACE).Cosh;
  }
};
struct RealSinhFormula {
  template <class A>
  static typename A::Real Apply(A& arith, typename A::Real x) {
    return HyperbolicFormula::Apply(arith, x, REAL_SINH_PLACE).Sinh;
  }
};

}  // namespace TMSTACK_FORMULA_NAMESPACE

#endif
