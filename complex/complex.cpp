#include "complex/complex.hpp"

#include "runtime/console.hpp"

namespace tmstack {

void ReportZeroDivisor() { ConsoleWriteLine("YOU CANNOT DIVIDE BY ZERO", ZERO_DIVISOR_LINE_PLACE); }

}  // namespace tmstack
