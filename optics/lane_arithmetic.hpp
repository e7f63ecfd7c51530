// LaneArithmetic<W, C>: the arithmetic of W evaluations at once, one in
// each lane of W / C vectors of C doubles, for formulas written over an
// arithmetic (numeric/arithmetic.hpp).
//
// Included once for each instruction set, through lane_kernel.hpp, with
// TMSTACK_LANES_TARGET naming the namespace (under tmstack) that holds that
// copy, and TMSTACK_LANES_AVX2 or TMSTACK_LANES_AVX512 defined where the code
// is built for AVX2 or AVX-512 (avx512f, dq, vl): each
// copy has its own names, so the linker cannot take one's inline functions
// for the other's. Hence no include guard.
//
// + - * / and the square root are the IEEE operations lane by lane, and sin,
// cos, exp and arctan the same library calls, one per lane: so every lane
// holds the bits that the scalar evaluation of its angle gives.
//   LaneReal<4, 2> x = ...;  arith.Mul(x, x, at)[2] == x[2] * x[2]
// Nothing is checked on the way: a value that is not finite, or a zero
// divisor, in any lane only marks the evaluation (Clean() is false), and the
// caller evaluates those points again one by one with the checked path,
// which finds the error's number and place or reports the zero divisor.

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <tmstack/numeric/place.hpp>
#include <tmstack/numeric/real.hpp>

#if !defined(TMSTACK_LANES_TARGET)
#error "lane_arithmetic.hpp needs TMSTACK_LANES_TARGET, the namespace of its copy"
#endif

// This copy's exp, sin and cos of a vector (PhysicsLaneArithmetic's).
#define TMSTACK_FORMULA_NAMESPACE tmstack::TMSTACK_LANES_TARGET
#include <tmstack/numeric/vector_math_formulas.hpp>
#undef TMSTACK_FORMULA_NAMESPACE

namespace tmstack::TMSTACK_LANES_TARGET {

// A native vector of C doubles (GCC and Clang vector extensions; the
// attribute cannot depend on a template parameter, hence one per width).
template <int C>
struct LaneVectors;
template <>
struct LaneVectors<2> {
  typedef double Reals __attribute__((vector_size(16)));
  typedef long long Bits __attribute__((vector_size(16)));
  static void Broadcast(Reals& v, double x) { v = Reals{x, x}; }
  // Lanes 0 ... C - 1 of re and im as C complex numbers (re, im, re, im,
  // ...): the first C / 2 into low, the rest into high.
  static void Interleave(Reals re, Reals im, Reals& low, Reals& high) {
    low = __builtin_shufflevector(re, im, 0, 2);
    high = __builtin_shufflevector(re, im, 1, 3);
  }
};
template <>
struct LaneVectors<4> {
  typedef double Reals __attribute__((vector_size(32)));
  typedef long long Bits __attribute__((vector_size(32)));
  static void Broadcast(Reals& v, double x) { v = Reals{x, x, x, x}; }
  static void Interleave(Reals re, Reals im, Reals& low, Reals& high) {
    low = __builtin_shufflevector(re, im, 0, 4, 1, 5);
    high = __builtin_shufflevector(re, im, 2, 6, 3, 7);
  }
};
template <>
struct LaneVectors<8> {
  typedef double Reals __attribute__((vector_size(64)));
  typedef long long Bits __attribute__((vector_size(64)));
  static void Broadcast(Reals& v, double x) { v = Reals{x, x, x, x, x, x, x, x}; }
  static void Interleave(Reals re, Reals im, Reals& low, Reals& high) {
    low = __builtin_shufflevector(re, im, 0, 8, 1, 9, 2, 10, 3, 11);
    high = __builtin_shufflevector(re, im, 4, 12, 5, 13, 6, 14, 7, 15);
  }
};

// W lanes held as W / C native vectors of C doubles: several independent
// vectors give the processor independent work at every step.
template <int W, int C = 2>
struct LaneMask {
  static_assert(W % C == 0);
  static constexpr int K = W / C;
  using Vector = typename LaneVectors<C>::Bits;
  Vector Bits[K];  // all ones where true, zero where false

  bool operator[](int i) const { return Bits[i / C][i % C] != 0; }
  // Members, not friends (LaneReal's operators say why).
  LaneMask operator!() const {
    LaneMask a = *this;
    for (auto& v : a.Bits) v = ~v;
    return a;
  }
  LaneMask operator&&(LaneMask b) const {
    LaneMask a = *this;
    for (int k = 0; k < K; ++k) a.Bits[k] &= b.Bits[k];
    return a;
  }
  LaneMask operator||(LaneMask b) const {
    LaneMask a = *this;
    for (int k = 0; k < K; ++k) a.Bits[k] |= b.Bits[k];
    return a;
  }
};

template <int W, int C = 2>
struct LaneReal {
  static_assert(W % C == 0);
  static constexpr int K = W / C;
  using Vector = typename LaneVectors<C>::Reals;
  using Mask = LaneMask<W, C>;
  Vector Lanes[K];

