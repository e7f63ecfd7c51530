#include <tmstack/sweep/span.hpp>

#include <algorithm>
#include <cassert>
#include <stdexcept>

#include <tmstack/sweep/sweep_engine.hpp>

namespace tmstack {
namespace {

class SpanOutput final : public SweepValues {
 public:
  explicit SpanOutput(std::span<Amplitudes> out, std::span<Real> absorbed = {},
                      std::size_t media = 0)
      : out_(out), absorbed_(absorbed) {
    if (!absorbed.empty()) KeepAbsorbed(media);
  }
  void Store(std::size_t /*job*/, std::int64_t i, const Amplitudes& values) override {
    out_[static_cast<std::size_t>(i)] = values;
  }
  void StoreAbsorbed(std::size_t /*job*/, std::int64_t first,
                     std::span<const Real> absorbed) override {
    std::copy(absorbed.begin(), absorbed.end(),
              absorbed_.begin() + first * static_cast<std::int64_t>(AbsorbedPerPoint()));
  }

 private:
  std::span<Amplitudes> out_;
  std::span<Real> absorbed_;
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
               std::span<Amplitudes> out, int threads, std::span<Real> absorbed) {
  assert(out.size() >= angles.size());
  const auto media = static_cast<std::size_t>(evaluator.MediaCount());
  assert(absorbed.empty() || absorbed.size() >= angles.size() * media);
  if (!std::all_of(angles.begin(), angles.end(), IsAngleOfIncidence))
    throw std::invalid_argument("the angles of incidence must be within 0 ... 90 degrees");
  const ListAngles list(angles);
  const SweepJob job{
      .Physics = &evaluator, .Angles = &list, .Points = static_cast<std::int64_t>(angles.size())};
  SpanOutput output(out, absorbed, media);
  RunSweep({&job, 1}, output, {.Threads = threads});
}

}  // namespace tmstack
