#pragma once
// The number syntax of the parameter file, one token at a time. Bytes are fed
// one by one, so a token of any length is read without being held.
//
// Integer:  [+|-] digits  |  [+|-] $ hexdigits; magnitude at most 2^31 - 1.
//   "12" -> 12   "-7" -> -7   "$1A" -> 26   "3.0", "$", "2147483648" -> invalid
// Real:     [+|-] digits [. digits] [(E|e) [+|-] digits], exponent -63 ... 63.
//   "1.5" -> 1.5   "-2e-3" -> -0.002   "1.", ".5", "1e", "1e64", "0x10", "inf" -> invalid
// A real is rounded correctly however many digits it has; one below the
// double range reads as +0, one beyond it is invalid; zero is always +0.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <tmstack/numeric/real.hpp>

namespace tmstack {

// One state machine for both kinds: the sign, then a dollar sign and hex
// digits, or digits with an optional fraction and exponent. Each kind has
// its finisher, which accepts the forms of its syntax.
class NumberToken {
 public:
  // Significant digits kept; any digits beyond only matter as "some non-zero
  // digit follows", which decides a rounding that would otherwise look like
  // an exact halfway case (a double's halfway points have at most 768
  // significant digits).
  static constexpr std::size_t KEPT_DIGITS = 800;

  void Feed(char ch);
  // The value, or nothing when the token does not follow that syntax.
  std::optional<std::int32_t> FinishInteger() const;
  std::optional<Real> FinishReal() const;

 private:
  enum class State {
    Start,
    Sign,
    Dollar,
    Hex,
    Integer,
    Point,
    Fraction,
    E,
    ExponentSign,
    Exponent,
    Invalid
  };
  void AddDigit(char digit, bool before_point);

  State state_ = State::Start;
  bool negative_ = false;
  // A hex integer's magnitude, no longer formed once beyond 2^31 - 1.
  std::uint64_t magnitude_ = 0;
  // The digits: a real's value is 0.<digits> x 10^(point_position_ +
  // exponent); a decimal integer's is <digits>.
  bool exponent_negative_ = false;
  int exponent_ = 0;  // as written, at most 63 in magnitude
  std::int64_t point_position_ = 0;
  bool dropped_non_zero_ = false;
  std::size_t digit_count_ = 0;
  char digits_[KEPT_DIGITS];
};

// The parameter file's two kinds of token: the machine above with one
// finisher each.
struct IntegerToken : NumberToken {
  std::optional<std::int32_t> Finish() const { return FinishInteger(); }
};
struct RealToken : NumberToken {
  std::optional<Real> Finish() const { return FinishReal(); }
};

std::optional<std::int32_t> ParseInteger(std::string_view token);
std::optional<Real> ParseReal(std::string_view token);

}  // namespace tmstack
