// The steps of reflection.hpp, included as complex/complex_formulas.hpp
// explains.

#if !defined(TMSTACK_FORMULA_NAMESPACE)
// On its own: the header that includes these formulas into tmstack.
#include <tmstack/optics/reflection.hpp>
#else

namespace TMSTACK_FORMULA_NAMESPACE {

// What a point leaves for the next one: the values a zero divisor keeps.
// Here and not with the other records: its constructor sets lanes too.
template <class C>
struct BasicPointState {
  BasicLayerTerms<C> Terms;
  C r{0, 0};
  C tau{0, 0};
  C t{0, 0};
};

// B, Y and C from the TM factors and the layer matrices of `count` media.
template <class Mode>
[[gnu::always_inline]] inline CharacteristicSums<ComplexOf<Mode> > FormCharacteristicSums(
    Mode& mode, int count, const PerMedium<ComplexOf<Mode> >& Admittance,
    const PerMedium<BasicMatrix2<ComplexOf<Mode> > >& LayerMatrix) {
  using C = ComplexOf<Mode>;
  assert(count >= 1 && count <= MAX_LAYERS);
  BasicMatrix2<C> p{{1, 0}, {0, 0}, {0, 0}, {1, 0}};  // the identity, in the mode's numbers
  for (int j = 2; j <= count - 1; ++j) EvaluateInto<MatrixMulFormula>(mode, p, p, LayerMatrix[j]);

  const C q_first = Admittance[1];
  const C q_last = Admittance[count];
  const C b = mode.template Evaluate<ComplexAddFormula>(
      p.M11, mode.template Evaluate<ComplexMulFormula>(p.M12, q_last));
  const C y = mode.template Evaluate<ComplexMulFormula>(b, q_first);
  const C c = mode.template Evaluate<ComplexAddFormula>(
      p.M21, mode.template Evaluate<ComplexMulFormula>(p.M22, q_last));
  return {b, y, c};
}

// r = (Y - C) / (Y + C), or `kept` on a zero divisor.
template <class Mode>
[[gnu::always_inline]] inline ComplexOf<Mode> FormReflectionCoefficient(
    Mode& mode, const CharacteristicSums<ComplexOf<Mode> >& sums, ComplexOf<Mode> kept,
    ZeroDivisorReport report) {
  using C = ComplexOf<Mode>;
  const C numerator = mode.template Evaluate<ComplexSubFormula>(sums.Y, sums.C);
  const C denominator = mode.template Evaluate<ComplexAddFormula>(sums.Y, sums.C);
  return mode.template Evaluate<ComplexDivFormula>(numerator, denominator, kept, report);
}

// tau = 2 q_1 / (Y + C), or `kept` on a zero divisor: from the same Y and C
// as r, the exit over the incident tangential amplitude of the field the
// matrices carry (the magnetic field for TM, the electric field for TE). For
// two media tau = 2 q_1 / (q_1 + q_2), the Fresnel transmission coefficient
// of that field. `denominator` is Y + C as r's formula forms it.
template <class Mode>
[[gnu::always_inline]] inline ComplexOf<Mode> FormTransmissionFactor(Mode& mode,
                                                                     ComplexOf<Mode> denominator,
                                                                     ComplexOf<Mode> q_first,
                                                                     ComplexOf<Mode> kept,
                                                                     ZeroDivisorReport report) {
  using C = ComplexOf<Mode>;
  const C twice_q_first = mode.template Evaluate<ComplexAddFormula>(q_first, q_first);
  return mode.template Evaluate<ComplexDivFormula>(twice_q_first, denominator, kept, report);
}

// Y + C as r's formula forms it, q_1 and Re q_N.
template <class Mode>
[[gnu::always_inline]] inline BasicTransmissionSums<ComplexOf<Mode> > FormTransmissionSums(
    Mode& mode, const CharacteristicSums<ComplexOf<Mode> >& sums, ComplexOf<Mode> q_first,
    ComplexOf<Mode> q_last) {
  return {q_first, mode.template Evaluate<ComplexAddFormula>(sums.Y, sums.C), q_last.Re};
}

// T = Re(q_N) |tau|^2 / Re(q_1), for Re(q_1) != 0.
struct TransmittanceFormula {
  template <class A>
  static typename A::Real Apply(A& arith, typename A::Real q_last, typename A::Real tau_squared,
                                typename A::Real q_first) {
    constexpr Place at = TRANSMITTANCE_PLACE;
    return arith.Div(arith.Mul(q_last, tau_squared, at), q_first, at);
  }
};

// t from tau (t = tau for s, tau N_1 / N_N for p, or `kept` on a zero
// divisor), and T = Re(q_N) |tau|^2 / Re(q_1) into *transmittance (left as
// it is when Re(q_1) = 0 one by one; in lanes that T is not finite, and the
// point is then evaluated one by one).
template <class Mode>
[[gnu::always_inline]] inline ComplexOf<Mode> FormTransmittedValues(
    Mode& mode, Complex n_first, Complex n_last, bool pol_is_s, ComplexOf<Mode> tau,
    typename Mode::Real q_first_re, typename Mode::Real q_last_re, ComplexOf<Mode> kept,
    ZeroDivisorReport report, typename Mode::Real* transmittance) {
  using C = ComplexOf<Mode>;
  C t = tau;
  if (!pol_is_s) {
    const C scaled = mode.template Evaluate<ComplexMulFormula>(tau, n_first);
    t = mode.template Evaluate<ComplexDivFormula>(scaled, n_last, kept, report);
  }
  const auto form = [&] {
    const auto tau_squared = mode.template Evaluate<ComplexAbs2Formula>(tau);
    *transmittance =
        mode.template Evaluate<TransmittanceFormula>(q_last_re, tau_squared, q_first_re);
  };
  if constexpr (std::is_same_v<Mode, DeferredCheckMode>) {
    if (q_first_re != 0) form();
  } else {
    form();
  }
  return t;
}

// From the layer terms in state.Terms: r, R and, with Transmission, tau, t
// and T (stack_evaluator.hpp gives the formulas), into state; returns R and
// T (T 0 unless Transmission). With TransmissionSums, r and R and, into
// *kept, what t and T take from the point. pol_is_s: t = tau rather than
// tau N_1 / N_N.
template <PointExtras Extras, class Mode>
[[gnu::always_inline]] inline PointPowers<typename Mode::Real> FormPointValues(
    Mode& mode, const Stack& stack, bool pol_is_s, BasicPointState<ComplexOf<Mode> >& state,
    ZeroDivisorReport report, BasicTransmissionSums<ComplexOf<Mode> >* kept = nullptr) {
  using Real = typename Mode::Real;
  // The steps' names in parentheses here: this copy's steps, not also those
  // of tmstack that the arguments' types would bring in (complex_formulas.hpp).
  const int n = stack.MediaCount;
  const auto& q = state.Terms.Admittance;
  const auto sums = (FormCharacteristicSums)(mode, n, q, state.Terms.LayerMatrix);
  state.r = (FormReflectionCoefficient)(mode, sums, state.r, report);
  PointPowers<Real> powers{Real(0.0), Real(0.0)};
  if constexpr (Extras == PointExtras::TransmissionSums) {
    *kept = (FormTransmissionSums)(mode, sums, q[1], q[n]);
    powers.R = mode.template Evaluate<ComplexAbs2Formula>(state.r);
  } else if constexpr (Extras == PointExtras::Transmission) {
    // In this order, so that of several failing steps the same one fails
    // first whichever quantities are wanted: r, tau, R, t, T (Y + C, formed
    // again here, failed with r if at all). From the same sums as those kept
    // with TransmissionSums, so that t and T formed later from those are these.
    const auto point = (FormTransmissionSums)(mode, sums, q[1], q[n]);
    state.tau = (FormTransmissionFactor)(mode, point.Denominator, point.QFirst, state.tau, report);
    powers.R = mode.template Evaluate<ComplexAbs2Formula>(state.r);
    state.t = (FormTransmittedValues)(mode, stack.Index[1], stack.Index[n], pol_is_s, state.tau,
                                      point.QFirst.Re, point.QLastRe, state.t, report, &powers.T);
  } else {
    powers.R = mode.template Evaluate<ComplexAbs2Formula>(state.r);
  }
  return powers;
}

}  // namespace TMSTACK_FORMULA_NAMESPACE

#endif
