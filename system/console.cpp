#include "system/console.hpp"

#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>  // _setmode
#endif

#include <cerrno>
#include <csignal>
#include <cstring>

#include "runtime/run_time_error.hpp"
#include "system/keyboard_break.hpp"

namespace tmstack {
namespace {

constexpr int STDOUT = 1;

// Writes all of text; false on the first failure.
bool WriteAll(std::string_view text) noexcept {
  while (!text.empty()) {
    const auto n = ::write(STDOUT, text.data(), static_cast<unsigned>(text.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void PrepareConsole() {
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef _WIN32
  // Line ends are written as CONSOLE_LINE_END; no translation on top.
  _setmode(STDOUT, _O_BINARY);
#endif
}

void ConsoleWrite(std::string_view text, Place at) {
  CheckKeyboardBreak();
  if (!WriteAll(text)) Fail(ERROR_DISK_WRITE, at);
}

void ConsoleWriteLine(std::string_view text, Place at) {
  CheckKeyboardBreak();
  // One write for text and line end keeps the line whole on a shared terminal.
  char line[256];
  if (text.size() + CONSOLE_LINE_END.size() <= sizeof line) {
    std::memcpy(line, text.data(), text.size());
    std::memcpy(line + text.size(), CONSOLE_LINE_END.data(), CONSOLE_LINE_END.size());
    if (!WriteAll({line, text.size() + CONSOLE_LINE_END.size()})) Fail(ERROR_DISK_WRITE, at);
    return;
  }
  if (!WriteAll(text) || !WriteAll(CONSOLE_LINE_END)) Fail(ERROR_DISK_WRITE, at);
}

void ConsoleWriteLineNoThrow(std::string_view text) noexcept {
  if (WriteAll(text)) WriteAll(CONSOLE_LINE_END);
}

}  // namespace tmstack
