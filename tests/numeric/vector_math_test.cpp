// The library evaluation's exp, sin and cos (vector_math.hpp) against the
// long double C library: within a few ulp over the arguments the evaluation
// meets and beyond, the edges of the ranges exact, and a lane of a vector
// the same bits as its double alone.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <tmstack/numeric/vector_math.hpp>

namespace tmstack {
namespace {

using Reals2 = double __attribute__((vector_size(16)));
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// The worst error the polynomials are held to, in ulp of the true value.
constexpr double MAX_ULP = 2.0;

// |got - want| in units of the last place of want rounded to a double (the
// smallest subnormal's for a result below the normal range).
double Ulps(double got, long double want) {
  const double rounded = std::fabs(static_cast<double>(want));
  const double ulp =
      std::max(std::nextafter(rounded, INF) - rounded, std::numeric_limits<double>::denorm_min());
  return static_cast<double>(std::fabs(got - want) / ulp);
}

std::vector<double> Uniform(double lo, double hi, int count, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> uniform(lo, hi);
  std::vector<double> x(count);
  for (double& v : x) v = uniform(random);
  return x;
}

TEST(VectorMath, ExpIsWithinAFewUlp) {
  struct Range {
    double lo, hi;
  };
  // The evaluation's decays (-40 ... 0), small arguments, the whole normal
  // range, and results below it.
  for (const Range range :
       {Range{-40, 0}, Range{-1e-3, 1e-3}, Range{-708, 709.7}, Range{-745, -708}}) {
    double worst = 0;
    for (const double x : Uniform(range.lo, range.hi, 200000, 1)) {
      worst = std::max(worst, Ulps(vector_math::Exp(x), std::exp(static_cast<long double>(x))));
    }
    EXPECT_LE(worst, MAX_ULP) << range.lo << " ... " << range.hi;
  }
}

TEST(VectorMath, SinAndCosAreWithinAFewUlp) {
  struct Range {
    double lo, hi;
  };
  // Relative to the larger of |sin| and |cos| (a phase's error, as the
  // evaluation's factor e^(i beta) sees it), and to each alone on the first
  // quadrants, where neither is near a zero the reduction can only reach to
  // the absolute precision of q pi/2.
  for (const Range range : {Range{-1, 1}, Range{-400, 400}, Range{-1e6, 1e6}}) {
    double worst = 0;
    for (const double x : Uniform(range.lo, range.hi, 200000, 2)) {
      const SinCosOf<double> got = vector_math::SinCos(x);
      const long double want_sin = std::sin(static_cast<long double>(x));
      const long double want_cos = std::cos(static_cast<long double>(x));
      const long double larger = std::max(std::fabs(want_sin), std::fabs(want_cos));
      worst = std::max({worst, Ulps(got.Sin - want_sin + larger, larger),
                        Ulps(got.Cos - want_cos + larger, larger)});
      if (range.hi == 1) {
        worst = std::max({worst, Ulps(got.Sin, want_sin), Ulps(got.Cos, want_cos)});
      }
    }
    EXPECT_LE(worst, MAX_ULP) << range.lo << " ... " << range.hi;
  }
}

TEST(VectorMath, EdgesOfTheRanges) {
  struct Case {
    double x, exp;
  };
  const Case exps[] = {
      {0.0, 1.0},    {-0.0, 1.0},  {-INF, 0.0},  {INF, INF},          {-746.0, 0.0},
      {-1e300, 0.0}, {710.0, INF}, {1e300, INF}, {-745.0, 0x1p-1074},
  };
  for (const Case& c : exps) EXPECT_EQ(vector_math::Exp(c.x), c.exp) << c.x;
  EXPECT_TRUE(std::isnan(vector_math::Exp(NaN)));
  // 0 and 90 degrees as the evaluation takes them: cos theta = sin(90 - angle).
  EXPECT_EQ(vector_math::SinCos(0.0).Sin, 0.0);
  EXPECT_EQ(vector_math::SinCos(0.0).Cos, 1.0);
  EXPECT_EQ(vector_math::SinCos(90 * (M_PI / 180)).Sin, 1.0);
  // Beyond 2^20 and not finite: the C library's values.
  for (const double x : {0x1p20 * 1.5, -3e9, 1e300, INF, -INF, NaN}) {
    const SinCosOf<double> got = vector_math::SinCos(x);
    EXPECT_EQ(std::isnan(got.Sin), std::isnan(std::sin(x))) << x;
    if (!std::isnan(got.Sin)) {
      EXPECT_EQ(got.Sin, std::sin(x)) << x;
      EXPECT_EQ(got.Cos, std::cos(x)) << x;
    }
  }
}

// Each lane of a vector the bits of its double, a lane beyond 2^20 (the C
// library's sin and cos) beside one within too.
TEST(VectorMath, EachLaneIsItsDoubleAlone) {
  const std::vector<double> x = Uniform(-3000, 3000, 100000, 3);
  for (std::size_t i = 0; i + 1 < x.size(); i += 2) {
    const Reals2 v{x[i], i % 10 == 0 ? x[i + 1] * 1e4 : -x[i + 1] / 100};
    const Reals2 e = vector_math::Exp(v);
    const SinCosOf<Reals2> t = vector_math::SinCos(v);
    for (int lane = 0; lane < 2; ++lane) {
      const SinCosOf<double> one = vector_math::SinCos(v[lane]);
      ASSERT_EQ(std::bit_cast<long long>(e[lane]),
                std::bit_cast<long long>(vector_math::Exp(v[lane])))
          << v[lane];
      ASSERT_EQ(std::bit_cast<long long>(t.Sin[lane]), std::bit_cast<long long>(one.Sin))
          << v[lane];
      ASSERT_EQ(std::bit_cast<long long>(t.Cos[lane]), std::bit_cast<long long>(one.Cos))
          << v[lane];
    }
  }
}

}  // namespace
}  // namespace tmstack
