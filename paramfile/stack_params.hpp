#pragma once
// StackParams: what the parameter file gives (the base name, the sweep and
// the stack) plus the derived point count and results-file name. Filled once
// when the parameter file is read, read-only afterwards.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <tmstack/numeric/real.hpp>
#include <tmstack/optics/stack.hpp>

namespace tmstack {

// Longest base name and results-file name. (The plain name NAME_MAX is a
// system macro.)
inline constexpr std::size_t NAME_MAX_LENGTH = 64;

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
  ShortName BaseName;           // line 1 of the parameter file
  ShortName ResultsName;        // BaseName followed by ".txt", cut to NAME_MAX_LENGTH
  Real AngleStart = 0;          // degrees
  Real AngleEnd = 0;            // degrees
  Real AngleStep = 0;           // degrees
  std::int32_t PointCount = 0;  // round((AngleEnd - AngleStart) / AngleStep)
  tmstack::Stack Stack;
};

}  // namespace tmstack
