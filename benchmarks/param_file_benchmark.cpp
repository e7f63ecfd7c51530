// Reading a parameter file: the committed 10-media case from memory.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string_view>

#include <tmstack/paramfile/param_file.hpp>
#include "benchmarks/stacks.hpp"
#include "support/memory_source.hpp"

namespace tmstack::bench {
namespace {

void BM_ParseStackParams(benchmark::State& state) {
  for (auto _ : state) {
    testing_support::MemorySource source(SWEEP_PARAMETER_FILE);
    StackParams params;
    ParseStackParams(source, params);
    benchmark::DoNotOptimize(params);
  }
}
BENCHMARK(BM_ParseStackParams);

}  // namespace
}  // namespace tmstack::bench
