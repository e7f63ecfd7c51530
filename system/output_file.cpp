#include <tmstack/system/output_file.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <string>

#include <tmstack/numeric/run_time_error.hpp>
#include <tmstack/oserror/open_flags.hpp>
#include <tmstack/oserror/os_error.hpp>
#include <tmstack/system/file_lock.hpp>
#include <tmstack/system/same_file.hpp>
#include <tmstack/system/stop_request.hpp>

namespace tmstack {
namespace {

// A pipe or FIFO takes a write of at most this many bytes in one piece.
#ifdef PIPE_BUF
constexpr std::size_t PIPE_PIECE = PIPE_BUF;
#else
constexpr std::size_t PIPE_PIECE = 512;
#endif

constexpr int STANDARD_OUTPUT = 1;
constexpr int STANDARD_ERROR = 2;

long long PageSize() noexcept {
#ifdef _SC_PAGESIZE
  static const long size = ::sysconf(_SC_PAGESIZE);
  return size > 0 ? size : 4096;
#else
  return 4096;
#endif
}

// The last line end in [from, to) of text, or nullptr.
const char* LastLineEnd(const char* from, const char* to) noexcept {
  while (to > from && to[-1] != '\n') --to;
  return to > from ? to - 1 : nullptr;
}

void MakeNonBlocking(int fd) noexcept {
#if defined(F_GETFL) && defined(O_NONBLOCK)
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
#else
  (void)fd;
#endif
}

}  // namespace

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
  refused_ = Refusal::None;
  if (name.find('\0') != std::string_view::npos) Fail(ERROR_PATH_NOT_FOUND, at);
  const std::string path(name);

  // Open without truncating: the file is only emptied once it is known not to
  // be the protected input file, and to be this run's alone.
  int fd = -1;
  for (;;) {
    ResetSystemError();
    // Blocks while a FIFO has no reader; a stop signal ends the wait.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | OPEN_BINARY | OPEN_CLOSE_ON_EXEC, 0666);
    if (fd >= 0) break;
    if (errno != EINTR) Fail(FailedOpenError(FileAction::Create), at);
    HonourStopRequest();
  }

  // Any later failure closes the file again before it is reported.
  const auto fail = [fd, at](int number) {
    ::close(fd);
    Fail(number, at);
  };
  const auto refuse = [this, &fail](Refusal why) {
    refused_ = why;
    fail(ERROR_ACCESS_DENIED);
  };
  struct stat created {};
  if (::fstat(fd, &created) != 0) fail(DosErrorNumber(errno, FileAction::Create));
  if (IsSameFile(fd, protected_path)) fail(ERROR_ACCESS_DENIED);
  // Devices (a terminal, /dev/null, /dev/full) and FIFOs are shared by
  // nature; they cannot and need not be locked or emptied.
  const bool regular = S_ISREG(created.st_mode);
  // Standard output and error write at offsets of their own: in this file
  // they would overwrite its lines, and its lines theirs. A file opened as
  // descriptor 1 or 2 is none of them: that stream was closed.
  if (regular && fd != STANDARD_ERROR && IsSameOpenFile(fd, STANDARD_ERROR))
    refuse(Refusal::StandardError);
  if (regular && fd != STANDARD_OUTPUT && IsSameOpenFile(fd, STANDARD_OUTPUT))
    refuse(Refusal::StandardOutput);
  if (regular && LockExclusively(fd) == FileLock::HeldByAnother) refuse(Refusal::HeldByAnother);
  // Only a file with content is emptied: a file system may take the emptying
  // as a file being replaced and write the whole new file out at its close
  // (ext4 does), which a new file need not wait for. The size is read under
  // the lock, so no other run can be writing it meanwhile.
  struct stat locked {};
  const bool has_content = regular && (::fstat(fd, &locked) != 0 || locked.st_size > 0);
  while (has_content && ::ftruncate(fd, 0) != 0) {
    if (errno != EINTR) fail(DosErrorNumber(errno, FileAction::Create));
    if (StopRequested()) {
      ::close(fd);
      HonourStopRequest();
    }
  }
  fd_ = fd;
  regular_ = regular;
  failed_ = false;
  committed_ = 0;
  used_ = 0;
}

void OutputFile::WriteLines(std::string_view lines, Place at) {
  assert(lines.size() <= BUFFER_SIZE);
  if (lines.size() > BUFFER_SIZE - used_ && !Flush()) {
    HonourStopRequest();  // a write a stop interrupted
    Fail(ERROR_DISK_WRITE, at);
  }
  std::memcpy(buffer_ + used_, lines.data(), lines.size());
  used_ += lines.size();
}

std::size_t OutputFile::NextWriteEnd(std::size_t done) const noexcept {
  const char* const begin = buffer_ + done;
  const char* const end = buffer_ + used_;
  if (!regular_) {
    // Whole lines in pieces a pipe takes at once: a stop between two writes
    // leaves the reader complete lines only.
    if (used_ - done <= PIPE_PIECE) return used_;
    const char* last = LastLineEnd(begin, begin + PIPE_PIECE);
    if (last == nullptr) last = static_cast<const char*>(std::memchr(begin, '\n', used_ - done));
    return last == nullptr ? used_ : static_cast<std::size_t>(last + 1 - buffer_);
  }
  // A process killed during a write (SIGKILL cannot be caught) has its write
  // cut short only where the write crosses into the next page of the file.
  // So the lines that lie within one page go in one write, and the one line
  // that crosses the page's end goes alone: the file can then only be left
  // with a partial line if the kill lands in the instant that line is copied.
  const long long page = PageSize();
  const long long position = committed_ + static_cast<long long>(done);
  const long long page_end = (position / page + 1) * page;
  if (position + static_cast<long long>(used_ - done) <= page_end) return used_;
  const char* const boundary = begin + (page_end - position);
  if (const char* last = LastLineEnd(begin, boundary))
    return static_cast<std::size_t>(last + 1 - buffer_);
  const char* crossing = static_cast<const char*>(
      std::memchr(boundary, '\n', static_cast<std::size_t>(end - boundary)));
  return crossing == nullptr ? used_ : static_cast<std::size_t>(crossing + 1 - buffer_);
}

bool OutputFile::Flush() noexcept {
  if (fd_ < 0 || failed_) return false;
  std::size_t done = 0;
  while (done < used_) {
    const std::size_t write_end = NextWriteEnd(done);
    const auto n = ::write(fd_, buffer_ + done, static_cast<unsigned>(write_end - done));
    // A regular file's write does not wait on anyone: finish it. A pipe's
    // may wait for ever: a stop ends it.
    if (n < 0 && errno == EINTR && (regular_ || !StopRequested())) continue;
    if (n <= 0) {
      failed_ = true;
      // Part of the buffer may have reached the file: cut the file back to
      // its last complete line so no line is ever left half written.
      std::size_t keep = done;
      while (keep > 0 && buffer_[keep - 1] != '\n') --keep;
      if (keep != done && regular_)
        (void)::ftruncate(fd_, static_cast<off_t>(committed_ + static_cast<long long>(keep)));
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
  if (!flushed || !closed) {
    HonourStopRequest();
    Fail(ERROR_DISK_WRITE, at);
  }
}

void OutputFile::KeepCompleteLines() noexcept {
  if (fd_ < 0) return;
  // After a stop nothing may hold up the way out: a pipe or FIFO whose reader
  // has stopped reading takes what fits at once, in whole pieces, and no more.
  if (!regular_ && StopRequested()) MakeNonBlocking(fd_);
  (void)Flush();
  ::close(fd_);
  fd_ = -1;
}

}  // namespace tmstack
