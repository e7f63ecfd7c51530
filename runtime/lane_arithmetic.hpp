#pragma once
// LaneArithmetic<W>: the arithmetic of W evaluations at once, one in each
// lane of a vector of W doubles, for formulas written over an arithmetic
// (arithmetic.hpp).
//
// + - * / and the square root are the IEEE operations lane by lane, and sin,
// cos, exp and arctan the same library calls, one per lane: so every lane
// holds the bits that the scalar evaluation of its angle gives.
//   LaneReal<4> x = ...;  arith.Mul(x, x, at)[2] == x[2] * x[2]
// Nothing is checked on the way: a value that is not finite, or a zero
// divisor, in any lane only marks the evaluation (Clean() is false), and the
// caller evaluates those points again one by one with the checked path,
// which finds the error's number and place or reports the zero divisor.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "runtime/place.hpp"

namespace tmstack {

// The vector types of W lanes (GCC and Clang vector extensions; the
// attribute cannot depend on a template parameter, hence one per width).
template <int W>
struct LaneVectors;
template <>
struct LaneVectors<2> {
  typedef double Reals __attribute__((vector_size(16)));
  typedef long long Bits __attribute__((vector_size(16)));
};
template <>
struct LaneVectors<4> {
  typedef double Reals __attribute__((vector_size(32)));
  typedef long long Bits __attribute__((vector_size(32)));
};

template <int W>
struct LaneMask {
  using Vector = typename LaneVectors<W>::Bits;
  Vector Bits;  // all ones where true, zero where false

  friend LaneMask operator!(LaneMask a) { return {~a.Bits}; }
  friend LaneMask operator&&(LaneMask a, LaneMask b) { return {a.Bits & b.Bits}; }
  friend LaneMask operator||(LaneMask a, LaneMask b) { return {a.Bits | b.Bits}; }
};

template <int W>
struct LaneReal {
  using Vector = typename LaneVectors<W>::Reals;
  using Mask = LaneMask<W>;
  Vector Lanes;

  LaneReal() = default;
  // The same value in every lane.
  LaneReal(double x) {  // NOLINT(google-explicit-constructor): constants in formulas
    for (int i = 0; i < W; ++i) Lanes[i] = x;
  }
  static LaneReal Of(Vector lanes) {
    LaneReal r;
    r.Lanes = lanes;
    return r;
  }
  double operator[](int i) const { return Lanes[i]; }

  friend LaneReal operator+(LaneReal a, LaneReal b) { return Of(a.Lanes + b.Lanes); }
  friend LaneReal operator-(LaneReal a, LaneReal b) { return Of(a.Lanes - b.Lanes); }
  friend LaneReal operator*(LaneReal a, LaneReal b) { return Of(a.Lanes * b.Lanes); }
  friend LaneReal operator/(LaneReal a, LaneReal b) { return Of(a.Lanes / b.Lanes); }
  friend LaneReal operator-(LaneReal a) { return Of(-a.Lanes); }
  friend Mask operator==(LaneReal a, LaneReal b) { return {a.Lanes == b.Lanes}; }
  friend Mask operator!=(LaneReal a, LaneReal b) { return {a.Lanes != b.Lanes}; }
  friend Mask operator<(LaneReal a, LaneReal b) { return {a.Lanes < b.Lanes}; }
  friend Mask operator>(LaneReal a, LaneReal b) { return {a.Lanes > b.Lanes}; }
};

template <int W>
class LaneArithmetic {
 public:
  using Real = LaneReal<W>;
  using Mask = LaneMask<W>;

  static Real Add(Real a, Real b, Place) { return a + b; }
  static Real Sub(Real a, Real b, Place) { return a - b; }
  static Real Mul(Real a, Real b, Place) { return a * b; }
  static Real Div(Real a, Real b, Place) { return a / b; }
  static Real Sqrt(Real x, Place) {
    return Map(x, [](double lane) { return std::sqrt(lane); });
  }
  static Real Exp(Real x, Place) {
    return Map(x, [](double lane) { return std::exp(lane); });
  }
  static Real Atan(Real x) {
    return Map(x, [](double lane) { return std::atan(lane); });
  }
  // Formulas take both the sine and the cosine of one argument: both are
  // formed together, lane by lane, and the second call takes the first's.
  Real Sin(Real x) { return SinCos(x).sin; }
  Real Cos(Real x) { return SinCos(x).cos; }

  static bool Any(Mask m) {
    long long any = 0;
    for (int i = 0; i < W; ++i) any |= m.Bits[i];
    return any != 0;
  }
  // Lane by lane, for a Real or any record of Reals (a complex number).
  template <class T>
  static T Select(Mask m, const T& if_true, const T& if_false) {
    constexpr std::size_t n = PartsOf<T>();
    Real a[n];
    Real b[n];
    std::memcpy(a, &if_true, sizeof a);
    std::memcpy(b, &if_false, sizeof b);
    for (std::size_t i = 0; i < n; ++i) {
      const auto bits_a = std::bit_cast<typename Mask::Vector>(a[i].Lanes);
      const auto bits_b = std::bit_cast<typename Mask::Vector>(b[i].Lanes);
      a[i].Lanes = std::bit_cast<typename Real::Vector>((bits_a & m.Bits) | (bits_b & ~m.Bits));
    }
    T r;
    std::memcpy(&r, a, sizeof a);
    return r;
  }

  // A zero divisor in any lane marks the evaluation; the division goes on
  // (its lanes are redone anyway).
  template <class Report>
  bool LeavesResult(Mask zero_divisor, Report) {
    zero_divisor_ = zero_divisor_ || zero_divisor;
    return false;
  }
  // A value a later step could hide marks the evaluation.
  bool GivesUp(Real x) {
    Note(x);
    return false;
  }

  // Marks the evaluation if any part of a finished result is not finite.
  template <class T>
  void Note(const T& result) {
    constexpr std::size_t n = PartsOf<T>();
    Real parts[n];
    std::memcpy(parts, &result, sizeof parts);
    // x * 0 is 0 for a finite x and NaN otherwise.
    for (std::size_t i = 0; i < n; ++i) not_finite_.Lanes += parts[i].Lanes * 0.0;
  }

  // True when no lane met a zero divisor or a value that is not finite.
  bool Clean() const { return !Any(zero_divisor_ || !(not_finite_ == Real(0))); }

 private:
  template <class T>
  static constexpr std::size_t PartsOf() {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % sizeof(Real) == 0,
                  "a record of lane reals");
    return sizeof(T) / sizeof(Real);  // NOLINT(bugprone-sizeof-expression): Real is a record
  }
  template <class F>
  static Real Map(Real x, F f) {
    Real r;
    for (int i = 0; i < W; ++i) r.Lanes[i] = f(x.Lanes[i]);
    return r;
  }

  struct SinCosOf {
    Real sin;
    Real cos;
  };
  SinCosOf SinCos(Real x) {
    // Bit for bit on purpose: -0 and 0 must not share a cached result.
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
    if (!has_cached_ || std::memcmp(&x, &cached_arg_, sizeof x) != 0) {
      for (int i = 0; i < W; ++i) {
        const double lane = x.Lanes[i];
        cached_.sin.Lanes[i] = std::sin(lane);
        cached_.cos.Lanes[i] = std::cos(lane);
      }
      cached_arg_ = x;
      has_cached_ = true;
    }
    return cached_;
  }

  Mask zero_divisor_{};
  Real not_finite_{0.0};
  Real cached_arg_{0.0};
  SinCosOf cached_{};
  bool has_cached_ = false;
};

}  // namespace tmstack
