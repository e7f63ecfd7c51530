// The formulas and the loop of layer_terms.hpp, included as
// complex/complex_formulas.hpp explains.

#if !defined(TMSTACK_FORMULA_NAMESPACE)
// On its own: the header that includes these formulas into tmstack.
#include <tmstack/optics/layer_terms.hpp>
#else

namespace TMSTACK_FORMULA_NAMESPACE {

// theta0 = angle PI_VALUE / 180, the angle of incidence in radians.
struct IncidenceAngleFormula {
  template <class A>
  static typename A::Real Apply(A& arith, typename A::Real angle) {
    constexpr Place at = INCIDENCE_ANGLE_PLACE;
    return arith.Div(arith.Mul(angle, PI_VALUE, at), 180, at);
  }
};

// S = (-(Re N_1 sin theta0)^2, 0): minus the squared tangential component of
// the wave vector, the same in every medium.
struct TangentialTermFormula {
  template <class A>
  static ComplexOf<A> Apply(A& arith, typename A::Real incident_n, typename A::Real theta0) {
    constexpr Place at = INCIDENCE_ANGLE_PLACE;
    const auto tangential = arith.Mul(incident_n, arith.Sin(theta0), at);
    return {-arith.Mul(tangential, tangential, at), 0};
  }
};

// 2 PI_VALUE d / lambda (2 PI_VALUE is one constant, 6.2831854).
struct PhaseFactorFormula {
  template <class A>
  static typename A::Real Apply(A& arith, typename A::Real thickness, typename A::Real wavelength) {
    constexpr Place at = PHASE_FACTOR_PLACE;
    return arith.Div(arith.Mul(TWO_PI, thickness, at), wavelength, at);
  }
};

// The per-medium constants as StackConstants holds them.
struct MediaFormedOncePerRun {
  const Stack& stack;
  const StackConstants& constants;

  Real IncidentN() const { return stack.Index[1].Re; }
  template <class Mode>
  Complex IndexSquared(Mode&, int j) const {
    return constants.IndexSquared[j];
  }
  template <class Mode>
  ComplexOf<Mode> DivideByIndex(Mode& mode, ComplexOf<Mode> a, int j, ComplexOf<Mode> kept,
                                ZeroDivisorReport report) const {
    return mode.template Evaluate<ComplexQuotientFormula>(a, stack.Index[j], constants.IndexNorm[j],
                                                          kept, report);
  }
  template <class Mode>
  Real PhaseFactor(Mode&, int j) const {
    return constants.PhaseFactor[j];
  }
};

// The same constants formed at each angle, each with its checks.
struct MediaFormedAtEachAngle {
  const Stack& stack;

  Real IncidentN() const { return stack.Index[1].Re; }
  template <class Mode>
  Complex IndexSquared(Mode& mode, int j) const {
    return mode.template Evaluate<ComplexMulFormula>(stack.Index[j], stack.Index[j]);
  }
  template <class Mode>
  Complex DivideByIndex(Mode& mode, Complex a, int j, Complex kept,
                        ZeroDivisorReport report) const {
    return mode.template Evaluate<ComplexDivFormula>(a, stack.Index[j], kept, report);
  }
  template <class Mode>
  Real PhaseFactor(Mode& mode, int j) const {
    return mode.template Evaluate<PhaseFactorFormula>(stack.Thickness[j], stack.Wavelength);
  }
};

// The factor q_j of p-polarised (TM) light, cos theta_j / N_j = xi_j / N_j^2,
// as two divisions by the index. With N_j = 0 both report the zero divisor
// and q_j keeps xi_j.
struct TransverseMagnetic {
  template <class Mode, class Media>
  static ComplexOf<Mode> Factor(Mode& mode, const Media& media, int j, ComplexOf<Mode> xi,
                                ZeroDivisorReport report) {
    const ComplexOf<Mode> once = media.DivideByIndex(mode, xi, j, xi, report);
    return media.DivideByIndex(mode, once, j, xi, report);
  }
};

// TE (s) light uses the same method with q_j = xi_j = N_j cos theta_j in
// place of the TM factor xi_j / N_j / N_j: the matrices then carry the
// electric field's tangential amplitude where TM's carry the magnetic
// field's. No division by N_j takes place.
struct TransverseElectric {
  template <class Mode, class Media>
  static ComplexOf<Mode> Factor(Mode&, const Media&, int, ComplexOf<Mode> xi, ZeroDivisorReport) {
    return xi;
  }
};

// Rewrites elements 1 ... count of Admittance and elements 2 ... count of
// LayerMatrix for `angle` in degrees.
template <class Polarisation, class Mode, class Media>
[[gnu::always_inline]] inline void FormLayerTerms(Mode& mode, const Media& media, int count,
                                                  typename Mode::Real angle,
                                                  BasicLayerTerms<ComplexOf<Mode> >& terms,
                                                  ZeroDivisorReport report) {
  using C = ComplexOf<Mode>;
  assert(count >= 0 && count <= MAX_LAYERS);
  const auto theta0 = mode.template Evaluate<IncidenceAngleFormula>(angle);
  if (count < 1) return;
  const C s = mode.template Evaluate<TangentialTermFormula>(media.IncidentN(), theta0);

  for (int j = 1; j <= count; ++j) {
    const C w = mode.template Evaluate<ComplexAddFormula>(s, media.IndexSquared(mode, j));
    const C xi = mode.template Evaluate<ComplexSqrtFormula>(w);
    const C q = Polarisation::Factor(mode, media, j, xi, report);
    terms.Admittance[j] = q;
    if (j == 1) continue;

    const C phase = mode.template Evaluate<ComplexMulFormula>(C{media.PhaseFactor(mode, j), 0}, xi);
    const CosSin<C> cos_sin = mode.template Evaluate<ComplexCosSinFormula>(phase);
    const C u = mode.template Evaluate<ComplexMulFormula>(C{0, -1}, cos_sin.Sin);  // -i sin delta
    BasicMatrix2<C>& m = terms.LayerMatrix[j];
    m.M11 = cos_sin.Cos;
    m.M22 = cos_sin.Cos;
    m.M12 = mode.template Evaluate<ComplexDivFormula>(u, q, m.M12, report);
    m.M21 = mode.template Evaluate<ComplexMulFormula>(u, q);
  }
}

}  // namespace TMSTACK_FORMULA_NAMESPACE

#endif
