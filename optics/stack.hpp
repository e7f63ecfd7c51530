#pragma once
// Stack: the planar stack of media that the optics evaluates, as the
// parameter file describes it. Medium 1 is the incident medium and medium
// MediaCount the exit medium, both semi-infinite; media 2 ... MediaCount - 1
// are the interior layers.
//
//   Stack glass_silver_air{3, 0.63};  Index[1] = {1.5, 0}, Index[2] = {0.2, 3.4},
//   Thickness[2] = 0.05, Index[3] = {1, 0}: 50 nm of silver on a prism at 630 nm
//
// The evaluator (stack_evaluator.hpp) rejects a MediaCount outside
// 1 ... MAX_LAYERS with error 201.

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include <tmstack/complex/complex.hpp>
#include <tmstack/numeric/places.hpp>
#include <tmstack/numeric/real.hpp>
#include <tmstack/numeric/run_time_error.hpp>

namespace tmstack {

// Capacity of every per-medium array.
inline constexpr int MAX_LAYERS = 10;

// A per-medium array, indexed 1 ... MAX_LAYERS like the media themselves.
template <class T>
struct PerMedium {
  std::array<T, MAX_LAYERS> Items{};

  // Always inlined: the AVX2 lanes (the region in lane_evaluation.cpp) use
  // them too, over their own types, and must not define a copy built for
  // the instruction set outside the region, in any build.
  [[gnu::always_inline]] T& operator[](int j) {
    assert(j >= 1 && j <= MAX_LAYERS);
    return Items[static_cast<std::size_t>(j - 1)];
  }
  [[gnu::always_inline]] const T& operator[](int j) const {
    assert(j >= 1 && j <= MAX_LAYERS);
    return Items[static_cast<std::size_t>(j - 1)];
  }
};

struct Stack {
  std::int32_t MediaCount = 0;  // N, 1 ... MAX_LAYERS
  Real Wavelength = 0;          // lambda, in the unit of the thicknesses
  PerMedium<Real> Thickness;    // d_j; media 1 and N are semi-infinite, only 2 ... N-1 count
  PerMedium<Complex> Index;     // N_j = n_j + i k_j, k >= 0 for an absorbing medium
};

// stack itself, when its media fit the per-medium arrays; otherwise error 201
// at STACK_LAYER_COUNT_PLACE. Every evaluator takes its stack through it.
inline const Stack& CheckedStack(const Stack& stack) {
  if (stack.MediaCount < 1 || stack.MediaCount > MAX_LAYERS)
    Fail(ERROR_RANGE_CHECK, STACK_LAYER_COUNT_PLACE);
  return stack;
}

}  // namespace tmstack
