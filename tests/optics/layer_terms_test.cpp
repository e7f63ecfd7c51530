// The sweep forms N^2, |N|^2 and the phase factors once per run
// (StackConstants); the layer terms must come out bit for bit as when every
// angle forms them itself, zero divisors and their stale values included.

#include <tmstack/optics/layer_terms.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "support/expect_run_time_error.hpp"
#include "support/stacks.hpp"
#include "support/zero_divisor_log.hpp"

namespace tmstack {
namespace {

using testing_support::FailsWith;
using testing_support::ZeroDivisorLog;

// Interior layer j is j times `thickness` thick.
Stack LayeredStack(Real wavelength, std::initializer_list<Complex> indices, Real thickness) {
  std::vector<testing_support::Medium> media;
  for (Complex index : indices)
    media.push_back({index.Re, index.Im, thickness * static_cast<Real>(media.size() + 1)});
  return testing_support::MakeStack(wavelength, media);
}

bool SameBits(const LayerTerms& a, const LayerTerms& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(StackConstants, SameTermsAsFormedAtEveryAngle) {
  const Real angles[] = {0.0, 12.5, 41.8, 44.4, 89.0, 90.0, 135.0};
  const struct {
    Stack stack;
    std::vector<std::int32_t> zero_divisor_points;
  } cases[] = {
      {LayeredStack(0.55, {{1.5, 0}, {1.38, 0}, {2.3, 0.01}, {1.38, 0}, {1, 0}}, 0.05), {}},
      {LayeredStack(0.63, {{1.5, 0}, {0.2, 3.4}, {1, 0}}, 0.025), {}},
      // A zero index, then gain: both divisions by N_2 = 0 at every angle, and
      // at 0 degrees also u / q_2, for q_2 = xi_2 = sqrt(0 - 0) = 0.
      {LayeredStack(0.63, {{1.5, 0}, {0, 0}, {1.2, -0.1}, {1, 0}}, 0.1),
       {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}},
      // Grazing incidence: with PI_VALUE, 90 degrees leaves q_2 tiny, not 0.
      {LayeredStack(1.0, {{1.0, 0}, {1.0, 0}}, 0), {}},
  };
  for (const auto& c : cases) {
    const Stack& params = c.stack;
    const StackConstants constants = ComputeStackConstants(params);
    ASSERT_TRUE(constants.Usable);
    std::vector<LayerTerms> plain;
    std::vector<LayerTerms> fast;
    LayerTerms terms{};
    ZeroDivisorLog plain_log;
    for (std::int32_t i = 0; i < std::ssize(angles); ++i) {
      ComputeLayerTerms(params, angles[i], terms, plain_log.Report(i));
      plain.push_back(terms);
    }
    terms = LayerTerms{};
    ZeroDivisorLog fast_log;
    for (std::int32_t i = 0; i < std::ssize(angles); ++i) {
      ComputeLayerTerms(params, constants, angles[i], terms, fast_log.Report(i));
      fast.push_back(terms);
    }
    EXPECT_EQ(plain_log.Points, c.zero_divisor_points) << params.MediaCount << " media";
    EXPECT_EQ(fast_log.Points, c.zero_divisor_points) << params.MediaCount << " media";
    for (std::size_t i = 0; i < plain.size(); ++i)
      EXPECT_TRUE(SameBits(plain[i], fast[i])) << params.MediaCount << " media at " << angles[i];
  }
}

TEST(StackConstants, NotUsableWhereTheirChecksCouldFail) {
  // Wavelength 0 must still fail with 200 at the phase factor, at the first
  // angle, after the first media's terms.
  const Stack no_wavelength = LayeredStack(0, {{1.5, 0}, {1.38, 0}, {1, 0}}, 0.1);
  const StackConstants constants = ComputeStackConstants(no_wavelength);
  EXPECT_FALSE(constants.Usable);
  LayerTerms terms{};
  ZeroDivisorLog log;
  EXPECT_TRUE(
      FailsWith([&] { ComputeLayerTerms(no_wavelength, constants, 10, terms, log.Report()); }, 200,
                PHASE_FACTOR_PLACE));
  EXPECT_FALSE(
      ComputeStackConstants(LayeredStack(1e-300, {{1.5, 0}, {1.38, 0}, {1, 0}}, 1e10)).Usable);
  EXPECT_TRUE(
      ComputeStackConstants(LayeredStack(0, {{1.5, 0}}, 0)).Usable);  // one medium: no phase
}

TEST(MatrixMul, OverflowFailsAtTheFirstBadOperation) {
  Matrix2 big{{1e200, 0}, {0, 0}, {0, 0}, {1, 0}};
  Matrix2 c;
  EXPECT_TRUE(FailsWith([&] { MatrixMul(big, big, c); }, 205, COMPLEX_MUL_PLACE));
  // Finite products whose sum overflows.
  Matrix2 half{{1e308, 0}, {1e308, 0}, {0, 0}, {0, 0}};
  Matrix2 ones{{1, 0}, {0, 0}, {1, 0}, {0, 0}};
  EXPECT_TRUE(FailsWith([&] { MatrixMul(half, ones, c); }, 205, COMPLEX_ADD_PLACE));
  // Finite elements whose sum overflows: a false alarm, no error.
  Matrix2 large{{1e308, 0}, {0, 0}, {0, 0}, {1e308, 0}};
  MatrixMul(large, IDENTITY_MATRIX, c);
  EXPECT_EQ(c, large);
  // Without a failure the product is the formula's.
  MatrixMul(ones, IDENTITY_MATRIX, c);
  EXPECT_EQ(c, ones);
}

}  // namespace
}  // namespace tmstack