  LaneReal() = default;
  // The same value in every lane.
  // Each vector whole: GCC takes lanes set one by one for a read of the
  // others before they are written (-Wmaybe-uninitialized).
  LaneReal(double x) {  // NOLINT(google-explicit-constructor): constants in formulas
    for (auto& v : Lanes) LaneVectors<C>::Broadcast(v, x);
  }
  double operator[](int i) const { return Lanes[i / C][i % C]; }
  void Set(int i, double x) { Lanes[i / C][i % C] = x; }
  // Lane i from values[i], every vector written whole (GCC takes lanes set
  // one by one in some inlinings for reads of the others before they are
  // written: -Wmaybe-uninitialized).
  static LaneReal Load(const double (&values)[W]) {
    LaneReal r;
    static_assert(sizeof r.Lanes == sizeof values);
    std::memcpy(static_cast<void*>(r.Lanes), values, sizeof values);
    return r;
  }

  template <class F>
  [[gnu::always_inline]] static LaneReal Each(F f) {
    LaneReal r;
    for (int k = 0; k < K; ++k) r.Lanes[k] = f(k);
    return r;
  }
  // __builtin_bit_cast rather than std::bit_cast, a template written
  // outside the AVX2 region (lane_evaluation.cpp says why that matters).
  template <class F>
  [[gnu::always_inline]] static Mask EachMask(F f) {
    Mask r;
    for (int k = 0; k < K; ++k) r.Bits[k] = __builtin_bit_cast(typename Mask::Vector, f(k));
    return r;
  }

  // Members, not friends: GCC builds a friend defined in a class template
  // for the instruction set in force where the class is first completed,
  // not where it is written (inside the AVX2 region), and then cannot inline
  // this copy's members into it.
  LaneReal operator+(LaneReal b) const {
    return Each([&, &a = *this](int k) { return a.Lanes[k] + b.Lanes[k]; });
  }
  LaneReal operator-(LaneReal b) const {
    return Each([&, &a = *this](int k) { return a.Lanes[k] - b.Lanes[k]; });
  }
  LaneReal operator*(LaneReal b) const {
    return Each([&, &a = *this](int k) { return a.Lanes[k] * b.Lanes[k]; });
  }
  LaneReal operator/(LaneReal b) const {
    return Each([&, &a = *this](int k) { return a.Lanes[k] / b.Lanes[k]; });
  }
  LaneReal operator-() const {
    return Each([&, &a = *this](int k) { return -a.Lanes[k]; });
  }
  Mask operator==(LaneReal b) const {
    return EachMask([&, &a = *this](int k) { return a.Lanes[k] == b.Lanes[k]; });
  }
  Mask operator!=(LaneReal b) const {
    return EachMask([&, &a = *this](int k) { return a.Lanes[k] != b.Lanes[k]; });
  }
  Mask operator<(LaneReal b) const {
    return EachMask([&, &a = *this](int k) { return a.Lanes[k] < b.Lanes[k]; });
  }
  Mask operator>(LaneReal b) const {
    return EachMask([&, &a = *this](int k) { return a.Lanes[k] > b.Lanes[k]; });
  }
};

// n value-initialised T (lanes, or records of them) on the heap, for as
// many as a stack has media. Not std::vector: it would take the alignment
// of T where it is instantiated, at the end of the file and so outside the
// AVX2 region, where GCC aligns a vector of four doubles to 16 bytes only;
// the AVX2 copy's aligned loads and stores would then fault.
template <class T>
class LaneBuffer {
 public:
  static_assert(std::is_trivially_destructible_v<T>);
  static constexpr std::size_t ALIGN = 64;  // that of any vector of doubles

  explicit LaneBuffer(std::size_t n) : size_(n) {
    if (n == 0) return;
    data_ = static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{ALIGN}));
    for (std::size_t i = 0; i < n; ++i) ::new (data_ + i) T{};
  }
  ~LaneBuffer() {
    if (data_ != nullptr) ::operator delete (data_, std::align_val_t{ALIGN});
  }
  LaneBuffer(const LaneBuffer&) = delete;
  LaneBuffer& operator=(const LaneBuffer&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }

 private:
  std::size_t size_;
  T* data_ = nullptr;
};

template <int W, int C = 2>
class LaneArithmetic {
 public:
  using Real = LaneReal<W, C>;
  using Mask = LaneMask<W, C>;

