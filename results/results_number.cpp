#include <tmstack/results/results_number.hpp>

#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tmstack {
namespace {

constexpr int DECIMALS = 4;
constexpr int KEPT_DIGITS = 12;      // significant digits taken from the value
constexpr int PRODUCED_DIGITS = 11;  // significant digits printed at most

__extension__ typedef unsigned __int128 Uint128;

// floor(a * 10^5) for 0 <= a < 10^7, exactly. a = m * 2^-shift with an
// integer m below 2^53 and shift > 0 in this range, and m * 10^5 fits in 128
// bits. Read straight from the bits: no library call per number.
std::uint64_t ScaledFloor(Real a) {
  const auto bits = std::bit_cast<std::uint64_t>(a);
  const auto biased_exponent = static_cast<int>(bits >> 52);  // a >= 0: no sign bit
  if (biased_exponent == 0) return 0;                         // zero or below 2^-1022
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int shift = 1075 - biased_exponent;  // a = m / 2^shift
  if (shift >= 128) return 0;
  const Uint128 scaled = static_cast<Uint128>(m) * 100000u;
  return static_cast<std::uint64_t>(scaled >> shift);
}

// Writes digits as "<int>.<4 decimals>" from the digit string `digits`
// (significant digits, no leading zeros) whose first `int_digits` digits are
// the integer part; positions beyond the string print as 0.
std::size_t WriteFixed(const char* digits, int digit_count, int int_digits, char* out) {
  std::size_t n = 0;
  if (int_digits <= 0) {
    out[n++] = '0';
  }
  for (int k = 0; k < int_digits; ++k) out[n++] = k < digit_count ? digits[k] : '0';
  out[n++] = '.';
  for (int k = int_digits; k < int_digits + DECIMALS; ++k) {
    out[n++] = (k >= 0 && k < digit_count) ? digits[k] : '0';
  }
  return n;
}

// Below 10^7 the 12 significant digits reach at least the fifth decimal and
// four decimals need at most 11 digits, so the rule reduces to rounding
// floor(a * 10^5) on its last digit. Written backwards from the last decimal
// into the end of out, which has room for 12 characters before `end`;
// returns the first character.
char* FormatSmall(Real a, char* end) {
  const std::uint64_t units = (ScaledFloor(a) + 5) / 10;  // a in units of 10^-4
  std::uint64_t decimals = units % 10000;
  std::uint64_t integer = units / 10000;
  char* p = end;
  for (int k = 0; k < DECIMALS; ++k) {
    *--p = static_cast<char>('0' + decimals % 10);
    decimals /= 10;
  }
  *--p = '.';
  do {
    *--p = static_cast<char>('0' + integer % 10);
    integer /= 10;
  } while (integer != 0);
  return p;
}

// From 10^7 on the integer part alone has 8 or more digits: round at the
// 11th significant digit on the 12th, from the exact expansion.
std::size_t FormatLarge(Real a, char* out) {
  // With 30 decimals the expansion is exact: a >= 2^23 has at most 29
  // fractional bits, hence at most 29 fractional decimal digits.
  char exact[RESULT_NUMBER_CAPACITY + 40];
  const auto [end, error] =
      std::to_chars(exact, exact + sizeof exact, a, std::chars_format::fixed, 30);
  (void)error;
  const char* point =
      static_cast<const char*>(std::memchr(exact, '.', static_cast<std::size_t>(end - exact)));
  int int_digits = static_cast<int>(point - exact);

  // The first 12 significant digits, cut off. (The expansion always has more:
  // 8 or more integer digits and 30 decimals; the '0' fill only makes that
  // visible to the analyser.)
  char digits[KEPT_DIGITS + 1];
  std::memset(digits, '0', sizeof digits);
  int count = 0;
  for (const char* p = exact; p < end && count < KEPT_DIGITS; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  const bool round_up = digits[PRODUCED_DIGITS] >= '5';
  count = PRODUCED_DIGITS;
  if (round_up) {
    int k = count - 1;
    while (k >= 0 && digits[k] == '9') digits[k--] = '0';
    if (k >= 0) {
      ++digits[k];
    } else {
      // 99...9 carried over: one more integer digit, "10...0".
      digits[0] = '1';
      digits[1] = '0';
      ++int_digits;
    }
  }
  return WriteFixed(digits, count, int_digits, out);
}

}  // namespace

std::size_t FormatResultNumber(Real x, char* out) {
  assert(std::isfinite(x));
  const bool negative = x < 0;  // -0.0 is not negative
  const Real a = std::fabs(x);
  if (a < 1e7) {
    // The common case, at most 13 characters: built right-aligned in a
    // buffer of blanks and moved as one fixed block of SMALL_BLOCK bytes
    // (fixed sizes compile to a few moves; the bytes past the field are
    // scratch within out's capacity).
    constexpr std::size_t SMALL_BLOCK = 16;
    char text[2 * SMALL_BLOCK];
    std::memset(text, ' ', sizeof text);
    char* const end = text + SMALL_BLOCK;
    char* first = FormatSmall(a, end);
    if (negative) *--first = '-';
    const auto n = static_cast<std::size_t>(end - first);
    const std::size_t length = n < RESULT_FIELD_WIDTH ? RESULT_FIELD_WIDTH : n;
    std::memcpy(out, end - length, SMALL_BLOCK);
    return length;
  }
  char text[RESULT_NUMBER_CAPACITY];
  std::size_t n = 0;
  if (negative) text[n++] = '-';
  n += FormatLarge(a, text + n);
  const std::size_t pad = n < RESULT_FIELD_WIDTH ? RESULT_FIELD_WIDTH - n : 0;
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, text, n);
  return pad + n;
}

}  // namespace tmstack
