// One sweep point: the layer terms, the reflection coefficient and R, as the
// sweep computes them, over the angles of a 0 ... 90 degree sweep.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "benchmarks/stacks.hpp"
#include "complex/zero_divisor.hpp"
#include "optics/stack_evaluator.hpp"

namespace tmstack::bench {
namespace {

// The benchmark's stacks have no zero divisor.
struct NoZeroDivisors final : ZeroDivisorSink {
  void ZeroDivisor(std::int32_t) override { std::abort(); }
};

void BM_SweepPoint(benchmark::State& state) {
  const int media = static_cast<int>(state.range(0));
  const StackParams params = MakeStack(media);
  NoZeroDivisors zero_divisors;
  StackEvaluator evaluator(params.Stack, zero_divisors);
  int i = 0;
  for (auto _ : state) {
    const Real angle = static_cast<Real>(i) * params.AngleStep + params.AngleStart;
    if (++i == params.PointCount) i = 0;
    benchmark::DoNotOptimize(angle);
    const Reflection reflection = evaluator.At(angle);
    benchmark::DoNotOptimize(reflection);
  }
  // Time per point is the benchmark's own figure; this one divides by N too.
  state.counters["per_point_medium"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * media,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SweepPoint)->ArgName("media")->Arg(2)->Arg(3)->Arg(10);

}  // namespace
}  // namespace tmstack::bench
