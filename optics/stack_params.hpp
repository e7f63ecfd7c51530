#pragma once
// StackParams: the stack and sweep as the parameter file gives them, plus the
// derived point count and results-file name. Filled once when the parameter
// file is read, read-only afterwards.
//
// It lives here, below the run, because the optics reads it too.

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "complex/complex.hpp"
#include "runtime/real.hpp"

namespace tmstack {

// Capacity of every per-medium array: medium 1 is the incident medium,
// medium LayerCount the exit medium.
inline constexpr int MAX_LAYERS = 10;

// Longest base name and results-file name. (The plain name NAME_MAX is a
// system macro.)
inline constexpr std::size_t NAME_MAX_LENGTH = 64;

// A per-medium array, indexed 1 ... MAX_LAYERS like the media themselves.
template <class T>
struct PerMedium {
  std::array<T, MAX_LAYERS> Items{};

  T& operator[](int j) {
    assert(j >= 1 && j <= MAX_LAYERS);
    return Items[static_cast<std::size_t>(j - 1)];
  }
  const T& operator[](int j) const {
    assert(j >= 1 && j <= MAX_LAYERS);
    return Items[static_cast<std::size_t>(j - 1)];
  }
};

// A string of at most NAME_MAX_LENGTH bytes, held in place. Any byte may
// occur, blanks and NUL included.
struct ShortName {
  std::array<char, NAME_MAX_LENGTH> Chars{};
  std::size_t Length = 0;

  std::string_view View() const { return {Chars.data(), Length}; }
  // Appends what fits and drops the rest.
  void Append(std::string_view text) {
    for (char ch : text) {
      if (Length == NAME_MAX_LENGTH) return;
      Chars[Length++] = ch;
    }
  }
};

struct StackParams {
  ShortName BaseName;           // after reading: the results-file name
  std::int32_t LayerCount = 0;  // N, 1 ... MAX_LAYERS once read
  Real Wavelength = 0;          // in the unit of the thicknesses
  Real AngleStart = 0;          // degrees
  Real AngleEnd = 0;            // degrees
  Real AngleStep = 0;           // degrees
  PerMedium<Real> Thickness;    // d_j; 0 for media 1 and N
  PerMedium<Complex> Index;     // n_j + i k_j
  std::int32_t PointCount = 0;  // round((AngleEnd - AngleStart) / AngleStep)
};

}  // namespace tmstack
