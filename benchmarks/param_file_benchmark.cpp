// Reading a parameter file: the committed 10-media case from memory.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string_view>

#include "benchmarks/stacks.hpp"
#include "run/param_file.hpp"

namespace tmstack::bench {
namespace {

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : rest_(bytes) {}
  std::size_t Read(char* buffer, std::size_t capacity) override {
    const std::size_t n = rest_.size() < capacity ? rest_.size() : capacity;
    std::memcpy(buffer, rest_.data(), n);
    rest_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view rest_;
};

void BM_ParseStackParams(benchmark::State& state) {
  for (auto _ : state) {
    MemorySource source(SWEEP_PARAMETER_FILE);
    StackParams params;
    ParseStackParams(source, params);
    benchmark::DoNotOptimize(params);
  }
}
BENCHMARK(BM_ParseStackParams);

}  // namespace
}  // namespace tmstack::bench
