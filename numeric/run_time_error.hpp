#pragma once
// RunTimeError: the one error type of the program.
//
// Code below the program's entry never prints an error or exits: it throws a
// RunTimeError carrying the error number and the place of the failing
// operation. The entry (run/program.cpp) turns it into the line
//   Runtime error 205 at 0003:0007.
// and the exit status 205.

#include <cstddef>
#include <string_view>

#include <tmstack/numeric/place.hpp>

namespace tmstack {

// Error numbers the program reports besides the operating system's own.
enum ErrorNumber : int {
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_TOO_MANY_OPEN_FILES = 4,
  ERROR_ACCESS_DENIED = 5,
  ERROR_DISK_READ = 100,
  ERROR_DISK_WRITE = 101,
  ERROR_INVALID_NUMERIC_FORMAT = 106,
  ERROR_DIVISION_BY_ZERO = 200,
  ERROR_RANGE_CHECK = 201,
  ERROR_HEAP_OVERFLOW = 203,
  ERROR_FLOATING_POINT_OVERFLOW = 205,
  ERROR_INVALID_FLOATING_POINT_OPERATION = 207,
};

inline constexpr int KEYBOARD_BREAK_STATUS = 255;

struct RunTimeError {
  int Number;
  Place At;
};

// Throws RunTimeError{number, at}. Kept out of line so that the checks on the
// hot path stay small.
[[noreturn]] void Fail(int number, Place at);

// The console line of an error, "Runtime error NNN at XXXX:YYYY.", without the
// line end. Returns the number of characters written to out.
inline constexpr std::size_t ERROR_LINE_CAPACITY = 40;
std::size_t FormatErrorLine(const RunTimeError& error, char (&out)[ERROR_LINE_CAPACITY]);

}  // namespace tmstack
