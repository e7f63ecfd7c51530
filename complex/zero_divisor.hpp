#pragma once
// Where a complex division by zero is reported. The division itself only
// leaves its result variable as it was and goes on; what the report means
// (a console line, a count, a warning) is the caller's:
//
//   struct Counter final : ZeroDivisorSink {
//     int count = 0;
//     void ZeroDivisor(std::int32_t) override { ++count; }
//   };
//
// A sink may throw; the computation then stops where it is.

#include <cstdint>

namespace tmstack {

class ZeroDivisorSink {
 public:
  // point: the caller's number of what is being evaluated; the stack
  // evaluator passes the number of the sweep point.
  virtual void ZeroDivisor(std::int32_t point) = 0;

 protected:
  ~ZeroDivisorSink() = default;
};

// A sink and the point to report: what a division needs to report.
struct ZeroDivisorReport {
  ZeroDivisorSink* Sink;
  std::int32_t Point = 0;
};

// Kept out of line, and the report passed as a value: it is off the hot
// path of every division, which must not keep a copy of it in memory.
void Send(ZeroDivisorReport report);

}  // namespace tmstack
