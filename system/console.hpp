#pragma once
// Console output: text on standard output, put out at the end of each call
// (nothing is held back), so a progress word is visible while the sweep runs.
//
// A failed write, a closed pipe included, is fatal error 101 at the caller's
// place. Each call first honours a pending stop request, and so does a write
// that a stop signal interrupts (a pipe that nobody reads).

#include <string_view>

#include <tmstack/numeric/place.hpp>

namespace tmstack {

#ifdef _WIN32
inline constexpr std::string_view CONSOLE_LINE_END = "\r\n";
#else
inline constexpr std::string_view CONSOLE_LINE_END = "\n";
#endif

// Makes a closed console pipe an ordinary write error instead of a signal
// that kills the process. Call once at start-up.
void PrepareConsole();

void ConsoleWrite(std::string_view text, Place at);
void ConsoleWriteLine(std::string_view text, Place at);

// The number of lines ConsoleWriteLine has written (one thread writes the
// console), for messages that should not scroll away unseen.
int ConsoleLineCount() noexcept;

// For the error line on the way out: writes what it can, never throws.
void ConsoleWriteLineNoThrow(std::string_view text) noexcept;

// Writes text and CONSOLE_LINE_END to the descriptor fd, in one write where
// they fit; a write interrupted by a signal is resumed unless a stop was
// requested. False on the first failure. Standard error writes through it too.
bool WriteLineTo(int fd, std::string_view text) noexcept;

}  // namespace tmstack
