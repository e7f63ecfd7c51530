/*
 * Runs one sweep over a caller's list of angles and writes the results into the caller's spans.
 * Both overloads keep the angle list, job and output as locals, which suffices because RunSweep
 * returns only once its threads are done. A stack evaluator's values arrive through slots, in
 * order on the calling thread; a physics evaluator's blocks are copied by the threads that
 * computed them.
 */
#include <tmstack/sweep/span.hpp>

#include <algorithm>
#include <cassert>
#include <stdexcept>

#include <tmstack/sweep/sweep_engine.hpp>

namespace tmstack {
namespace {

class SpanOutput final : public SweepValues {
 public:
  explicit SpanOutput(std::span<Amplitudes> out, std::span<Real> extras = {},
                      std::size_t per_point = 0)
      : out_(out), extras_(extras) {
    // Without a span ExtrasPerPoint() stays 0, so the engine requests no extras whatever per_point
    // is.
    if (!extras.empty()) KeepExtras(per_point, true);
  }
  void Store(std::size_t /*job*/, std::int64_t i, const Amplitudes& values) override {
    out_[static_cast<std::size_t>(i)] = values;
  }
  void StoreExtras(std::size_t /*job*/, std::int64_t first, std::span<const Real> extras) override {
    // first counts points, not values: with 3 extras a point, point 5 starts at element 15.
    std::copy(extras.begin(), extras.end(),
              extras_.begin() + first * static_cast<std::int64_t>(ExtrasPerPoint()));
  }
  Real* ExtrasOf(std::size_t /*job*/) override { return extras_.data(); }
  // A physics sweep's blocks, from any thread (the extras are in place).
  bool InPlace() const override { return in_place_; }
  void PutInPlace(const SweepBlock& block, std::span<const Amplitudes> values,
                  std::span<const Real> /*extras*/) override {
    // Blocks cover disjoint ranges of out_, so threads need no lock here.
    std::copy(values.begin(), values.end(), out_.begin() + block.First);
  }
  void TakeInPlace() { in_place_ = true; }

 private:
  std::span<Amplitudes> out_;
  std::span<Real> extras_;
  bool in_place_ = false;
};

}  // namespace

void SweepSpan(StackEvaluator& evaluator, std::span<const Real> angles, std::span<Amplitudes> out,
               int threads) {
  assert(out.size() >= angles.size());
  const ListAngles list(angles);
  const SweepJob job{
      .Continues = &evaluator, .Angles = &list, .Points = static_cast<std::int64_t>(angles.size())};
  SpanOutput output(out);
  RunSweep({&job, 1}, output, {.Threads = threads});
}

void SweepSpan(const AngleEvaluator& evaluator, std::span<const Real> angles,
               std::span<Amplitudes> out, int threads, std::span<Real> extras) {
  assert(out.size() >= angles.size());
  const std::size_t per_point = evaluator.ExtrasPerPoint();
  assert(extras.empty() || extras.size() >= angles.size() * per_point);
  if (!std::all_of(angles.begin(), angles.end(), IsAngleOfIncidence))
    throw std::invalid_argument("the angles of incidence must be within 0 ... 90 degrees");
  const ListAngles list(angles);
  const SweepJob job{
      .Physics = &evaluator, .Angles = &list, .Points = static_cast<std::int64_t>(angles.size())};
  SpanOutput output(out, extras, per_point);
  // Must come before RunSweep, which reads InPlace() once to choose its path.
  output.TakeInPlace();
  RunSweep({&job, 1}, output, {.Threads = threads});
}

}  // namespace tmstack
