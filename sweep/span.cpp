#include <tmstack/sweep/span.hpp>

#include <cassert>

#include <tmstack/sweep/sweep_engine.hpp>

namespace tmstack {
namespace {

class SpanOutput final : public SweepValues {
 public:
  explicit SpanOutput(std::span<Amplitudes> out) : out_(out) {}
  void Store(std::size_t /*job*/, std::int64_t i, const Amplitudes& values) override {
    out_[static_cast<std::size_t>(i)] = values;
  }

 private:
  std::span<Amplitudes> out_;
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

}  // namespace tmstack
