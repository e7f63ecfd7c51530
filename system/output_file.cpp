#include "system/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "runtime/run_time_error.hpp"
#include "system/open_flags.hpp"
#include "system/os_error.hpp"
#include "system/same_file.hpp"

namespace tmstack {

void PrepareOutputFiles() {
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

void OutputFile::Create(std::string_view name, const char* protected_path, Place at) {
  // A name with a NUL byte cannot be a file name; the system would see only
  // the part before it.
  if (name.find('\0') != std::string_view::npos) Fail(ERROR_PATH_NOT_FOUND, at);
  const std::string path(name);

  // Open without truncating: the file is only emptied once it is known not to
  // be the protected input file.
  ResetSystemError();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | OPEN_BINARY | OPEN_CLOSE_ON_EXEC, 0666);
  if (fd < 0) Fail(FailedOpenError(FileAction::Create), at);

  // Any later failure closes the file again before it is reported.
  const auto fail = [fd, at](int number) {
    ::close(fd);
    Fail(number, at);
  };
  struct stat created {};
  if (::fstat(fd, &created) != 0) fail(DosErrorNumber(errno, FileAction::Create));
  if (IsSameFile(fd, protected_path)) fail(ERROR_ACCESS_DENIED);
  // Devices (a terminal, /dev/null, /dev/full) cannot and need not be emptied.
  if (S_ISREG(created.st_mode) && ::ftruncate(fd, 0) != 0)
    fail(DosErrorNumber(errno, FileAction::Create));
  fd_ = fd;
  failed_ = false;
  committed_ = 0;
  used_ = 0;
}

void OutputFile::WriteLines(std::string_view lines, Place at) {
  assert(lines.size() <= BUFFER_SIZE);
  if (lines.size() > BUFFER_SIZE - used_ && !Flush()) Fail(ERROR_DISK_WRITE, at);
  std::memcpy(buffer_ + used_, lines.data(), lines.size());
  used_ += lines.size();
}

bool OutputFile::Flush() noexcept {
  if (fd_ < 0 || failed_) return false;
  std::size_t done = 0;
  while (done < used_) {
    const auto n = ::write(fd_, buffer_ + done, static_cast<unsigned>(used_ - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      // Part of the buffer may have reached the file: cut the file back to
      // its last complete line so no line is ever left half written.
      std::size_t keep = done;
      while (keep > 0 && buffer_[keep - 1] != '\n') --keep;
      if (keep != done) {
        struct stat info {};
        if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode))
          (void)::ftruncate(fd_, static_cast<off_t>(committed_ + static_cast<long long>(keep)));
      }
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  committed_ += static_cast<long long>(used_);
  used_ = 0;
  return true;
}

void OutputFile::Close(Place at) {
  const bool flushed = Flush();
  const int fd = fd_;
  fd_ = -1;
  const bool closed = fd >= 0 && ::close(fd) == 0;
  if (!flushed || !closed) Fail(ERROR_DISK_WRITE, at);
}

void OutputFile::KeepCompleteLines() noexcept {
  if (fd_ < 0) return;
  (void)Flush();
  ::close(fd_);
  fd_ = -1;
}

}  // namespace tmstack
