#pragma once
// The amplitude reflection coefficient of the stack for TM light.
//
// With P = M_2 M_3 ... M_(N-1), the product of the interior layers' matrices
// from the incident side to the exit side (the identity for N <= 2):
//   B = P11 + P12 q_N,   Y = B q_1,   C = P21 + P22 q_N,   r = (Y - C) / (Y + C)
// For two media this is the Fresnel coefficient (q_1 - q_2) / (q_1 + q_2); for
// one medium r = 0. Y + C = 0 prints "YOU CANNOT DIVIDE BY ZERO" and leaves r
// as it was.

#include "complex/complex.hpp"
#include "optics/matrix2.hpp"
#include "optics/stack.hpp"

namespace tmstack {

// Requires 1 <= LayerCount <= MAX_LAYERS.
void ComputeReflection(const Stack& stack, const PerMedium<Complex>& CosThetaOverN,
                       const PerMedium<Matrix2>& LayerMatrix, Complex& r, ZeroDivisorReport report);

// r as above and, from the same Y and C, tau = 2 q_1 / (Y + C): the exit
// over the incident tangential amplitude of the field the matrices carry
// (the magnetic field for TM, the electric field for TE, whose factors q are
// those of ComputeLayerTerms). For two media tau = 2 q_1 / (q_1 + q_2), the
// Fresnel transmission coefficient of that field. Y + C = 0 reports the zero
// divisor once for r and once for tau, and leaves both as they were.
void ComputeReflectionTransmission(const Stack& stack, const PerMedium<Complex>& CosThetaOverN,
                                   const PerMedium<Matrix2>& LayerMatrix, Complex& r, Complex& tau,
                                   ZeroDivisorReport report);

}  // namespace tmstack
