// The lane headers are included into a namespace of the includer's choice
// (lane_arithmetic.hpp): this test's copy is its own.
#define TMSTACK_LANES_TARGET lanes_test
#include <tmstack/optics/lane_arithmetic.hpp>
#undef TMSTACK_LANES_TARGET

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace tmstack {
namespace {

using lanes_test::LaneArithmetic;
using lanes_test::LaneReal;

// Four lanes in two vectors of two, as the SSE2 lanes hold them.
constexpr int W = 4;
using Lanes = LaneReal<W, 2>;
using Arith = LaneArithmetic<W, 2>;
constexpr Place AT{0, 0};
constexpr double INF = std::numeric_limits<double>::infinity();

// Lanes a, b, a, b.
Lanes Make(double a, double b) {
  Lanes x;
  for (int i = 0; i < W; ++i) x.Set(i, i % 2 == 0 ? a : b);
  return x;
}
Lanes MakeEach(const double (&lanes)[W]) {
  Lanes x;
  for (int i = 0; i < W; ++i) x.Set(i, lanes[i]);
  return x;
}

// Every lane bit for bit as the scalar operation on that lane's values.
TEST(LaneArithmetic, EachLaneIsTheScalarOperation) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> any(-50, 50);
  std::vector<double> specials{0.0,   -0.0, 1e-310, -1e-310,
                               1e308, INF,  -INF,   std::numeric_limits<double>::quiet_NaN()};
  Arith arith;
  for (int round = 0; round < 2000; ++round) {
    double a[W];
    double b[W];
    for (int i = 0; i < W; ++i) {
      a[i] = round % 5 == 0 ? specials[rng() % specials.size()] : any(rng);
      b[i] = round % 7 == 0 ? specials[rng() % specials.size()] : any(rng);
    }
    const Lanes x = MakeEach(a);
    const Lanes y = MakeEach(b);
    const Lanes results[] = {arith.Add(x, y, AT), arith.Sub(x, y, AT), arith.Mul(x, y, AT),
                             arith.Div(x, y, AT), arith.Sqrt(x, AT),   arith.Exp(x, AT),
                             arith.Atan(x),       arith.Sin(x),        -x,
                             arith.SinCos(x).Sin, arith.SinCos(x).Cos};
    for (int i = 0; i < W; ++i) {
      const double expected[] = {a[i] + b[i],     a[i] - b[i],    a[i] * b[i],     a[i] / b[i],
                                 std::sqrt(a[i]), std::exp(a[i]), std::atan(a[i]), std::sin(a[i]),
                                 -a[i],           std::sin(a[i]), std::cos(a[i])};
      for (std::size_t k = 0; k < std::size(expected); ++k)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(results[k][i]),
                  std::bit_cast<std::uint64_t>(expected[k]))
            << "operation " << k << ", lane " << i << ": " << a[i] << ", " << b[i];
    }
  }
}

TEST(LaneArithmetic, MasksSelectLaneByLane) {
  struct Pair {
    Lanes Re;
    Lanes Im;
  };
  for (const Lanes x : {Make(1, -2), Make(0, -0.0)}) {
    const auto negative = x < 0;
    const auto zero = x == 0;
    const Pair chosen = Arith::Select(negative || zero, Pair{x, -x}, Pair{Lanes(7), Lanes(8)});
    const Lanes none = Arith::Select(!negative && !zero, Lanes(1), Lanes(0));
    for (int i = 0; i < W; ++i) {
      const bool pick = x[i] < 0 || x[i] == 0;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(chosen.Re[i]),
                std::bit_cast<std::uint64_t>(pick ? x[i] : 7.0));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(chosen.Im[i]),
                std::bit_cast<std::uint64_t>(pick ? -x[i] : 8.0));
      EXPECT_EQ(none[i], pick ? 0 : 1);
    }
  }
  EXPECT_TRUE(Arith::Any(Make(1, -2) < 0));
  EXPECT_FALSE(Arith::Any(Make(1, -2) > 5));
  EXPECT_TRUE(Arith::Any(MakeEach({1, 1, 1, -1}) < 0));  // the last lane of the second vector
}

TEST(LaneArithmetic, ANonFiniteValueOrAZeroDivisorInAnyLaneMarksTheEvaluation) {
  struct NoReport {};
  {
    Arith arith;
    arith.Note(Make(1, 2));
    arith.Note(Make(-1e308, 1e308));
    EXPECT_TRUE(arith.Clean());
    EXPECT_TRUE(arith.Clean());
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double bad : {INF, -INF, nan}) {
    for (int lane = 0; lane < W; ++lane) {
      double parts[W] = {1, 2, 3, 4};
      parts[lane] = bad;
      Arith arith;
      arith.Note(MakeEach(parts));
      arith.Note(Make(5, 6));  // a finite value after it hides nothing
      EXPECT_FALSE(arith.Clean()) << bad << " in lane " << lane;
      // Once marked, it stays marked.
      arith.Note(Make(1, 2));
      EXPECT_FALSE(arith.Clean());
      Arith gives_up;
      EXPECT_FALSE(gives_up.GivesUp(MakeEach(parts)));
      EXPECT_FALSE(gives_up.Clean());
    }
  }
  // Infinities of both signs in one lane, noted one after the other.
  Arith opposite;
  opposite.Note(Make(INF, 1));
  opposite.Note(Make(-INF, 1));
  EXPECT_FALSE(opposite.Clean());
  // A value noted after a clean check is checked too.
  Arith later;
  EXPECT_TRUE(later.Clean());
  later.Note(Make(1, nan));
  EXPECT_FALSE(later.Clean());

  Arith divides;
  EXPECT_FALSE(divides.LeavesResult(Make(1, 0) == 0, NoReport{}));
  EXPECT_FALSE(divides.Clean());
}

}  // namespace
}  // namespace tmstack
