// The body of EvaluateInLanes (lane_evaluation.hpp) for one width: W angles
// at once in W / C vectors of C doubles. lane_evaluation.cpp includes it
// once for each instruction set, the AVX2 copy inside a region of functions
// built for AVX2, each copy in its own namespace (tmstack::
// TMSTACK_LANES_TARGET) with its own lane headers and its own copy of every
// formula it instantiates over its lanes (complex/complex_formulas.hpp says
// why), so that every function the AVX2 copy calls is defined inside the
// region, and no inline function is shared between the copies. Hence no
// include guard. The SSE2 copy comes first, outside the region, so that the
// headers with guards (the library's and the standard ones) are first
// included there and define nothing inside it.

#include <algorithm>
#include <cassert>
#include <span>

#include <tmstack/complex/complex_functions.hpp>
#include <tmstack/optics/lane_evaluation.hpp>
#include <tmstack/optics/layer_terms.hpp>
#include <tmstack/optics/matrix2.hpp>
#include <tmstack/optics/physics_gradient_kernel.hpp>
#include <tmstack/optics/physics_kernel.hpp>
#include <tmstack/optics/reflection.hpp>
#include <tmstack/optics/stack.hpp>
#include <tmstack/optics/stack_evaluator.hpp>

#if !defined(TMSTACK_LANES_TARGET)
#error "lane_kernel.hpp needs TMSTACK_LANES_TARGET, the namespace of its copy"
#endif

// This copy's formulas (each after those it uses).
#define TMSTACK_FORMULA_NAMESPACE tmstack::TMSTACK_LANES_TARGET
#include <tmstack/complex/complex_formulas.hpp>
#include <tmstack/complex/complex_function_formulas.hpp>
#include <tmstack/optics/layer_terms_formulas.hpp>
#include <tmstack/optics/matrix2_formulas.hpp>
#include <tmstack/optics/physics_formulas.hpp>
#include <tmstack/optics/physics_gradient_formulas.hpp>
#include <tmstack/optics/reflection_formulas.hpp>
#undef TMSTACK_FORMULA_NAMESPACE

#include <tmstack/optics/lane_mode.hpp>

