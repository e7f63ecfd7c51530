#include "complex/zero_divisor.hpp"

namespace tmstack {

void ZeroDivisorReport::Send() const { Sink->ZeroDivisor(Point); }

}  // namespace tmstack
