// The sweep forms N^2, |N|^2 and the phase factors once per run
// (StackConstants); the layer terms must come out bit for bit as when every
// angle forms them itself, zero divisors and their stale values included.

#include "optics/layer_terms.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/expect_run_time_error.hpp"

namespace tmstack {
namespace {

using testing_support::FailsWith;

StackParams Stack(Real wavelength, std::initializer_list<Complex> indices, Real thickness) {
  StackParams params;
  params.Wavelength = wavelength;
  params.LayerCount = static_cast<std::int32_t>(indices.size());
  int j = 1;
  for (Complex index : indices) {
    params.Index[j] = index;
    params.Thickness[j] = (j == 1 || j == params.LayerCount) ? 0 : thickness * j;
    ++j;
  }
  return params;
}

bool SameBits(const LayerTerms& a, const LayerTerms& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(StackConstants, SameTermsAsFormedAtEveryAngle) {
  const StackParams stacks[] = {
      Stack(0.55, {{1.5, 0}, {1.38, 0}, {2.3, 0.01}, {1.38, 0}, {1, 0}}, 0.05),
      Stack(0.63, {{1.5, 0}, {0.2, 3.4}, {1, 0}}, 0.025),
      Stack(0.63, {{1.5, 0}, {0, 0}, {1.2, -0.1}, {1, 0}}, 0.1),  // a zero index, gain
      Stack(1.0, {{1.0, 0}, {1.0, 0}}, 0),                        // q = 0 at grazing incidence
  };
  const Real angles[] = {0.0, 12.5, 41.8, 44.4, 89.0, 90.0, 135.0};
  bool zero_divisors_seen = false;
  for (const StackParams& params : stacks) {
    const StackConstants constants = ComputeStackConstants(params);
    ASSERT_TRUE(constants.Usable);
    std::vector<LayerTerms> plain;
    std::vector<LayerTerms> fast;
    LayerTerms terms{};
    testing::internal::CaptureStdout();
    for (Real angle : angles) {
      ComputeLayerTerms(params, angle, terms.LayerMatrix, terms.NCosTheta, terms.Phase,
                        terms.CosThetaOverN);
      plain.push_back(terms);
    }
    const std::string plain_console = testing::internal::GetCapturedStdout();
    terms = LayerTerms{};
    testing::internal::CaptureStdout();
    for (Real angle : angles) {
      ComputeLayerTerms(params, constants, angle, terms.LayerMatrix, terms.NCosTheta, terms.Phase,
                        terms.CosThetaOverN);
      fast.push_back(terms);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), plain_console);
    zero_divisors_seen = zero_divisors_seen || !plain_console.empty();
    for (std::size_t i = 0; i < plain.size(); ++i)
      EXPECT_TRUE(SameBits(plain[i], fast[i])) << params.LayerCount << " media at " << angles[i];
  }
  EXPECT_TRUE(zero_divisors_seen);
}

TEST(StackConstants, NotUsableWhereTheirChecksCouldFail) {
  // Wavelength 0 must still fail with 200 at the phase factor, at the first
  // angle, after the first media's terms.
  const StackParams no_wavelength = Stack(0, {{1.5, 0}, {1.38, 0}, {1, 0}}, 0.1);
  const StackConstants constants = ComputeStackConstants(no_wavelength);
  EXPECT_FALSE(constants.Usable);
  LayerTerms terms{};
  EXPECT_TRUE(FailsWith(
      [&] {
        ComputeLayerTerms(no_wavelength, constants, 10, terms.LayerMatrix, terms.NCosTheta,
                          terms.Phase, terms.CosThetaOverN);
      },
      200, PHASE_FACTOR_PLACE));
  EXPECT_FALSE(ComputeStackConstants(Stack(1e-300, {{1.5, 0}, {1.38, 0}, {1, 0}}, 1e10)).Usable);
  EXPECT_TRUE(ComputeStackConstants(Stack(0, {{1.5, 0}}, 0)).Usable);  // one medium: no phase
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
