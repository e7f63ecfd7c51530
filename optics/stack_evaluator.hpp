#pragma once
// StackEvaluator: the amplitude reflection coefficient r and the reflectance
// R = |r|^2 of a stack, and when asked for the transmission coefficient t and
// the transmittance T beside them, for TM (p) or TE (s) light, at one angle
// of incidence at a time or at a block of angles.
//
//   ZeroDivisorCounter zero_divisors;          // the caller's ZeroDivisorSink
//   StackEvaluator p_light(stack, zero_divisors);   // p, r and R
//   StackEvaluator s_light(stack, zero_divisors, Polarisation::S, Quantities::WithTransmission);
//   const Amplitudes first = p_light.At(40.0);      // point 0, angle in degrees
//   For two media of indices 1 and 1.5 at 0 degrees: R = 0.04; for s, r = -0.2,
//   t = 0.8, T = 0.96; for p, r = 0.2 (r_p = -r_s at normal incidence).
//   A sweep over many angles, on threads: SweepSpan (sweep/span.hpp).
//
// With tau = 2 q_1 / (Y + C) from the same sums as r (optics/reflection.hpp),
// the amplitude ratio of the field the matrices carry (E for s, H for p):
//   t = tau                for s,
//   t = tau N_1 / N_N      for p (|H| = N |E| in each medium): the ratio of
//                          the electric field's amplitudes in the plane of
//                          incidence, Fresnel's t_p = 2 N1 cos1 / (N2 cos1 + N1 cos2);
//   T = Re(q_N) |tau|^2 / Re(q_1): the normal component of the Poynting
//       vector in the exit medium over the incident wave's, as
//       Re(N cos theta) |E|^2 for s and Re(cos theta / N) |H|^2 for p give
//       it; 0 when Re(q_1) = 0 (an incident index of 0: no power enters).
// The incident medium is taken as lossless (only Re N_1 enters the
// tangential term). r and R do not depend on whether t and T are wanted.
//
// Points are numbered from 0 in the order they are evaluated. A complex
// zero divisor (an index of 0, q_j = 0 in a medium j >= 2, or Y + C = 0) is
// reported to the sink with the number of its point, as often as it occurs
// (Y + C = 0 once more for tau, an exit index of 0 once more for p's t), and
// leaves the affected value as it was at the previous point (zero before
// the first): so the evaluator keeps that state from call to call, and the
// order of the angles matters.
//
// Fails with a RunTimeError: a MediaCount outside 1 ... MAX_LAYERS is 201 at
// STACK_LAYER_COUNT_PLACE when the evaluator is made; at an angle, a
// wavelength of 0 (with two media or more) is 200 at PHASE_FACTOR_PLACE and
// an overflow is 205 at the place of the failing operation (README,
// "Errors"), T's own at TRANSMITTANCE_PLACE. Anything the sink throws passes
// through. After an error the failing point has no result and keeps its
// number for the next one.

#include <cstdint>
#include <span>

#include <tmstack/complex/complex.hpp>
#include <tmstack/complex/zero_divisor.hpp>
#include <tmstack/numeric/places.hpp>
#include <tmstack/numeric/real.hpp>
#include <tmstack/optics/layer_terms.hpp>
#include <tmstack/optics/reflection.hpp>
#include <tmstack/optics/stack.hpp>

namespace tmstack {

// What an evaluator computes at each point.
enum class Quantities { Reflection, WithTransmission };

struct Amplitudes {
  Complex r;  // reflected over incident amplitude
  Complex t;  // transmitted over incident amplitude of the electric field; 0 unless wanted
  Real R;     // |r|^2 = r.Re^2 + r.Im^2
  Real T;     // transmitted over incident power, normal to the layers; 0 unless wanted
};

struct SweepReplay;

class StackEvaluator {
 public:
  // Keeps a copy of stack and a reference to sink, which must outlive it.
  StackEvaluator(const Stack& stack, ZeroDivisorSink& sink, Polarisation pol = Polarisation::P,
                 Quantities wanted = Quantities::Reflection);

  // The values at `angle` degrees: the next point.
  Amplitudes At(Real angle);

  // As At for each angle in order, but several angles at once in the lanes
  // of vector registers (optics/lane_evaluation.hpp), without the state and
  // reporting nothing (and leaving t and T as they are unless wanted); true
  // when no point met a zero divisor or an error.
  // Such a point rewrites every value of the state, so its results are At's
  // whatever the state before. False as soon as a point meets one (and
  // always for a stack whose constants are not finite): what was written is
  // then to be ignored, and the block evaluated with At in order. Reads only
  // what the evaluator was made with, never its state: may be called from
  // several threads at once while one thread calls At.
  // With `sums` (as long as angles; Quantities::Reflection), what t and T
  // take from each point goes there too (FormTransmissionInLanes,
  // lane_evaluation.hpp).
  bool EvaluateClean(std::span<const Real> angles, std::span<Amplitudes> out,
                     std::span<TransmissionSums> sums = {}) const;

  // The number the next point will have.
  std::int32_t NextPoint() const { return next_point_; }

  tmstack::Polarisation Pol() const { return pol_; }
  Quantities Wanted() const { return wanted_; }
  int MediaCount() const { return stack_.MediaCount; }

 private:
  // The sweep engine continues a sweep after points that EvaluateClean
  // computed, and after a failing point.
  friend struct SweepReplay;

  // Takes the state that the clean point at `angle` leaves, and numbers the
  // next point next_point. Requires that `angle` is clean. The state is
  // formed by the next At, not now: a sweep's last point is evaluated again
  // only when the sweep is continued.
  void ResumeAfter(Real angle, std::int32_t next_point) {
    resume_angle_ = angle;
    resume_pending_ = true;
    next_point_ = next_point;
  }
  void NumberNextPoint(std::int32_t next_point) { next_point_ = next_point; }
  void Resume();

  template <class Factor>
  Amplitudes AtOf(Real angle);

  Stack stack_;
  tmstack::Polarisation pol_;
  Quantities wanted_;
  StackConstants constants_;
  BasicPointState<Complex> state_;
  ZeroDivisorSink* sink_;
  std::int32_t next_point_ = 0;
  bool resume_pending_ = false;  // state_ is the clean point resume_angle_'s, not yet formed
  Real resume_angle_ = 0;
};

}  // namespace tmstack
