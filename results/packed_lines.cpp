#include <tmstack/results/packed_lines.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tmstack {
namespace {

// A character's code is its low four bits: those of the ASCII digits are
// their values, and those of "\n", "-" and "." are 10, 13 and 14. Only the
// blank (whose low bits are those of '0') and '\r' (those of '-') move, to
// 11 and 12. Code 15 is unused.
constexpr bool Known(unsigned c) {
  return (c - '0' < 10u) | (c == '.') | (c == '-') | (c == ' ') | (c == '\r') | (c == '\n');
}
constexpr unsigned Code(unsigned c) {
  return (c & 15u) ^ (c == ' ' ? 11u : 0u) ^ (c == '\r' ? 1u : 0u);
}
constexpr char Character(unsigned code) {
  const unsigned c = code < 10    ? code + '0'
                     : code == 11 ? ' '
                     : code == 12 ? '\r'
                     : code > 12  ? code + 0x20
                                  : code;
  return static_cast<char>(c);
}

#if defined(__SSE2__)
// The same three functions on 16 characters or codes at once.
__m128i KnownIn(__m128i c) {
  const __m128i digit = _mm_sub_epi8(c, _mm_set1_epi8('0'));
  __m128i known = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
  for (const char other : {'.', '-', ' ', '\r', '\n'})
    known = _mm_or_si128(known, _mm_cmpeq_epi8(c, _mm_set1_epi8(other)));
  return known;
}
__m128i CodesOf(__m128i c) {
  __m128i code = _mm_and_si128(c, _mm_set1_epi8(15));
  code =
      _mm_xor_si128(code, _mm_and_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(' ')), _mm_set1_epi8(11)));
  return _mm_xor_si128(code,
                       _mm_and_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('\r')), _mm_set1_epi8(1)));
}
__m128i CharactersOf(__m128i code) {
  __m128i c = _mm_add_epi8(
      code, _mm_and_si128(_mm_cmplt_epi8(code, _mm_set1_epi8(10)), _mm_set1_epi8('0')));
  c = _mm_add_epi8(c, _mm_and_si128(_mm_cmpgt_epi8(code, _mm_set1_epi8(12)), _mm_set1_epi8(0x20)));
  c = _mm_xor_si128(
      c, _mm_and_si128(_mm_cmpeq_epi8(code, _mm_set1_epi8(11)), _mm_set1_epi8(11 ^ ' ')));
  return _mm_xor_si128(
      c, _mm_and_si128(_mm_cmpeq_epi8(code, _mm_set1_epi8(12)), _mm_set1_epi8(12 ^ '\r')));
}
// Two codes a byte: the first character's in the low four bits.
__m128i PairsOf(__m128i codes) {
  const __m128i low = _mm_and_si128(codes, _mm_set1_epi16(0x000F));
  const __m128i high = _mm_and_si128(_mm_srli_epi16(codes, 4), _mm_set1_epi16(0x00F0));
  return _mm_or_si128(low, high);  // one byte in each 16-bit lane
}
#endif

}  // namespace

bool PackLines(std::string_view text, unsigned char* packed) {
  const char* const t = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  bool known = true;
#if defined(__SSE2__)
  __m128i all_known = _mm_set1_epi8(-1);
  for (; i + 32 <= n; i += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + 16));
    all_known = _mm_and_si128(all_known, _mm_and_si128(KnownIn(a), KnownIn(b)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(packed + i / 2),
                     _mm_packus_epi16(PairsOf(CodesOf(a)), PairsOf(CodesOf(b))));
  }
  known = _mm_movemask_epi8(all_known) == 0xFFFF;
#endif
  for (; i < n; i += 2) {
    const auto first = static_cast<unsigned char>(t[i]);
    const auto second = i + 1 < n ? static_cast<unsigned char>(t[i + 1]) : '0';
    known = known && Known(first) && Known(second);
    packed[i / 2] = static_cast<unsigned char>(Code(first) | Code(second) << 4);
  }
  return known;
}

void UnpackLines(const unsigned char* packed, std::size_t length, char* text) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 32 <= length; i += 32) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + i / 2));
    const __m128i low = _mm_and_si128(bytes, _mm_set1_epi8(15));
    const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(15));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text + i),
                     CharactersOf(_mm_unpacklo_epi8(low, high)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text + i + 16),
                     CharactersOf(_mm_unpackhi_epi8(low, high)));
  }
#endif
  for (; i < length; ++i) {
    const unsigned byte = packed[i / 2];
    text[i] = Character(i % 2 == 0 ? byte & 15u : byte >> 4);
  }
}

}  // namespace tmstack
