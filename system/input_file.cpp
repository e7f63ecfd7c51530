#include "system/input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/run_time_error.hpp"
#include "system/open_flags.hpp"
#include "system/os_error.hpp"

namespace tmstack {

InputFile::~InputFile() { Close(); }

void InputFile::Open(const char* path, Place at) {
  Close();
  ResetSystemError();
  const int fd = ::open(path, O_RDONLY | OPEN_BINARY | OPEN_CLOSE_ON_EXEC);
  if (fd < 0) Fail(FailedOpenError(FileAction::OpenForReading), at);
  fd_ = fd;
  // A folder opens for reading on some systems; it is still not a file.
  struct stat info {};
  if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
    Close();
    Fail(ERROR_ACCESS_DENIED, at);
  }
}

std::size_t InputFile::Read(char* buffer, std::size_t capacity, Place at) {
  for (;;) {
    const auto n = ::read(fd_, buffer, static_cast<unsigned>(capacity));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) Fail(ERROR_DISK_READ, at);
  }
}

void InputFile::Close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace tmstack
