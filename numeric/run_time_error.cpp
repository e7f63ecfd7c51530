#include <tmstack/numeric/run_time_error.hpp>

#include <cstdio>

namespace tmstack {

void Fail(int number, Place at) { throw RunTimeError{number, at}; }

std::size_t FormatErrorLine(const RunTimeError& error, char (&out)[ERROR_LINE_CAPACITY]) {
  // Numbers above 999 cannot occur on the systems we build for, but a wider
  // number must still not overrun the buffer: snprintf cuts it.
  const int n = std::snprintf(out, sizeof out, "Runtime error %03d at %04X:%04X.", error.Number,
                              static_cast<unsigned>(error.At.Segment),
                              static_cast<unsigned>(error.At.Offset));
  if (n < 0) return 0;
  return static_cast<std::size_t>(n) < sizeof out ? static_cast<std::size_t>(n) : sizeof out - 1;
}

}  // namespace tmstack
