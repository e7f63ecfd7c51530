#include <tmstack/system/input_file.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <tmstack/numeric/run_time_error.hpp>
#include <tmstack/oserror/open_flags.hpp>
#include <tmstack/oserror/os_error.hpp>
#include <tmstack/system/stop_request.hpp>

namespace tmstack {

bool IsFile(const char* path) noexcept {
  struct stat info {};
  return ::stat(path, &info) == 0 && !S_ISDIR(info.st_mode);
}

InputFile::~InputFile() { Close(); }

void InputFile::Open(const char* path, Place at) {
  Close();
  for (;;) {
    ResetSystemError();
    // Blocks while a FIFO has no writer; a stop signal ends the wait.
    const int fd = ::open(path, O_RDONLY | OPEN_BINARY | OPEN_CLOSE_ON_EXEC);
    if (fd >= 0) {
      fd_ = fd;
      break;
    }
    if (errno != EINTR) Fail(FailedOpenError(FileAction::OpenForReading), at);
    HonourStopRequest();
  }
  // A folder opens for reading on some systems; it is still not a file.
  struct stat info {};
  if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
    Close();
    Fail(ERROR_ACCESS_DENIED, at);
  }
}

std::size_t InputFile::Read(char* buffer, std::size_t capacity, Place at) {
  // Checked at every read, so that a file without end (/dev/zero) still stops.
  HonourStopRequest();
  for (;;) {
    const auto n = ::read(fd_, buffer, static_cast<unsigned>(capacity));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) Fail(ERROR_DISK_READ, at);
    HonourStopRequest();
  }
}

void InputFile::Close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace tmstack
