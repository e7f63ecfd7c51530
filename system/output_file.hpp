#pragma once
// OutputFile: a text file created (or replaced) and written line by line
// through one large buffer, so a sweep costs few system calls.
//
// The file only ever holds complete lines: the buffer takes whole lines, and
// when a write fails part-way the file is cut back to its last line end.
// Errors: Create reports the DOS numbers of os_error.hpp (3 when the folder
// does not exist or the name holds a NUL byte, 5 for a folder, a read-only
// file, the protected input file itself, a file another run has locked, or
// the file that standard output or standard error already goes into);
// Write and Close report 101. A stop request that interrupts a wait (a FIFO
// without a reader, a pipe nobody reads) is honoured instead.

#include <cstddef>
#include <string_view>

#include <tmstack/numeric/place.hpp>

namespace tmstack {

// Makes writing beyond the file-size limit (ulimit -f) a failed write, 101,
// like a full disk; by default the system would end the program with
// SIGXFSZ instead and leave a line cut in two. Call once at the start.
void PrepareOutputFiles();

class OutputFile {
 public:
  static constexpr std::size_t BUFFER_SIZE = std::size_t{64} * 1024;

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates the file `name`, replacing an existing one, unless it is the
  // same file as `protected_path` (however spelled), another process holds
  // its lock, or it is where standard output or standard error goes (their
  // writes would land among its lines); it then stays untouched. The file
  // stays locked until closed.
  void Create(std::string_view name, const char* protected_path, Place at);

  // After Create failed with 5: whether that was for a file it could have
  // written, and why. StandardError also when standard output goes there too.
  enum class Refusal { None, HeldByAnother, StandardOutput, StandardError };
  Refusal Refused() const noexcept { return refused_; }
  // Another process holds the file's lock (another run writing it).
  bool HeldByAnother() const noexcept { return refused_ == Refusal::HeldByAnother; }

  // Appends complete lines, each ending with '\n', at most BUFFER_SIZE bytes.
  void WriteLines(std::string_view lines, Place at);

  // Writes out what is buffered and closes the file.
  void Close(Place at);

  // On the way out after a fatal error or a break: writes out the buffered
  // lines if the file is still sound, then closes it. Never throws.
  void KeepCompleteLines() noexcept;

 private:
  bool Flush() noexcept;
  // Where the write of the buffer from `done` on should end (a line end).
  std::size_t NextWriteEnd(std::size_t done) const noexcept;

  int fd_ = -1;
  bool regular_ = false;  // a regular file, not a device, FIFO or pipe
  Refusal refused_ = Refusal::None;
  bool failed_ = false;
  long long committed_ = 0;  // bytes of complete lines already in the file
  std::size_t used_ = 0;
  char buffer_[BUFFER_SIZE];
};

}  // namespace tmstack
