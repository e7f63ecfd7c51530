#pragma once
// The edge of the program: the one place where a fatal error becomes its
// console line and exit status.

namespace tmstack {

// Runs the program in the working directory and returns the exit status:
// 0 after a complete run, the error number after a fatal error, 255 after a
// keyboard break. After SIGTERM or SIGHUP it keeps the complete lines and ends
// the process by that signal.
int RunProgram() noexcept;

}  // namespace tmstack
