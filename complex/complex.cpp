#include <tmstack/complex/zero_divisor.hpp>

namespace tmstack {

void Send(ZeroDivisorReport report) { report.Sink->ZeroDivisor(report.Point); }

}  // namespace tmstack
