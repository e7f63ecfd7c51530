#pragma once
// The edge of the program: the one place where a fatal error becomes its
// console line and exit status.

namespace tmstack {

// Runs the program in the working directory and returns the exit status:
// 0 after a complete run, the error number after a fatal error, 255 after a
// keyboard break; after SIGTERM or SIGHUP it keeps the complete lines and
// ends the process by that signal. Command-line arguments are ignored; their number only
// decides a warning on standard error.
int RunProgram(int argument_count = 0) noexcept;

}  // namespace tmstack
