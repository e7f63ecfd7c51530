#include <tmstack/optics/stack_evaluator.hpp>

#include <cassert>
#include <exception>

#include <tmstack/numeric/arithmetic.hpp>
#include <tmstack/numeric/run_time_error.hpp>
#include <tmstack/optics/lane_evaluation.hpp>
#include <tmstack/optics/reflection.hpp>

namespace tmstack {
namespace {

// Stacks whose constants are not all finite: rare, and kept out of the hot
// loop's way.
template <class Factor>
[[gnu::noinline]] void FormLayerTermsAtEachAngle(const Stack& stack, Real angle, LayerTerms& terms,
                                                 ZeroDivisorReport report) {
  DeferredCheckMode mode;
  FormLayerTerms<Factor>(mode, MediaFormedAtEachAngle{stack}, stack.MediaCount, angle, terms,
                         report);
}

// For the replay of a point known to be clean.
class NoZeroDivisor final : public ZeroDivisorSink {
 public:
  void ZeroDivisor(std::int32_t /*point*/) override {
    assert(!"ResumeAfter needs a clean point");
    std::terminate();
  }
};

}  // namespace

StackEvaluator::StackEvaluator(const Stack& stack, ZeroDivisorSink& sink, tmstack::Polarisation pol,
                               Quantities wanted)
    : stack_(CheckedStack(stack)),
      pol_(pol),
      wanted_(wanted),
      constants_(ComputeStackConstants(stack_)),
      sink_(&sink) {}

template <class Factor>
Amplitudes StackEvaluator::AtOf(Real angle) {
  const ZeroDivisorReport report{sink_, next_point_};
  DeferredCheckMode mode;
  if (constants_.Usable) [[likely]] {
    FormLayerTerms<Factor>(mode, MediaFormedOncePerRun{stack_, constants_}, stack_.MediaCount,
                           angle, state_.Terms, report);
  } else {
    FormLayerTermsAtEachAngle<Factor>(stack_, angle, state_.Terms, report);
  }
  const bool pol_is_s = pol_ == tmstack::Polarisation::S;
  PointPowers<Real> powers;
  if (wanted_ == Quantities::Reflection) {
    powers = FormPointValues<PointExtras::None>(mode, stack_, pol_is_s, state_, report);
    ++next_point_;
    return {state_.r, {0, 0}, powers.R, 0};
  }
  powers = FormPointValues<PointExtras::Transmission>(mode, stack_, pol_is_s, state_, report);
  ++next_point_;
  return {state_.r, state_.t, powers.R, powers.T};
}

Amplitudes StackEvaluator::At(Real angle) {
  if (resume_pending_) [[unlikely]]
    Resume();
  if (pol_ == tmstack::Polarisation::P) [[likely]]
    return AtOf<TransverseMagnetic>(angle);
  return AtOf<TransverseElectric>(angle);
}

bool StackEvaluator::EvaluateClean(std::span<const Real> angles, std::span<Amplitudes> out,
                                   std::span<TransmissionSums> sums) const {
  return EvaluateInLanes({stack_, constants_, pol_, wanted_}, angles, out, sums);
}

void StackEvaluator::Resume() {
  resume_pending_ = false;
  NoZeroDivisor none;
  ZeroDivisorSink* const sink = sink_;
  const std::int32_t next_point = next_point_;
  sink_ = &none;
  (void)At(resume_angle_);
  sink_ = sink;
  next_point_ = next_point;
}

}  // namespace tmstack
