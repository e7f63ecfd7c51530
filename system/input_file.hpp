#pragma once
// InputFile: a file read from the start in chunks, so that a file of any size
// is streamed and never held.
//
// Open fails with the DOS numbers of os_error.hpp (2 when the file is absent,
// 5 when the name is a folder); a failed read is error 100. Open and Read
// honour a stop request, also while they wait (a FIFO without a writer).

#include <cstddef>

#include <tmstack/numeric/place.hpp>

namespace tmstack {

// Whether path names an existing file that is not a folder; for messages
// only (another process can change it at any moment).
bool IsFile(const char* path) noexcept;

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  void Open(const char* path, Place at);

  // Reads up to capacity bytes into buffer; 0 at the end of the file.
  std::size_t Read(char* buffer, std::size_t capacity, Place at);

  void Close() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace tmstack
