#pragma once
// ParamFileNotes: what the reader saw of the parameter file, kept for the
// messages to people on standard error: the line and text of each value's
// token, where the file ended, what line 1 holds besides visible text, and
// numbers the reading rules pass over (a second value on a line, lines after
// the last value).
// The reader fills it; it changes nothing the program computes or prints.
//
// Values are numbered in file order: 0 the base name, 1 N, 2 the wavelength,
// 3 the first angle, 4 the end angle, 5 the angle step, then n, k and (for
// interior layers) d of each medium.

#include <cstddef>
#include <string_view>

namespace tmstack {

inline constexpr const char* PARAMETER_FILE_NAME = "a.txt";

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
  static constexpr int FIRST_INDEX = HEADER_VALUES;  // n of medium 1
  // 6 + 2 N + (N - 2) for the ten media the reader accepts.
  static constexpr int MAX_VALUES = HEADER_VALUES + 3 * 10 - 2;

  // The file's name as messages show it: the program's a.txt, or the path a
  // library caller read (which it keeps alive).
  std::string_view FileName = PARAMETER_FILE_NAME;

  int Value = -1;                // the value being (or last) read
  TokenNote Last;                // its token
  TokenNote Values[MAX_VALUES];  // every value's token, Line 0 once the file has ended
  int MissingFrom = -1;          // the first value the file ended before, or -1
  int LastLine = 0;              // the line of the last token read (1: the name)

  // A number after a value on its line ("1.5 0"): the first such, its value
  // and the number of lines that hold one.
  TokenNote SecondNumber;
  int SecondNumberValue = -1;
  int SecondNumberLines = 0;

  // Lines starting with a number after the last value, among the bytes read
  // with it (the reader never reads on for them).
  int TrailingNumberLines = 0;
  int FirstTrailingLine = 0;
  int LastTrailingLine = 0;

  // The file starts with a UTF-16 byte-order mark ("Unicode" text).
  bool Utf16 = false;

  // Line 1, the base name.
  bool NameHasByteOrderMark = false;
  bool NameHasTrailingBlank = false;
  bool NameHasControlCharacter = false;  // a byte below 32 other than a tab, or DEL
  bool NameEndsInTxt = false;            // ".txt" in any case
};

}  // namespace tmstack
