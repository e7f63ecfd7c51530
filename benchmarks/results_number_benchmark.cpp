// The results-number format on typical values: angles of a 0 ... 90 degree
// sweep and reflectances spread over 0 ... 1.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <tmstack/results/results_number.hpp>
#include "benchmarks/stacks.hpp"

namespace tmstack::bench {
namespace {

std::vector<Real> Angles() {
  std::vector<Real> values;
  for (int i = 0; i < SWEEP_POINTS; ++i) values.push_back(static_cast<Real>(i) * SWEEP_STEP);
  return values;
}

std::vector<Real> Reflectances() {
  // A fixed linear congruential sequence: every run formats the same values.
  std::vector<Real> values;
  std::uint64_t state = 4;
  for (int i = 0; i < SWEEP_POINTS; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    values.push_back(static_cast<Real>(state >> 11) / 9007199254740992.0);
  }
  return values;
}

void FormatAll(benchmark::State& state, const std::vector<Real>& values) {
  char out[RESULT_NUMBER_CAPACITY];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatResultNumber(values[i], out));
    benchmark::ClobberMemory();
    if (++i == values.size()) i = 0;
  }
}

void BM_FormatAngle(benchmark::State& state) { FormatAll(state, Angles()); }
BENCHMARK(BM_FormatAngle);

void BM_FormatReflectance(benchmark::State& state) { FormatAll(state, Reflectances()); }
BENCHMARK(BM_FormatReflectance);

}  // namespace
}  // namespace tmstack::bench
