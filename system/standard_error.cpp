#include "system/standard_error.hpp"

#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <direct.h>  // _getcwd
#include <io.h>      // _setmode
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "system/console.hpp"
#include "system/stop_request.hpp"

namespace tmstack {
namespace {

constexpr int STDERR = 2;

void WriteAll(std::string_view text) noexcept {
  while (!text.empty()) {
    const auto n = ::write(STDERR, text.data(), static_cast<unsigned>(text.size()));
    // A stop request ends a wait on a pipe nobody reads: the help is given up.
    if (n < 0 && errno == EINTR && !StopRequested()) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void PrepareStandardError() {
#ifdef _WIN32
  _setmode(STDERR, _O_BINARY);
#endif
}

void StandardErrorWriteLine(std::string_view text) noexcept {
  // One write for the line where it fits, so lines of concurrent writers
  // do not interleave.
  char line[1024];
  if (text.size() + CONSOLE_LINE_END.size() <= sizeof line) {
    std::memcpy(line, text.data(), text.size());
    std::memcpy(line + text.size(), CONSOLE_LINE_END.data(), CONSOLE_LINE_END.size());
    WriteAll({line, text.size() + CONSOLE_LINE_END.size()});
    return;
  }
  WriteAll(text);
  WriteAll(CONSOLE_LINE_END);
}

std::size_t WorkingDirectory(char* out, std::size_t capacity) noexcept {
  char path[4096];
#ifdef _WIN32
  if (_getcwd(path, sizeof path) == nullptr) return 0;
#else
  if (::getcwd(path, sizeof path) == nullptr) return 0;
#endif
  const std::size_t length = std::strlen(path);
  if (length > capacity) return 0;
  std::copy_n(path, length, out);
  return length;
}

}  // namespace tmstack
