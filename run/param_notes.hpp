#pragma once
// ParamFileNotes: what the reader saw of the parameter file, kept for the
// messages to people on standard error: the line and text of each value's
// token, where the file ended, and what line 1 holds besides visible text.
// The reader fills it; it changes nothing the program computes or prints.
//
// Values are numbered in file order: 0 the base name, 1 N, 2 the wavelength,
// 3 the first angle, 4 the end angle, 5 the angle step, then n, k and (for
// interior layers) d of each medium.

#include <cstddef>
#include <string_view>

namespace tmstack {

// One token as written: its line (from 1) and its first bytes.
struct TokenNote {
  static constexpr std::size_t KEPT = 40;
  int Line = 0;  // 0: the file ended before this value
  std::size_t Length = 0;
  bool Cut = false;  // longer than KEPT bytes
  char Text[KEPT] = {};

  std::string_view View() const { return {Text, Length}; }
  void Start(int line) {
    Line = line;
    Length = 0;
    Cut = false;
  }
  void Add(char ch) {
    if (Length < KEPT) {
      Text[Length++] = ch;
    } else {
      Cut = true;
    }
  }
};

struct ParamFileNotes {
  static constexpr int LAYER_COUNT = 1;
  static constexpr int WAVELENGTH = 2;
  static constexpr int ANGLE_START = 3;
  static constexpr int ANGLE_END = 4;
  static constexpr int ANGLE_STEP = 5;
  static constexpr int HEADER_VALUES = 6;

  int Value = -1;                   // the value being (or last) read
  TokenNote Last;                   // its token
  TokenNote Header[HEADER_VALUES];  // N ... the angle step, for errors after the reading
  TokenNote FirstIndex;             // n of medium 1, for an overflow at the first angle
  int MissingFrom = -1;             // the first value the file ended before, or -1
  int LastLine = 0;                 // the line of the last token read (1: the name)

  // Line 1, the base name.
  bool NameHasByteOrderMark = false;
  bool NameHasTrailingBlank = false;
  bool NameHasControlCharacter = false;  // a byte below 32 other than a tab, or DEL
  bool NameEndsInTxt = false;            // ".txt" in any case
};

}  // namespace tmstack
