#pragma once
// Standard error: messages for people, one line per call, put out at once.
// They are help, not part of the run's outcome, so a failed write is ignored
// and never changes the console, the files or the exit status.
//   StandardErrorWriteLine("tmstack: warning: ...");

#include <cstddef>
#include <string_view>

namespace tmstack {

// Line ends as on the console; call once at start-up.
void PrepareStandardError();

void StandardErrorWriteLine(std::string_view text) noexcept;

// Whether standard error goes into the regular file at path ("2> out.txt"),
// so that messages would be written into that file.
bool StandardErrorIsFile(std::string_view path) noexcept;

// The working directory's path into out, without a terminating NUL; returns
// its length, 0 when it is unknown or longer than capacity.
std::size_t WorkingDirectory(char* out, std::size_t capacity) noexcept;

}  // namespace tmstack
