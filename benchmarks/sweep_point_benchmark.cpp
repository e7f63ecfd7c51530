// One sweep point: the layer terms, the reflection coefficient and R, as the
// sweep computes them, over the angles of a 0 ... 90 degree sweep.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <span>
#include <vector>

#include <tmstack/complex/zero_divisor.hpp>
#include <tmstack/optics/gradient_evaluator.hpp>
#include <tmstack/optics/lane_evaluation_paths.hpp>
#include <tmstack/optics/physics_evaluator.hpp>
#include <tmstack/optics/stack_evaluator.hpp>
#include <tmstack/sweep/span.hpp>
#include "benchmarks/stacks.hpp"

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
    const Amplitudes reflection = evaluator.At(angle);
    benchmark::DoNotOptimize(reflection);
  }
  // Time per point is the benchmark's own figure; this one divides by N too.
  state.counters["per_point_medium"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * media,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SweepPoint)->ArgName("media")->Arg(2)->Arg(3)->Arg(10);

// The same points a block of 256 at a time in the lanes of vector registers
// (EvaluateClean), as the sweep's threads compute them; per point.
void BM_SweepBlockInLanes(benchmark::State& state) {
  const int media = static_cast<int>(state.range(0));
  const StackParams params = MakeStack(media);
  NoZeroDivisors zero_divisors;
  const StackEvaluator evaluator(params.Stack, zero_divisors);
  std::array<Real, 256> angles;
  std::array<Amplitudes, 256> reflections;
  int i = 0;
  for (auto _ : state) {
    for (Real& angle : angles) {
      angle = static_cast<Real>(i) * params.AngleStep + params.AngleStart;
      if (++i == params.PointCount) i = 0;
    }
    if (!evaluator.EvaluateClean(angles, reflections)) std::abort();
    benchmark::DoNotOptimize(reflections);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 256);
  state.counters["per_point_medium"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 256 * media,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SweepBlockInLanes)->ArgName("media")->Arg(2)->Arg(3)->Arg(10);

// The program's stack of `params` as the library takes it: its incident
// medium lossless.
OpticalStack LibraryStack(const StackParams& params) {
  OpticalStack stack{.Wavelength = params.Stack.Wavelength, .Index = {}, .Thickness = {}};
  for (int j = 1; j <= params.Stack.MediaCount; ++j) {
    stack.Index.push_back(params.Stack.Index[j]);
    stack.Thickness.push_back(params.Stack.Thickness[j]);
  }
  stack.Index.front().Im = 0;
  return stack;
}

// The library's evaluation of the same stacks and angles, r, t, R and T
// (PhysicsEvaluator::EvaluateBlock), a block of 256 at a time; beside the
// program's lanes above (r and R). `build`: one build of the lanes in place
// of the dispatch (SSE2, which a processor without AVX2 runs; AVX2, which
// one without AVX-512 runs).
using PhysicsLanesBuild = void (*)(const PhysicsJob&, std::span<const Real>, std::span<Amplitudes>,
                                   std::span<Real>);
void PhysicsBlock(benchmark::State& state, PhysicsLanesBuild build) {
  const int media = static_cast<int>(state.range(0));
  const StackParams params = MakeStack(media);
  const OpticalStack stack = LibraryStack(params);
  const PhysicsEvaluator evaluator(stack, Polarisation::P);
  std::array<Real, 256> angles;
  std::array<Amplitudes, 256> values;
  int i = 0;
  for (auto _ : state) {
    for (Real& angle : angles) {
      angle = static_cast<Real>(i) * params.AngleStep + params.AngleStart;
      if (++i == params.PointCount) i = 0;
    }
    if (build != nullptr) {
      build(evaluator.Job(), angles, values, {});
    } else {
      evaluator.EvaluateBlock(angles, values);
    }
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 256);
  state.counters["per_point_medium"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 256 * media,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_PhysicsBlockInLanes(benchmark::State& state) { PhysicsBlock(state, nullptr); }
void BM_PhysicsBlockInLanesSse2(benchmark::State& state) {
  PhysicsBlock(state, EvaluatePhysicsInLanesSse2);
}
BENCHMARK(BM_PhysicsBlockInLanes)->ArgName("media")->Arg(2)->Arg(3)->Arg(10);
BENCHMARK(BM_PhysicsBlockInLanesSse2)->ArgName("media")->Arg(2)->Arg(3)->Arg(10);
// The same values stored planar (EvaluatePlanar: r, t, R and T each an
// array of its own, as the Python package's results), the dispatch's lanes.
void BM_PhysicsPlanarInLanes(benchmark::State& state) {
  const int media = static_cast<int>(state.range(0));
  const StackParams params = MakeStack(media);
  const OpticalStack stack = LibraryStack(params);
  const PhysicsEvaluator evaluator(stack, Polarisation::P);
  std::array<Real, 256> angles;
  std::array<Complex, 256> r;
  std::array<Complex, 256> t;
  std::array<Real, 256> R;
  std::array<Real, 256> T;
  int i = 0;
  for (auto _ : state) {
    for (Real& angle : angles) {
      angle = static_cast<Real>(i) * params.AngleStep + params.AngleStart;
      if (++i == params.PointCount) i = 0;
    }
    benchmark::DoNotOptimize(
        evaluator.EvaluatePlanar(angles, {r.data(), t.data(), R.data(), T.data()}));
    benchmark::DoNotOptimize(R);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 256);
  state.counters["per_point_medium"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 256 * media,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PhysicsPlanarInLanes)->ArgName("media")->Arg(2)->Arg(3)->Arg(10);

#if defined(TMSTACK_AVX2_LANES)
void BM_PhysicsBlockInLanesAvx2(benchmark::State& state) {
  if (!HasAvx2Lanes()) return state.SkipWithError("this processor has no AVX2");
  PhysicsBlock(state, EvaluatePhysicsInLanesAvx2);
}
BENCHMARK(BM_PhysicsBlockInLanesAvx2)->ArgName("media")->Arg(2)->Arg(3)->Arg(10);
#endif

// The same with every derivative (GradientEvaluator::EvaluateBlock, the
// dispatch's lanes), per point and medium as above.
void BM_GradientBlockInLanes(benchmark::State& state) {
  const int media = static_cast<int>(state.range(0));
  const StackParams params = MakeStack(media);
  const OpticalStack stack = LibraryStack(params);
  const GradientEvaluator evaluator(stack, Polarisation::P);
  std::array<Real, 256> angles;
  std::array<Amplitudes, 256> values;
  std::vector<Real> derivatives(256 * evaluator.ExtrasPerPoint());
  int i = 0;
  for (auto _ : state) {
    for (Real& angle : angles) {
      angle = static_cast<Real>(i) * params.AngleStep + params.AngleStart;
      if (++i == params.PointCount) i = 0;
    }
    evaluator.EvaluateBlock(angles, values, derivatives);
    benchmark::DoNotOptimize(values);
    benchmark::DoNotOptimize(derivatives.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 256);
  state.counters["per_point_medium"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 256 * media,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GradientBlockInLanes)->ArgName("media")->Arg(3)->Arg(10);

}  // namespace
}  // namespace tmstack::bench

namespace tmstack::bench {
namespace {

// A fit's inner call: glass / 50 nm gold / water, p, `angles` angles from
// 40 to 80 degrees, the whole sweep on `threads` threads (the pool's
// threads awake from the repetition before, as in a fit's back-to-back
// calls).
void BM_PhysicsShortSweep(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const OpticalStack stack{.Wavelength = 0.633,
                           .Index = {{1.515, 0}, {0.197, 3.09}, {1.332, 0}},
                           .Thickness = {0, 0.05, 0}};
  const PhysicsEvaluator evaluator(stack, Polarisation::P);
  std::vector<Real> angles(count);
  for (std::size_t i = 0; i < count; ++i)
    angles[i] = 40 + 40 * static_cast<Real>(i) / static_cast<Real>(count);
  std::vector<Amplitudes> values(count);
  for (auto _ : state) {
    SweepSpan(evaluator, angles, values, threads);
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_PhysicsShortSweep)
    ->ArgNames({"angles", "threads"})
    ->Args({400, 1})
    ->Args({400, 2})
    ->Args({400, 4})
    ->Args({400, 7})
    ->Args({400, 0})
    ->Args({4096, 1})
    ->Args({4096, 4})
    ->Args({4096, 8})
    ->Args({4096, 14})
    ->Args({4096, 0})
    ->Args({32768, 0})
    ->UseRealTime();

}  // namespace
}  // namespace tmstack::bench
