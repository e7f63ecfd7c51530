#pragma once
// A zero-divisor sink that keeps the number of every reported point.

#include <cstdint>
#include <vector>

#include <tmstack/complex/zero_divisor.hpp>

namespace tmstack::testing_support {

struct ZeroDivisorLog final : ZeroDivisorSink {
  std::vector<std::int32_t> Points;
  void ZeroDivisor(std::int32_t point) override { Points.push_back(point); }
  ZeroDivisorReport Report(std::int32_t point = 0) { return {this, point}; }
};

}  // namespace tmstack::testing_support
