#pragma once
// Place: the fixed code of one failing operation, shown in the fatal-error
// line as four upper-case hex digits, a colon and four more ("0003:0004").
// The segment names the unit (README, "Errors"), the offset the operation.

#include <cstdint>

namespace tmstack {

struct Place {
  std::uint16_t Segment;
  std::uint16_t Offset;
  friend constexpr bool operator==(Place, Place) = default;
};

}  // namespace tmstack
