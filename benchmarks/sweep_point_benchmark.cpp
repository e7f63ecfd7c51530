// One sweep point: the layer terms, the reflection coefficient and R, as the
// sweep computes them, over the angles of a 0 ... 90 degree sweep.

#include <benchmark/benchmark.h>

#include "benchmarks/stacks.hpp"
#include "complex/complex.hpp"
#include "optics/layer_terms.hpp"
#include "optics/reflection.hpp"

namespace tmstack::bench {
namespace {

void BM_SweepPoint(benchmark::State& state) {
  const int media = static_cast<int>(state.range(0));
  const StackParams params = MakeStack(media);
  const StackConstants constants = ComputeStackConstants(params);
  LayerTerms terms;
  Complex r{0, 0};
  Real reflectance = 0;
  int i = 0;
  for (auto _ : state) {
    const Real angle = static_cast<Real>(i) * params.AngleStep + params.AngleStart;
    if (++i == params.PointCount) i = 0;
    benchmark::DoNotOptimize(angle);
    ComputeLayerTerms(params, constants, angle, terms.LayerMatrix, terms.NCosTheta, terms.Phase,
                      terms.CosThetaOverN);
    ComputeReflection(params, terms.CosThetaOverN, terms.LayerMatrix, r);
    ComplexAbs2(r, reflectance);
    benchmark::DoNotOptimize(reflectance);
  }
  // Time per point is the benchmark's own figure; this one divides by N too.
  state.counters["per_point_medium"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * media,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SweepPoint)->ArgName("media")->Arg(2)->Arg(3)->Arg(10);

}  // namespace
}  // namespace tmstack::bench
