#include <tmstack/numeric/checked_real.hpp>

namespace tmstack {

void FailNonFinite(Real value, Place at) {
  Fail(std::isnan(value) ? ERROR_INVALID_FLOATING_POINT_OPERATION : ERROR_FLOATING_POINT_OVERFLOW,
       at);
}

std::int32_t RoundToInt32(Real x, Place at) {
  const Real rounded = std::round(x);  // halves away from zero
  // Both bounds are exact doubles; compare before converting, since
  // converting an out-of-range double to an integer is undefined.
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
    Fail(ERROR_INVALID_FLOATING_POINT_OPERATION, at);
  return static_cast<std::int32_t>(rounded);
}

}  // namespace tmstack
