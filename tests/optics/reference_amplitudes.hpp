#pragma once
// The one-by-one s/p evaluation with transmission as it was written before
// the evaluators became one: kept, for tests only, as the reference that
// StackEvaluator with Quantities::WithTransmission must equal bit for bit.

// ReferenceAmplitudes: for TE (s) or TM (p) light, the amplitude reflection
// and transmission coefficients r and t of a stack and its reflectance R and
// transmittance T, at one angle at a time or at a span of angles, in sweep
// order; StackEvaluator's r and R with the transmission beside them.
//
//   ZeroDivisorCounter zero_divisors;                  // the caller's sink
//   ReferenceAmplitudes s_light(stack, Polarisation::S, zero_divisors);
//   const Amplitudes a = s_light.At(0.0);
//   For two media of indices 1 and 1.5 at 0 degrees: r = -0.2, t = 0.8,
//   R = 0.04, T = 0.96; for p, r = 0.2 (r_p = -r_s at normal incidence).
//
// With tau = 2 q_1 / (Y + C) from the same system matrix as r
// (FormTransmissionFactor), the amplitude ratio of the field the
// matrices carry (E for s, H for p):
//   t = tau                for s,
//   t = tau N_1 / N_N      for p (|H| = N |E| in each medium): the ratio of
//                          the electric field's amplitudes in the plane of
//                          incidence, Fresnel's t_p = 2 N1 cos1 / (N2 cos1 + N1 cos2);
//   T = Re(q_N) |tau|^2 / Re(q_1): the normal component of the Poynting
//       vector in the exit medium over the incident wave's, as
//       Re(N cos theta) |E|^2 for s and Re(cos theta / N) |H|^2 for p give
//       it; 0 when Re(q_1) = 0 (an incident index of 0: no power enters).
// For p, r and R are StackEvaluator's, bit for bit. The incident medium is
// taken as lossless, as for r (only Re N_1 enters the tangential term).
//
// Points, zero divisors, stale values and errors as for StackEvaluator; a
// zero divisor in Y + C is reported twice (once for r, once for tau), and
// an exit index of 0 once more for p's t. T overflowing is 205 at
// TRANSMITTANCE_PLACE.

#include <cstdint>
#include <span>

#include <tmstack/complex/complex.hpp>
#include <tmstack/complex/zero_divisor.hpp>
#include <tmstack/numeric/places.hpp>
#include <tmstack/numeric/real.hpp>
#include <tmstack/optics/layer_terms.hpp>
#include <tmstack/optics/stack.hpp>

namespace tmstack {

struct ReferencePoint {
  Complex r;  // reflected over incident amplitude
  Complex t;  // transmitted over incident amplitude of the electric field
  Real R;     // |r|^2
  Real T;     // transmitted over incident power, normal to the layers
};

class ReferenceAmplitudes {
 public:
  // Keeps a copy of stack and a reference to sink, which must outlive it.
  // 201 at STACK_LAYER_COUNT_PLACE unless 1 <= MediaCount <= MAX_LAYERS.
  ReferenceAmplitudes(const Stack& stack, Polarisation pol, ZeroDivisorSink& sink);

  // r, t, R and T at `angle` degrees: the next point.
  ReferencePoint At(Real angle);

  // The number the next point will have.
  std::int32_t NextPoint() const { return next_point_; }

 private:
  Stack stack_;
  Polarisation pol_;
  StackConstants constants_;
  LayerTerms terms_;
  Complex r_{0, 0};
  Complex tau_{0, 0};
  Complex t_{0, 0};
  ZeroDivisorSink* sink_;
  std::int32_t next_point_ = 0;
};

}  // namespace tmstack
