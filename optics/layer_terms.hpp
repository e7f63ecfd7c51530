#pragma once
// The per-medium terms of the characteristic-matrix method at one angle of
// incidence (time factor e^(-i omega t), index N = n + ik).
//
// For each medium j = 1 ... N, with theta0 the angle of incidence in medium 1:
//   xi_j    = sqrt(N_j^2 - (Re N_1 sin theta0)^2)     N_j cos theta_j
//   q_j     = xi_j / N_j / N_j (p), xi_j (s)          Admittance: the medium's
//                                                     tilted admittance as the
//                                                     matrix takes it, cos theta_j
//                                                     / N_j for p, N_j cos theta_j
//                                                     for s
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
  PerMedium<C> Admittance;
  PerMedium<BasicMatrix2<C>> LayerMatrix;
};

using LayerTerms = BasicLayerTerms<Complex>;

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

}  // namespace tmstack

// The formulas, in tmstack (complex/complex_formulas.hpp says why in a header
// apart).
#define TMSTACK_FORMULA_NAMESPACE tmstack
#include <tmstack/optics/layer_terms_formulas.hpp>
#undef TMSTACK_FORMULA_NAMESPACE

namespace tmstack {

// The terms as the evaluator forms them, for tests and tools: with the
// constants formed at each angle, or with those of ComputeStackConstants.
// Require 0 <= MediaCount <= MAX_LAYERS.
void ComputeLayerTerms(const Stack& stack, Real angle, LayerTerms& terms, ZeroDivisorReport report);
void ComputeLayerTerms(const Stack& stack, const StackConstants& constants, Real angle,
                       LayerTerms& terms, ZeroDivisorReport report);

enum class Polarisation { P, S };

// The same for either polarisation (TransverseElectric for S).
void ComputeLayerTerms(Polarisation pol, const Stack& stack, const StackConstants& constants,
                       Real angle, LayerTerms& terms, ZeroDivisorReport report);

}  // namespace tmstack