namespace tmstack::TMSTACK_LANES_TARGET {

template <int W, int C, class Factor, PointExtras Extras>
[[gnu::always_inline]] inline bool EvaluateInLanesOf(const LaneJob& job,
                                                     std::span<const Real> angles,
                                                     std::span<Amplitudes> out,
                                                     std::span<TransmissionSums> sums) {
  using Lanes = LaneReal<W, C>;
  constexpr bool WithTransmission = Extras == PointExtras::Transmission;
  const Stack& stack = job.stack;
  assert(out.size() >= angles.size());
  assert(Extras != PointExtras::TransmissionSums || sums.size() >= angles.size());
  assert(stack.MediaCount >= 1 && stack.MediaCount <= MAX_LAYERS);
  if (!job.constants.Usable || angles.empty()) return false;
  LaneMode<W, C> mode;
  // Zero, so that no value is read before it is written; a clean angle
  // rewrites all of them.
  BasicPointState<BasicComplex<Lanes>> state{};
  state.r = state.tau = state.t = {0.0, 0.0};
  const ZeroDivisorReport no_report{nullptr, 0};
  const MediaFormedOncePerRun media{stack, job.constants};
  const bool pol_is_s = job.pol == Polarisation::S;
  for (std::size_t first = 0; first < angles.size(); first += W) {
    Lanes angle;
    // A short last group repeats its last angle in the spare lanes.
    for (int lane = 0; lane < W; ++lane)
      angle.Set(lane, angles[std::min(first + lane, angles.size() - 1)]);
    // The names in parentheses: this copy's steps, not also those of tmstack
    // that the arguments' types would bring in (complex_formulas.hpp).
    (FormLayerTerms<Factor>)(mode, media, stack.MediaCount, angle, state.Terms, no_report);
    BasicTransmissionSums<BasicComplex<Lanes>> kept;
    const auto powers = (FormPointValues<Extras>)(mode, stack, pol_is_s, state, no_report, &kept);
    if (!mode.Clean()) return false;
    for (int lane = 0; lane < W && first + lane < angles.size(); ++lane) {
      Amplitudes& point = out[first + lane];
      point.r = {state.r.Re[lane], state.r.Im[lane]};
      point.R = powers.R[lane];
      if constexpr (WithTransmission) {
        point.t = {state.t.Re[lane], state.t.Im[lane]};
        point.T = powers.T[lane];
      }
      if constexpr (Extras == PointExtras::TransmissionSums) {
        TransmissionSums& point_sums = sums[first + lane];
        point_sums.QFirst = {kept.QFirst.Re[lane], kept.QFirst.Im[lane]};
        point_sums.Denominator = {kept.Denominator.Re[lane], kept.Denominator.Im[lane]};
        point_sums.QLastRe = kept.QLastRe[lane];
      }
    }
  }
  return true;
}

// The six kinds of evaluator, each its own instantiation, so that none
// pays for a choice at each step. sums not empty: r and R with what t and T
// take kept in sums (for Quantities::Reflection).
template <int W, int C>
[[gnu::always_inline]] inline bool EvaluateInLanesOf(const LaneJob& job,
                                                     std::span<const Real> angles,
                                                     std::span<Amplitudes> out,
                                                     std::span<TransmissionSums> sums) {
  const bool all = job.wanted == Quantities::WithTransmission;
  const bool keep = !all && !sums.empty();
  if (job.pol == Polarisation::P) {
    using F = TransverseMagnetic;
    if (all) return EvaluateInLanesOf<W, C, F, PointExtras::Transmission>(job, angles, out, sums);
    if (keep)
      return EvaluateInLanesOf<W, C, F, PointExtras::TransmissionSums>(job, angles, out, sums);
    return EvaluateInLanesOf<W, C, F, PointExtras::None>(job, angles, out, sums);
  }
  using F = TransverseElectric;
  if (all) return EvaluateInLanesOf<W, C, F, PointExtras::Transmission>(job, angles, out, sums);
  if (keep)
    return EvaluateInLanesOf<W, C, F, PointExtras::TransmissionSums>(job, angles, out, sums);
  return EvaluateInLanesOf<W, C, F, PointExtras::None>(job, angles, out, sums);
}

// t and T of each point from its kept sums (FormTransmittedValues' formulas
// after FormTransmissionFactor's, as the lanes of Quantities::
// WithTransmission form them); true when every point is clean (then each
// value is the one a sweep with WithTransmission gives, whatever the state).
template <int W, int C>
[[gnu::always_inline]] inline bool FormTransmissionOf(Complex n_first, Complex n_last,
                                                      Polarisation pol,
                                                      std::span<const TransmissionSums> sums,
                                                      std::span<Complex> t, std::span<Real> T) {
  using Lanes = LaneReal<W, C>;
  using LaneComplex = BasicComplex<Lanes>;
  assert(t.size() >= sums.size() && T.size() >= sums.size());
  LaneMode<W, C> mode;
  const ZeroDivisorReport no_report{nullptr, 0};
  const LaneComplex zero{0.0, 0.0};
  const bool pol_is_s = pol == Polarisation::S;
  for (std::size_t first = 0; first < sums.size(); first += W) {
    // A short last group repeats its last point in the spare lanes.
    Lanes q_re;
    Lanes q_im;
    Lanes d_re;
    Lanes d_im;
    Lanes q_last_re;
    for (int lane = 0; lane < W; ++lane) {
      const TransmissionSums& point = sums[std::min(first + lane, sums.size() - 1)];
      q_re.Set(lane, point.QFirst.Re);
      q_im.Set(lane, point.QFirst.Im);
      d_re.Set(lane, point.Denominator.Re);
      d_im.Set(lane, point.Denominator.Im);
      q_last_re.Set(lane, point.QLastRe);
    }
    const BasicTransmissionSums<LaneComplex> kept{{q_re, q_im}, {d_re, d_im}, q_last_re};
    const LaneComplex tau =
        (FormTransmissionFactor)(mode, kept.Denominator, kept.QFirst, zero, no_report);
    Lanes transmittance(0.0);
    const LaneComplex transmitted =
        (FormTransmittedValues)(mode, n_first, n_last, pol_is_s, tau, kept.QFirst.Re, kept.QLastRe,
                                zero, no_report, &transmittance);
    if (!mode.Clean()) return false;
    for (int lane = 0; lane < W && first + lane < sums.size(); ++lane) {
      t[first + lane] = {transmitted.Re[lane], transmitted.Im[lane]};
      T[first + lane] = transmittance[lane];
    }
  }
  return true;
}

}  // namespace tmstack::TMSTACK_LANES_TARGET

// The physics evaluation's kernel, from the same copy.
#include <tmstack/optics/physics_lanes.hpp>
