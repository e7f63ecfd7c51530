#include <tmstack/system/console.hpp>

#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>  // _setmode
#endif

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include <tmstack/numeric/run_time_error.hpp>
#include <tmstack/system/stop_request.hpp>

namespace tmstack {
namespace {

constexpr int STDOUT = 1;

// Writes all of text; false on the first failure, and when a stop request
// interrupts the write.
bool WriteAll(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    const auto n = ::write(fd, text.data(), static_cast<unsigned>(text.size()));
    if (n < 0) {
      if (errno == EINTR && !StopRequested()) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A write that failed because a stop interrupted it is the stop.
[[noreturn]] void WriteFailed(Place at) {
  HonourStopRequest();
  Fail(ERROR_DISK_WRITE, at);
}

int console_lines = 0;

}  // namespace

bool WriteLineTo(int fd, std::string_view text) noexcept {
  // One write for text and line end where they fit, so that the line stays
  // whole on a terminal that other writers share.
  char line[1024];
  if (text.size() + CONSOLE_LINE_END.size() <= sizeof line) {
    std::memcpy(line, text.data(), text.size());
    std::memcpy(line + text.size(), CONSOLE_LINE_END.data(), CONSOLE_LINE_END.size());
    return WriteAll(fd, {line, text.size() + CONSOLE_LINE_END.size()});
  }
  return WriteAll(fd, text) && WriteAll(fd, CONSOLE_LINE_END);
}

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
  HonourStopRequest();
  if (!WriteAll(STDOUT, text)) WriteFailed(at);
}

void ConsoleWriteLine(std::string_view text, Place at) {
  HonourStopRequest();
  if (!WriteLineTo(STDOUT, text)) WriteFailed(at);
  if (console_lines < INT_MAX) ++console_lines;
}

int ConsoleLineCount() noexcept { return console_lines; }

void ConsoleWriteLineNoThrow(std::string_view text) noexcept { (void)WriteLineTo(STDOUT, text); }

}  // namespace tmstack