  static Real Add(Real a, Real b, Place) { return a + b; }
  static Real Sub(Real a, Real b, Place) { return a - b; }
  static Real Mul(Real a, Real b, Place) { return a * b; }
  static Real Div(Real a, Real b, Place) { return a / b; }
  // The vector instruction where there is one: it rounds each lane as
  // sqrt does, without the library call's errno test per lane.
  static Real Sqrt(Real x, Place) {
#if defined(TMSTACK_LANES_AVX512)
    // Masked with every lane taken: GCC 12's _mm512_sqrt_pd starts from an
    // undefined vector, which it then warns is read (-Wmaybe-uninitialized).
    if constexpr (C == 8)
      return Real::Each([&](int k) { return _mm512_mask_sqrt_pd(x.Lanes[k], 0xff, x.Lanes[k]); });
#endif
#if defined(TMSTACK_LANES_AVX2) || defined(TMSTACK_LANES_AVX512)
    if constexpr (C == 4) return Real::Each([&](int k) { return _mm256_sqrt_pd(x.Lanes[k]); });
#endif
#if defined(__SSE2__)
    if constexpr (C == 2) return Real::Each([&](int k) { return _mm_sqrt_pd(x.Lanes[k]); });
#endif
    return Map(x, [](double lane) { return std::sqrt(lane); });
  }
  static Real Exp(Real x, Place) {
    return Map(x, [](double lane) { return std::exp(lane); });
  }
  static Real Atan(Real x) {
    return Map(x, [](double lane) { return std::atan(lane); });
  }
  static Real Sin(Real x) {
    return Map(x, [](double lane) { return std::sin(lane); });
  }
  // Both at once, lane by lane.
  static SinCosOf<Real> SinCos(Real x) {
    SinCosOf<Real> r;
    for (int i = 0; i < W; ++i) {
      r.Sin.Set(i, std::sin(x[i]));
      r.Cos.Set(i, std::cos(x[i]));
    }
    return r;
  }

  // One test of the vectors or'ed together (vector_math's, one instruction).
  static bool Any(Mask m) {
    typename Mask::Vector any = m.Bits[0];
    for (int k = 1; k < Mask::K; ++k) any |= m.Bits[k];
    using Shape = vector_math::Shape<typename Real::Vector>;
    return Shape::Any(__builtin_bit_cast(typename Shape::Bits, any));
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
      for (int k = 0; k < Real::K; ++k) {
        const auto bits_a = __builtin_bit_cast(typename Mask::Vector, a[i].Lanes[k]);
        const auto bits_b = __builtin_bit_cast(typename Mask::Vector, b[i].Lanes[k]);
        a[i].Lanes[k] =
            __builtin_bit_cast(typename Real::Vector, (bits_a & m.Bits[k]) | (bits_b & ~m.Bits[k]));
      }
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

  // Marks the evaluation if x is not finite. The values noted are summed:
  // a sum meets an infinity or a NaN and keeps it (or turns it into NaN),
  // and finite values make it infinite only by overflowing, which marks an
  // evaluation for nothing (it is redone).
  void Note(Real x) { sum_ = sum_ + x; }

  // True when no lane met a zero divisor or a value that is not finite
  // since the last call; x * 0 is 0 for a finite x and NaN otherwise.
  bool Clean() {
    for (int k = 0; k < Real::K; ++k) {
      not_finite_.Lanes[k] += sum_.Lanes[k] * 0.0;
      sum_.Lanes[k] = typename Real::Vector{};
    }
    return !Any(zero_divisor_ || !(not_finite_ == Real(0)));
  }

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
    for (int i = 0; i < W; ++i) r.Set(i, f(x[i]));
    return r;
  }

  Mask zero_divisor_{};
  Real sum_{0.0};
  Real not_finite_{0.0};
};

// The library evaluation's arithmetic (optics/physics_lanes.hpp): the lanes'
// arithmetic with exp, sin and cos from polynomials over whole vectors
// (numeric/vector_math_formulas.hpp, a few ulp) in place of one library
// call per lane. Each lane still gets what one double gets from the same
// polynomials, which PhysicsEvaluator::At uses. The program's evaluation
// keeps LaneArithmetic and the library's bits. Built with
// TMSTACK_LIBRARY_MATH (the CMake option TMSTACK_VECTOR_MATH off), this is
// LaneArithmetic itself.
template <int W, int C = 2>
class PhysicsLaneArithmetic : public LaneArithmetic<W, C> {
#if !defined(TMSTACK_LIBRARY_MATH)
 public:
  using Real = LaneReal<W, C>;

  static Real Exp(Real x, Place) {
    return Real::Each([&](int k) { return vector_math::Exp(x.Lanes[k]); });
  }
  static Real Sin(Real x) {
    return Real::Each([&](int k) { return vector_math::SinCos(x.Lanes[k]).Sin; });
  }
  static SinCosOf<Real> SinCos(Real x) {
    SinCosOf<Real> r;
    for (int k = 0; k < Real::K; ++k) {
      const auto both = vector_math::SinCos(x.Lanes[k]);
      r.Sin.Lanes[k] = both.Sin;
      r.Cos.Lanes[k] = both.Cos;
    }
    return r;
  }
#endif
};

}  // namespace tmstack::TMSTACK_LANES_TARGET
