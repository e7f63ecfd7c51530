#pragma once
// The per-medium terms of the characteristic-matrix method at one angle of
// incidence (time factor e^(-i omega t), index N = n + ik).
//
// For each medium j = 1 ... N, with theta0 the angle of incidence in medium 1:
//   xi_j    = sqrt(N_j^2 - (Re N_1 sin theta0)^2)     N_j cos theta_j
//   q_j     = xi_j / N_j / N_j                        CosThetaOverN: the TM factor
// and for j >= 2 (the interior layers and the exit medium):
//   delta_j = (2 PI_VALUE d_j / lambda) xi_j          the phase thickness
//   M_j     = [[cos delta_j,          -i sin delta_j / q_j],
//              [-i q_j sin delta_j,   cos delta_j        ]]   LayerMatrix
// The tangential term Re N_1 sin theta0 takes only the real part of the
// incident index; xi_1 and q_1 take all of N_1, so k_1 changes R.
//   Two media of index 1 at 0 degrees: xi = (1, 0), q = (1, 0), M_2 = identity.
//
// A zero divisor (an index of 0, or q_j = 0) is reported and leaves the
// affected element as it was, from the previous angle. lambda = 0 with
// N >= 2 is fatal error 200; a huge imaginary phase thickness is 205 inside
// the complex cosine.
//
// The loop is written once (FormLayerTerms) over three template parameters:
// the polarisation's factor q_j (TM here, TE below), how the per-medium constants are had
// (formed once per run, or at each angle with their checks) and the mode of
// evaluation (numeric/arithmetic.hpp).

#include <cassert>

#include <tmstack/complex/complex.hpp>
#include <tmstack/complex/complex_functions.hpp>
#include <tmstack/complex/zero_divisor.hpp>
#include <tmstack/numeric/places.hpp>
#include <tmstack/numeric/real.hpp>
#include <tmstack/optics/matrix2.hpp>
#include <tmstack/optics/stack.hpp>

namespace tmstack {

inline constexpr Real TWO_PI = 2 * PI_VALUE;

// What the reflection takes from the layer terms; owned by the evaluator for
// the whole sweep. An element a zero divisor leaves unwritten keeps its value
// from the previous angle (all zero before the first). xi_j and delta_j are
// intermediate values and are not kept.
template <class C>
struct BasicLayerTerms {
  PerMedium<C> CosThetaOverN;
  PerMedium<BasicMatrix2<C>> LayerMatrix;
};

using LayerTerms = BasicLayerTerms<Complex>;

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

// What the layer terms take from the stack alone, formed once per run
// instead of at every angle: N_j^2, the divisor |N_j|^2 = N_j.Im^2 + N_j.Re^2
// of the divisions by N_j, and the phase factor (j >= 2). Formed with plain
// operators: when one of them is not finite, Usable is false and the terms
// form them at every angle with their checks, so that errors and messages
// keep their order and places.
struct StackConstants {
  bool Usable = false;
  PerMedium<Complex> IndexSquared;
  PerMedium<Real> IndexNorm;
  PerMedium<Real> PhaseFactor;
};

StackConstants ComputeStackConstants(const Stack& stack);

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

// Rewrites elements 1 ... count of CosThetaOverN and elements 2 ... count of
// LayerMatrix for `angle` in degrees.
template <class Polarisation, class Mode, class Media>
[[gnu::always_inline]] inline void FormLayerTerms(Mode& mode, const Media& media, int count,
                                                  typename Mode::Real angle,
                                                  BasicLayerTerms<ComplexOf<Mode>>& terms,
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
    terms.CosThetaOverN[j] = q;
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

// The terms as the evaluator forms them, for tests and tools: with the
// constants formed at each angle, or with those of ComputeStackConstants.
// Require 0 <= LayerCount <= MAX_LAYERS.
void ComputeLayerTerms(const Stack& stack, Real angle, LayerTerms& terms, ZeroDivisorReport report);
void ComputeLayerTerms(const Stack& stack, const StackConstants& constants, Real angle,
                       LayerTerms& terms, ZeroDivisorReport report);

enum class Polarisation { P, S };

// The same for either polarisation (TransverseElectric for S).
void ComputeLayerTerms(Polarisation pol, const Stack& stack, const StackConstants& constants,
                       Real angle, LayerTerms& terms, ZeroDivisorReport report);

}  // namespace tmstack
