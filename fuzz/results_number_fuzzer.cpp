// Fuzzes the results-number format against the slow exact reference
// (tests/support/results_number_reference.hpp).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <tmstack/results/results_number.hpp>
#include "support/results_number_reference.hpp"

namespace {

void CheckOne(double x) {
  if (!std::isfinite(x)) return;
  // Exactly the promised capacity, on the heap, so that any overrun shows.
  const auto out = std::make_unique<char[]>(tmstack::RESULT_NUMBER_CAPACITY);
  const std::size_t n = tmstack::FormatResultNumber(x, out.get());
  if (n > tmstack::RESULT_NUMBER_CAPACITY) std::abort();
  const std::string got(out.get(), n);
  const std::string expected = tmstack::testing_support::ResultNumberReference(x);
  if (got != expected) {
    std::fprintf(stderr, "%a (%.17g): got \"%s\", expected \"%s\"\n", x, x, got.c_str(),
                 expected.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Eight bytes are the bits of a double; with fewer, a decimal text whose
  // nearest double is checked, which lets the fuzzer reach round values.
  double x = 0;
  if (size == sizeof x) {
    std::memcpy(&x, data, sizeof x);
  } else {
    const std::string text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 40));
    x = std::strtod(text.c_str(), nullptr);
  }
  CheckOne(x);
  CheckOne(std::nextafter(x, 0.0));
  CheckOne(std::nextafter(x, x < 0 ? -INFINITY : INFINITY));
  return 0;
}
