#pragma once
// The per-medium terms of the characteristic-matrix method for TM light at
// one angle of incidence (time factor e^(-i omega t), index N = n + ik).
//
// For each medium j = 1 ... N, with theta0 the angle of incidence in medium 1:
//   xi_j    = sqrt(N_j^2 - (Re N_1 sin theta0)^2)     NCosTheta: N_j cos theta_j
//   q_j     = xi_j / N_j / N_j                        CosThetaOverN: the TM factor
// and for j >= 2 (the interior layers and the exit medium):
//   delta_j = (2 PI_VALUE d_j / lambda) xi_j          Phase: the phase thickness
//   M_j     = [[cos delta_j,          -i sin delta_j / q_j],
//              [-i q_j sin delta_j,   cos delta_j        ]]   LayerMatrix
// Only the real part of the incident index enters, so medium 1 is lossless.
//
// A zero divisor (an index of 0, or q_j = 0) prints "YOU CANNOT DIVIDE BY
// ZERO" and leaves the affected element as it was, from the previous angle.
// lambda = 0 with N >= 2 is fatal error 200; a huge imaginary phase thickness
// is 205 inside ComplexCos / ComplexSin.

#include "complex/complex.hpp"
#include "optics/matrix2.hpp"
#include "optics/stack.hpp"
#include "runtime/place.hpp"
#include "runtime/real.hpp"

namespace tmstack {

inline constexpr Place INCIDENCE_ANGLE_PLACE{0x0002, 0x0001};  // theta0 and S
inline constexpr Place PHASE_FACTOR_PLACE{0x0002, 0x0002};     // 2 PI_VALUE d_j / lambda

// Owned by the run for the whole sweep; elements not rewritten keep the
// values of the previous angle (all zero before the first).
struct LayerTerms {
  PerMedium<Complex> NCosTheta;
  PerMedium<Complex> CosThetaOverN;
  PerMedium<Complex> Phase;
  PerMedium<Matrix2> LayerMatrix;
};

// What the layer terms take from the parameters alone, formed once per run
// instead of at every angle: N_j^2, the divisor |N_j|^2 = N_j.Im^2 + N_j.Re^2
// of the divisions by N_j, and the phase factor 2 PI_VALUE d_j / lambda (j >= 2).
// Formed without checks: when one of them is not finite or lambda is 0,
// Usable is false, and ComputeLayerTerms forms them at every angle with
// their checks, so that errors and messages keep their order and places.
struct StackConstants {
  bool Usable = false;
  PerMedium<Complex> IndexSquared;
  PerMedium<Real> IndexNorm;
  PerMedium<Real> PhaseFactor;
};

StackConstants ComputeStackConstants(const Stack& stack);

// Rewrites elements 1 ... N of NCosTheta and CosThetaOverN and elements
// 2 ... N of Phase and LayerMatrix for `angle` in degrees. Requires
// 0 <= LayerCount <= MAX_LAYERS.
void ComputeLayerTerms(const Stack& stack, Real angle, PerMedium<Matrix2>& LayerMatrix,
                       PerMedium<Complex>& NCosTheta, PerMedium<Complex>& Phase,
                       PerMedium<Complex>& CosThetaOverN, ZeroDivisorReport report);

// The same, with the constants of ComputeStackConstants(stack): the sweep's
// form.
void ComputeLayerTerms(const Stack& stack, const StackConstants& constants, Real angle,
                       PerMedium<Matrix2>& LayerMatrix, PerMedium<Complex>& NCosTheta,
                       PerMedium<Complex>& Phase, PerMedium<Complex>& CosThetaOverN,
                       ZeroDivisorReport report);

// TE (s) light uses the same method with q_j = xi_j = N_j cos theta_j in
// place of the TM factor xi_j / N_j / N_j: the matrices then carry the
// electric field's tangential amplitude where TM's carry the magnetic
// field's. For S, CosThetaOverN receives that q_j (and no division by N_j
// takes place); P is the form above.
enum class Polarisation { P, S };

void ComputeLayerTerms(Polarisation pol, const Stack& stack, const StackConstants& constants,
                       Real angle, PerMedium<Matrix2>& LayerMatrix, PerMedium<Complex>& NCosTheta,
                       PerMedium<Complex>& Phase, PerMedium<Complex>& CosThetaOverN,
                       ZeroDivisorReport report);

}  // namespace tmstack
