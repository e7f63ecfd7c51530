#include "run/packed_lines.hpp"

namespace tmstack {
namespace {

// Code k is ALPHABET[k]; 15 is unused.
constexpr char ALPHABET[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                               '8', '9', '\n', ' ', '\r', '-', '.', '\0'};

// The code of c is its low four bits, which are those of the ASCII digits
// and already distinct for "\n", "-" and "."; only the blank (low bits of
// '0') and '\r' (those of '-') move to free codes. A character outside the
// alphabet gets a code that does not decode to it.
constexpr unsigned Code(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u & 15u) ^ (u == ' ' ? 11u : 0u) ^ (u == '\r' ? 1u : 0u);
}

}  // namespace

bool PackLines(std::string_view text, unsigned char* packed) {
  bool known = true;
  const std::size_t pairs = text.size() / 2;
  for (std::size_t i = 0; i < pairs; ++i) {
    const unsigned low = Code(text[2 * i]);
    const unsigned high = Code(text[2 * i + 1]);
    known = known && ALPHABET[low] == text[2 * i] && ALPHABET[high] == text[2 * i + 1];
    packed[i] = static_cast<unsigned char>(low | high << 4);
  }
  if (text.size() % 2 != 0) {
    const unsigned last = Code(text.back());
    known = known && ALPHABET[last] == text.back();
    packed[pairs] = static_cast<unsigned char>(last);
  }
  return known;
}

void UnpackLines(const unsigned char* packed, std::size_t length, char* text) {
  const std::size_t pairs = length / 2;
  for (std::size_t i = 0; i < pairs; ++i) {
    text[2 * i] = ALPHABET[packed[i] & 15u];
    text[2 * i + 1] = ALPHABET[packed[i] >> 4];
  }
  if (length % 2 != 0) text[length - 1] = ALPHABET[packed[pairs] & 15u];
}

}  // namespace tmstack
