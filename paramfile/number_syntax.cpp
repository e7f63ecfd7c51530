#include <tmstack/paramfile/number_syntax.hpp>

#include <charconv>
#include <cmath>
#include <system_error>

namespace tmstack {
namespace {

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

constexpr std::uint64_t INT32_MAX_MAGNITUDE = 2147483647u;
constexpr int MAX_EXPONENT = 63;

}  // namespace

void NumberToken::AddDigit(char digit, bool before_point) {
  if (digit_count_ == 0 && digit == '0') {
    // A leading zero: before the point it carries no information, after it
    // moves the first significant digit one place down.
    if (!before_point) --point_position_;
    return;
  }
  if (before_point) ++point_position_;
  if (digit_count_ < KEPT_DIGITS) {
    digits_[digit_count_++] = digit;
  } else if (digit != '0') {
    dropped_non_zero_ = true;
  }
}

void NumberToken::Feed(char ch) {
  switch (state_) {
    case State::Start:
      if (ch == '+' || ch == '-') {
        negative_ = ch == '-';
        state_ = State::Sign;
        return;
      }
      [[fallthrough]];
    case State::Sign:
      if (ch == '$') {
        state_ = State::Dollar;
        return;
      }
      [[fallthrough]];
    case State::Integer:
      if (IsDigit(ch)) {
        state_ = State::Integer;
        AddDigit(ch, true);
        return;
      }
      if (state_ != State::Integer) break;
      if (ch == '.') {
        state_ = State::Point;
        return;
      }
      if (ch == 'e' || ch == 'E') {
        state_ = State::E;
        return;
      }
      break;
    case State::Dollar:
    case State::Hex: {
      const int digit = HexValue(ch);
      if (digit < 0) break;
      state_ = State::Hex;
      if (magnitude_ <= INT32_MAX_MAGNITUDE)
        magnitude_ = magnitude_ * 16 + static_cast<std::uint64_t>(digit);
      return;
    }
    case State::Point:
    case State::Fraction:
      if (IsDigit(ch)) {
        state_ = State::Fraction;
        AddDigit(ch, false);
        return;
      }
      if (state_ == State::Fraction && (ch == 'e' || ch == 'E')) {
        state_ = State::E;
        return;
      }
      break;
    case State::E:
      if (ch == '+' || ch == '-') {
        exponent_negative_ = ch == '-';
        state_ = State::ExponentSign;
        return;
      }
      [[fallthrough]];
    case State::ExponentSign:
    case State::Exponent:
      if (!IsDigit(ch)) break;
      state_ = State::Exponent;
      exponent_ = exponent_ * 10 + (ch - '0');
      if (exponent_ > MAX_EXPONENT) break;
      return;
    case State::Invalid:
      return;
  }
  state_ = State::Invalid;
}

std::optional<std::int32_t> NumberToken::FinishInteger() const {
  std::uint64_t magnitude = magnitude_;
  if (state_ == State::Integer) {
    // The significant digits the real's finisher reads, as an integer.
    if (digit_count_ > 10) return std::nullopt;
    magnitude = 0;
    for (std::size_t i = 0; i < digit_count_; ++i)
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(digits_[i] - '0');
  } else if (state_ != State::Hex) {
    return std::nullopt;
  }
  if (magnitude > INT32_MAX_MAGNITUDE) return std::nullopt;
  const auto value = static_cast<std::int32_t>(magnitude);
  return negative_ ? -value : value;
}

std::optional<Real> NumberToken::FinishReal() const {
  if (state_ != State::Integer && state_ != State::Fraction && state_ != State::Exponent)
    return std::nullopt;
  if (digit_count_ == 0) return 0.0;

  // The value is 0.d1d2... x 10^decimal_exponent, so it lies in
  // [10^(decimal_exponent - 1), 10^decimal_exponent).
  const std::int64_t decimal_exponent =
      point_position_ + (exponent_negative_ ? -exponent_ : exponent_);
  if (decimal_exponent > 310) return std::nullopt;  // beyond the double range
  if (decimal_exponent < -330) return 0.0;          // below it: reads as 0

  // "0.<digits>[1]e<exponent>": the kept digits, a 1 standing for the
  // dropped non-zero tail, and the exponent; from_chars rounds correctly.
  char text[KEPT_DIGITS + 32];
  std::size_t length = 0;
  text[length++] = '0';
  text[length++] = '.';
  for (std::size_t i = 0; i < digit_count_; ++i) text[length++] = digits_[i];
  if (dropped_non_zero_) text[length++] = '1';
  text[length++] = 'e';
  const auto written = std::to_chars(text + length, text + sizeof text, decimal_exponent);
  length = static_cast<std::size_t>(written.ptr - text);

  double value = 0;
  const auto [end, error] = std::from_chars(text, text + length, value);
  if (error == std::errc::result_out_of_range) {
    if (decimal_exponent > 0) return std::nullopt;
    return 0.0;
  }
  if (error != std::errc{} || end != text + length || !std::isfinite(value)) return std::nullopt;
  if (value == 0) return 0.0;
  return negative_ ? -value : value;
}

std::optional<std::int32_t> ParseInteger(std::string_view token) {
  NumberToken parser;
  for (char ch : token) parser.Feed(ch);
  return parser.FinishInteger();
}

std::optional<Real> ParseReal(std::string_view token) {
  NumberToken parser;
  for (char ch : token) parser.Feed(ch);
  return parser.FinishReal();
}

}  // namespace tmstack
