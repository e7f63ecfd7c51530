// exp, and sin and cos together, of a double or of every lane of a vector
// of doubles (GCC and Clang vector extensions), to within a few ulp: the
// library evaluation's (optics/physics_evaluator.hpp), in the lanes and at
// one angle alike. Each lane does the same IEEE operations as the double
// does (+ - * and bit operations, no fused multiply-add), so the result of
// a lane is the result for its value alone, on every instruction set:
//   vector_math::Exp(V{-1.0, 0.5})[1] == vector_math::Exp(0.5)
//
// How: the argument reduced by a multiple of ln 2 or pi/2 taken in parts
// whose products with the multiple are exact (Cody and Waite), and Taylor
// polynomials on what remains, long enough that their truncation stays
// far below an ulp; exp's power of two is built from its bits. exp takes
// any argument (0 below -746, infinity above 710, NaN to NaN); sin and cos
// of a lane beyond 2^20 in size (or not finite) are the C library's, since
// three parts of pi/2 no longer suffice there.
// (sin -0 is +0: no formula here tells the sign of a zero.)
//
// No include guard: vector_math.hpp includes these into tmstack, and the
// lanes include them again into each instruction set's own namespace
// (complex/complex_formulas.hpp says why).

#if !defined(TMSTACK_FORMULA_NAMESPACE)
// On its own: the header that includes these formulas into tmstack.
#include <tmstack/numeric/vector_math.hpp>
#else

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace TMSTACK_FORMULA_NAMESPACE::vector_math {

// The bits of a V and masks over them (all ones where true): a vector's
// comparisons give those already, a double's give a bool.
template <class V>
struct Shape {
  using Bits = decltype(V{} < V{});
  static V Splat(double x) { return V{} + x; }
  static Bits Mask(Bits m) { return m; }
  // One instruction where the lanes' instruction set has it (lane by lane,
  // the test took a dozen extractions and ors, each time exp or sin ran).
  static bool Any(Bits m) {
    constexpr std::size_t lanes = sizeof(V) / sizeof(double);
#if defined(TMSTACK_LANES_AVX512)
    if constexpr (lanes == 8) {
      const auto bits = __builtin_bit_cast(__m512i, m);
      return _mm512_test_epi64_mask(bits, bits) != 0;
    }
#endif
#if defined(TMSTACK_LANES_AVX2) || defined(TMSTACK_LANES_AVX512)
    if constexpr (lanes == 4) return _mm256_movemask_pd(__builtin_bit_cast(__m256d, m)) != 0;
#endif
#if defined(__SSE2__)
    // (a mask's lanes are all ones where true: their sign bits tell)
    if constexpr (lanes == 2) return _mm_movemask_pd(__builtin_bit_cast(__m128d, m)) != 0;
#endif
    Bits any = m;
    for (std::size_t i = 1; i < lanes; ++i) any[0] |= m[i];
    return any[0] != 0;
  }
  // The C library's sin and cos in the lanes of `where`.
  static void Library(V x, Bits where, SinCosOf<V>& r) {
    for (std::size_t i = 0; i < sizeof(V) / sizeof(double); ++i) {
      if (where[i] == 0) continue;
      r.Sin[i] = std::sin(x[i]);
      r.Cos[i] = std::cos(x[i]);
    }
  }
};
template <>
struct Shape<double> {
  using Bits = long long;
  static double Splat(double x) { return x; }
  static Bits Mask(bool m) { return m ? -1 : 0; }
  static bool Any(Bits m) { return m != 0; }
  static void Library(double x, Bits, SinCosOf<double>& r) { r = {std::sin(x), std::cos(x)}; }
};

template <class V>
[[gnu::always_inline]] inline typename Shape<V>::Bits BitsOf(V x) {
  return __builtin_bit_cast(typename Shape<V>::Bits, x);
}
template <class V>
[[gnu::always_inline]] inline V RealOf(typename Shape<V>::Bits b) {
  return __builtin_bit_cast(V, b);
}
// a where m, b elsewhere.
template <class V>
[[gnu::always_inline]] inline V Blend(typename Shape<V>::Bits m, V a, V b) {
  return RealOf<V>((BitsOf(a) & m) | (BitsOf(b) & ~m));
}

// x + SHIFTER rounds x (|x| < 2^51) to an integer, held in the low bits
// of the sum's mantissa; subtracting it again leaves the integer.
constexpr double SHIFTER = 0x1.8p52;
// 2^m for an integer m of -1022 ... 1023 as a double: m + 1023, the
// exponent, shifted into place.
template <class V>
[[gnu::always_inline]] inline V PowerOfTwo(V m) {
  return RealOf<V>((BitsOf(m + (SHIFTER + 1023)) & 0x7ff) << 52);
}

// ln 2 in two parts: the first has 32 significant bits, so that its
// product with any k below 2^21 is exact.
constexpr double LN2_HI = 0x1.62e42feep-1;
constexpr double LN2_LO = 0x1.a39ef35793c76p-33;
constexpr double LOG2_E = 0x1.71547652b82fep0;

// e^x = 2^k e^r, k = round(x / ln 2), |r| <= ln 2 / 2 (a little more where
// x / ln 2 rounds the other way); e^r from the rational form of Cephes,
//   e^r = 1 + 2 r P(r^2) / (Q(r^2) - r P(r^2)),
// P and Q of degrees 2 and 3 (Moshier's minimax coefficients).
template <class V>
[[gnu::always_inline]] inline V ExpOfRemainder(V x, V k) {
  const V r = (x - k * LN2_HI) - k * LN2_LO;
  const V w = r * r;
  V p = w * 1.26177193074810590878e-4 + 3.02994407707441961300e-2;
  p = r * (p * w + 9.99999999999999999910e-1);
  V q = w * 3.00198505138664455042e-6 + 2.52448340349684104192e-3;
  q = q * w + 2.27265548208155028766e-1;
  q = q * w + 2.00000000000000000009e0;
  return (p / (q - p)) * 2.0 + 1.0;
}

template <class V>
[[gnu::always_inline]] inline V Exp(V x) {
  using S = Shape<V>;
  // Where every lane's e^x is a normal number, 2^k is one too (k of -1021
  // ... 1023) and scales at once.
  const auto normal = S::Mask(x >= S::Splat(-708.0)) & S::Mask(x <= S::Splat(709.0));
  if (!S::Any(~normal)) [[likely]] {
    const V k = (x * LOG2_E + SHIFTER) - SHIFTER;
    return ExpOfRemainder(x, k) * PowerOfTwo(k);
  }
  // Beyond these e^x is 0 or infinite anyway; NaN compares false and stays.
  x = Blend(S::Mask(x < S::Splat(-746.0)), S::Splat(-746.0), x);
  x = Blend(S::Mask(x > S::Splat(710.0)), S::Splat(710.0), x);
  const V k = (x * LOG2_E + SHIFTER) - SHIFTER;
  // 2^k as two factors, each a normal number for k of -1077 ... 1025, so
  // that a result below the normal range is rounded once, and one beyond
  // the range overflows; for a normal result both products are exact, so a
  // lane gets the bits the single factor above gives it.
  const V half = (k * 0.5 + SHIFTER) - SHIFTER;
  return (ExpOfRemainder(x, k) * PowerOfTwo(half)) * PowerOfTwo(k - half);
}

// pi/2 in four parts, the first three of 33 significant bits each, so that
// their products with any q below 2^20 are exact.
constexpr double PIO2_1 = 0x1.921fb544p0;
constexpr double PIO2_2 = 0x1.0b4611a6p-34;
constexpr double PIO2_3 = 0x1.3198a2ep-69;
constexpr double PIO2_3T = 0x1.b839a252049c1p-104;
constexpr double TWO_OVER_PI = 0x1.45f306dc9c883p-1;
// Beyond this, q = round(x / (pi/2)) could reach 2^20.
constexpr double REDUCED_LIMIT = 0x1p20;

// sin r and cos r for |r| <= pi/4 (a little more), sin r to degree 13 and
// cos r to 14 (Moshier's minimax coefficients, as for exp). Each
// polynomial in w = r^2 in pairs of terms joined by w^2 and w^4 (Estrin's
// scheme), not one term after the other: the lanes wait on these chains
// (an angle's cosine, then a layer's phase), and this halves them.
template <class V>
[[gnu::always_inline]] inline SinCosOf<V> SinCosPolynomials(V r) {
  const V w = r * r;
  const V w2 = w * w;
  const V w4 = w2 * w2;
  const V s = ((w * 8.33333333332211858878e-3 - 1.66666666666666307295e-1) +
               w2 * (w * 2.75573136213857245213e-6 - 1.98412698295895385996e-4)) +
              w4 * (w * 1.58962301576546568060e-10 - 2.50507477628578072866e-8);
  const V c = ((w * -1.38888888888730564116e-3 + 4.16666666666665929218e-2) +
               w2 * (w * -2.75573141792967388112e-7 + 2.48015872888517045348e-5)) +
              w4 * (w * -1.13585365213876817300e-11 + 2.08757008419747316778e-9);
  return {r + (r * w) * s, (w * -0.5 + 1.0) + w2 * c};
}

// sin x and cos x from r = x - q pi/2, |r| <= pi/4 (a little more where
// x / (pi/2) rounds the other way), and the quadrant q mod 4 read from the
// bits of the rounded sum: sin x is sin r, cos r, -sin r, -cos r for
// q mod 4 = 0, 1, 2, 3, and cos x the same one quadrant on.
template <class V>
[[gnu::always_inline]] inline SinCosOf<V> SinCosReduced(V x) {
  const V shifted = x * TWO_OVER_PI + SHIFTER;
  const V q = shifted - SHIFTER;
  V r = x - q * PIO2_1;  // exact: q PIO2_1 is within a factor of 2 of x
  r = r - q * PIO2_2;
  r = r - q * PIO2_3;
  r = r - q * PIO2_3T;
  const SinCosOf<V> reduced = SinCosPolynomials(r);
  const V sine = reduced.Sin;
  const V cosine = reduced.Cos;
  const auto n = BitsOf(shifted);
  const auto odd = 0 - (n & 1);  // all ones for an odd q
  // The sign bit (the lowest bit of the most negative number) where the
  // quadrant's value is negated.
  constexpr long long sign = -0x7fff'ffff'ffff'ffffLL - 1;
  const auto sin_negated = (0 - (n & 2)) & sign;
  const auto cos_negated = (0 - ((n + 1) & 2)) & sign;
  return {RealOf<V>(BitsOf(Blend(odd, cosine, sine)) ^ sin_negated),
          RealOf<V>(BitsOf(Blend(odd, sine, cosine)) ^ cos_negated)};
}

// Below this size x 2/pi rounds to q = 0 (pi/4 is 0.7854): r is x itself,
// and neither value is negated.
constexpr double UNREDUCED_LIMIT = 0.78;

template <class V>
[[gnu::always_inline]] inline SinCosOf<V> SinCos(V x) {
  using S = Shape<V>;
  const V size = RealOf<V>(BitsOf(x) & 0x7fff'ffff'ffff'ffffLL);
  // Every lane within pi/4 (a thin layer's phase, most angles of
  // incidence): the polynomials without the reduction, the same bits.
  if (!S::Any(~S::Mask(size <= S::Splat(UNREDUCED_LIMIT)))) return SinCosPolynomials(x);
  SinCosOf<V> r = SinCosReduced(x);
  // Only those lanes: each keeps the value its double alone gets.
  const auto beyond = ~S::Mask(size <= S::Splat(REDUCED_LIMIT));
  if (S::Any(beyond)) [[unlikely]]
    S::Library(x, beyond, r);
  return r;
}

}  // namespace TMSTACK_FORMULA_NAMESPACE::vector_math

#endif
