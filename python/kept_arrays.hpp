#pragma once
// Result arrays in memory kept from the results before them.
//
// A long sweep's results are megabytes written once. Fresh from the system
// (as the allocator gives and takes back such sizes) every page of them
// costs a fault and a zeroing on the first write, which took longer than the
// evaluation itself on many threads; memory of earlier results that were
// freed has its pages already. So an array of KEPT_MIN_BYTES or more is
// made in such memory where there is some of a fitting size (at most twice
// its own), and its memory is kept when the array is freed, up to
// KEPT_MAX_BYTES of freed memory in all (the oldest is given back first).
//
//   auto R = KeptArray<py::array_t<double>>({rows, columns});

#include <pybind11/numpy.h>

#include <cstddef>
#include <vector>

namespace tmstack::python {

inline constexpr std::size_t KEPT_MIN_BYTES = std::size_t{64} << 10;
inline constexpr std::size_t KEPT_MAX_BYTES = std::size_t{64} << 20;

// The memory of a kept array's bytes, or null when there is none (then an
// ordinary array is made); its owner, which gives it back when freed.
struct KeptMemory {
  void* Data;
  pybind11::object Owner;
};
KeptMemory TakeKeptMemory(std::size_t bytes);

// A C-ordered array (a pybind11::array_t) of `shape`; uninitialised.
template <class Array>
Array KeptArray(const std::vector<pybind11::ssize_t>& shape) {
  using T = typename Array::value_type;
  std::size_t count = 1;
  for (const pybind11::ssize_t extent : shape) count *= static_cast<std::size_t>(extent);
  if (count * sizeof(T) < KEPT_MIN_BYTES) return Array(shape);
  KeptMemory memory = TakeKeptMemory(count * sizeof(T));
  if (memory.Data == nullptr) return Array(shape);
  return Array(shape, static_cast<T*>(memory.Data), memory.Owner);
}

}  // namespace tmstack::python
