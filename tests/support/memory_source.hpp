#pragma once
// The parameter file's bytes from memory, for tests, fuzzers and benchmarks:
// handed out at most `piece` at a time, so that tokens and line ends can
// straddle the reader's buffer refills.
//   MemorySource source("spr\r\n3\r\n...", 3);  ParseStackParams(source, params);
// The bytes are not copied: they must outlive the source.

#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>

#include <tmstack/paramfile/param_file.hpp>

namespace tmstack::testing_support {

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes,
                        std::size_t piece = std::numeric_limits<std::size_t>::max())
      : rest_(bytes), piece_(piece) {}
  std::size_t Read(char* buffer, std::size_t capacity) override {
    std::size_t n = rest_.size() < capacity ? rest_.size() : capacity;
    if (n > piece_) n = piece_;
    if (n > 0) std::memcpy(buffer, rest_.data(), n);
    rest_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view rest_;
  std::size_t piece_;
};

}  // namespace tmstack::testing_support
