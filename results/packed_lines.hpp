#pragma once
// Lines of the results file kept two characters to a byte while they wait
// for the writer, so that twice as many fit in the memory set aside for
// them. A results line holds only digits, ".", "-", blanks and the line end
// "\r\n": fifteen characters, four bits each.
//
//   PackLines("  0.1563\r\n", packed)    -> true, 5 bytes
//   PackLines("inf", packed)             -> false: 'i' has no code
//   UnpackLines(packed, 10, text)        -> "  0.1563\r\n"

#include <cstddef>
#include <string_view>

namespace tmstack {

// The bytes that hold `length` packed characters.
constexpr std::size_t PackedSize(std::size_t length) { return (length + 1) / 2; }

// Packs text into PackedSize(text.size()) bytes of packed; false if a
// character has no code (packed is then unspecified).
bool PackLines(std::string_view text, unsigned char* packed);

// Writes the `length` characters held by packed to text.
void UnpackLines(const unsigned char* packed, std::size_t length, char* text);

}  // namespace tmstack
