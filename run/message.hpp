#pragma once
// Message: one line of help for standard error, put together in place, so
// that the way out after an error needs no memory; what does not fit is
// dropped.
//   Message m;  m << "tmstack: a.txt, line " << 3 << ": ";  m.Visible(token);

#include <charconv>
#include <cstddef>
#include <string_view>

namespace tmstack {

class Message {
 public:
  Message& operator<<(std::string_view text) {
    for (char ch : text) Put(ch);
    return *this;
  }
  Message& operator<<(long long number) {
    char digits[24];
    auto* const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    return *this << std::string_view(digits, static_cast<std::size_t>(end - digits));
  }
  Message& operator<<(int number) { return *this << static_cast<long long>(number); }
  // Text from the file: control bytes shown as \xNN, so they can be seen.
  Message& Visible(std::string_view text) {
    for (char ch : text) {
      const auto byte = static_cast<unsigned char>(ch);
      if (byte < 0x20 || byte == 0x7F) {
        constexpr char HEX[] = "0123456789ABCDEF";
        Put('\\');
        Put('x');
        Put(HEX[byte >> 4]);
        Put(HEX[byte & 0xF]);
      } else {
        Put(ch);
      }
    }
    return *this;
  }
  std::string_view View() const { return {text_, length_}; }

 private:
  void Put(char ch) {
    if (length_ < sizeof text_) text_[length_++] = ch;
  }
  char text_[1500];
  std::size_t length_ = 0;
};

}  // namespace tmstack
