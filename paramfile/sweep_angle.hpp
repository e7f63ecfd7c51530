#pragma once
// The sweep's angle i: i * step + start, each operation checked (an
// overflow is error 205 at the sweep's angle place). The program, its
// threads and the Python module form every angle with it.
//   SweepAngle(40, 0.1, 3) is 3 * 0.1 + 40, rounded to double at each step

#include <cstdint>

#include <tmstack/numeric/checked_real.hpp>
#include <tmstack/numeric/places.hpp>
#include <tmstack/numeric/real.hpp>

namespace tmstack {

inline Real SweepAngle(Real start, Real step, std::int32_t i) {
  return Add(Mul(static_cast<Real>(i), step, SWEEP_ANGLE_PLACE), start, SWEEP_ANGLE_PLACE);
}

}  // namespace tmstack
