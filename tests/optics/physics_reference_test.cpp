// An independent check of the optics: TM reflectance computed a second way,
// the way one checks it by hand, and compared with the program's R.
//
// The reference is the recursive Fresnel (Airy) formula over the interfaces,
// from the exit side back to the incident side, in std::complex<long double>:
//   r_(j,j+1) = (N_(j+1)^2 xi_j - N_j^2 xi_(j+1)) / (N_(j+1)^2 xi_j + N_j^2 xi_(j+1))
//   G_j       = (r_(j,j+1) + G_(j+1) e^(2i b_(j+1))) / (1 + r_(j,j+1) G_(j+1) e^(2i b_(j+1)))
//   b_j       = k0 d_j xi_j,   xi_j = sqrt(N_j^2 - (n_1 sin theta)^2),   R = |G_1|^2
// with the physical branch of every xi_j (Im >= 0, and Re >= 0 where Im = 0).
// It shares nothing with optics/ or complex/ but the parameter types.
//
// The program works with its own value of pi, 3.1415927 (PI_VALUE): in the
// angle (degrees to radians), in 2 pi of the phase and, for an argument with
// a negative real part, inside its complex square root. The first two are
// constants of the program, fixed for the user like the wavelength: the
// reference is given the same angle in radians and the same 2 pi so that the
// comparison measures the physics. The third is a deviation of the square
// root itself and is measured below.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include <tmstack/optics/stack_evaluator.hpp>
#include "support/stacks.hpp"
#include "support/zero_divisor_log.hpp"

namespace tmstack {
namespace {

using testing_support::MakeStack;
using testing_support::Medium;
using LongComplex = std::complex<long double>;

constexpr long double TRUE_PI = std::numbers::pi_v<long double>;
constexpr long double PROGRAM_PI = 3.1415927L;

// Agreement required between the program and the reference.
constexpr double R_TOLERANCE = 1e-9;
// Closed forms that hold exactly in the physics (R = 1, R <= 1): only the
// rounding of double arithmetic separates the program from them.
constexpr double EXACT_TOLERANCE = 1e-12;

// How the reference takes its square root of N_j^2 - (n_1 sin theta)^2.
enum class Root {
  Physical,  // the true root on the physical branch
  // The physical root turned as the program's root turns it: its angle is
  // taken from atan plus PI_VALUE (not pi) in the upper-left quadrant, and is
  // PI_VALUE / 4 (not pi / 4) on the positive imaginary axis.
  AsProgram,
};

LongComplex NormalComponent(LongComplex w, Root root) {
  LongComplex xi = std::sqrt(w);
  if (xi.imag() < 0 || (xi.imag() == 0 && xi.real() < 0)) xi = -xi;
  if (root == Root::AsProgram && w.imag() != 0 && w.real() <= 0) {
    const long double turn = w.real() < 0 ? (PROGRAM_PI - TRUE_PI) / 2 : (PROGRAM_PI - TRUE_PI) / 4;
    xi *= std::polar(1.0L, turn);
  }
  return xi;
}

struct ReferenceResult {
  long double R = 0;
  bool upper_left_root = false;  // some xi_j came from Re w <= 0 < Im w
};

ReferenceResult ReferenceR(const Stack& p, double angle_degrees, Root root = Root::Physical,
                           long double pi_of_phase = PROGRAM_PI) {
  ReferenceResult result;
  const int count = p.MediaCount;
  if (count < 2) return result;
  const long double theta = static_cast<long double>(angle_degrees) * PROGRAM_PI / 180;
  const long double tangential = static_cast<long double>(p.Index[1].Re) * std::sin(theta);
  const long double k0 = 2 * pi_of_phase / static_cast<long double>(p.Wavelength);

  std::vector<LongComplex> index(static_cast<std::size_t>(count + 1));
  std::vector<LongComplex> xi(index.size());
  for (int j = 1; j <= count; ++j) {
    // Only the real part of the incident index enters.
    index[j] = j == 1 ? LongComplex(p.Index[1].Re, 0) : LongComplex(p.Index[j].Re, p.Index[j].Im);
    const LongComplex w = index[j] * index[j] - tangential * tangential;
    if (w.imag() != 0 && w.real() <= 0) result.upper_left_root = true;
    xi[j] = NormalComponent(w, root);
  }
  auto interface = [&](int j) {
    const LongComplex a = index[j + 1] * index[j + 1] * xi[j];
    const LongComplex b = index[j] * index[j] * xi[j + 1];
    return (a - b) / (a + b);
  };
  LongComplex g = interface(count - 1);
  for (int j = count - 2; j >= 1; --j) {
    const long double d = static_cast<long double>(p.Thickness[j + 1]);
    const LongComplex phase = std::exp(LongComplex(0, 2) * k0 * d * xi[j + 1]);
    const LongComplex r = interface(j);
    g = (r + g * phase) / (1.0L + r * g * phase);
  }
  result.R = std::norm(g);
  return result;
}

double ProgramR(const Stack& p, double angle_degrees) {
  testing_support::ZeroDivisorLog zero_divisors;
  StackEvaluator evaluator(p, zero_divisors);
  const double reflectance = evaluator.At(angle_degrees).R;
  EXPECT_TRUE(zero_divisors.Points.empty());
  return reflectance;
}

// Uniform in [lo, hi] from 53 random bits, the same on every platform.
double Uniform(std::mt19937_64& random, double lo, double hi) {
  const double u = static_cast<double>(random() >> 11) * 0x1p-53;
  return lo + (hi - lo) * u;
}

// A physical stack: lossless incident medium, dielectrics n 1 ... 3.5 with
// 0 <= k <= 0.3 (a third of them lossless), metal films n 0.05 ... 1.5 with
// 0.5 <= k <= 6, 1 to 10 media, thicknesses up to one wavelength.
Stack RandomStack(std::mt19937_64& random) {
  const int count = 1 + static_cast<int>(random() % 10);
  const double wavelength = Uniform(random, 0.2, 2.0);
  std::vector<Medium> media;
  for (int j = 1; j <= count; ++j) {
    Medium m{};
    if (j > 1 && random() % 3 == 0) {
      m.n = Uniform(random, 0.05, 1.5);
      m.k = Uniform(random, 0.5, 6.0);
    } else {
      m.n = Uniform(random, 1.0, 3.5);
      m.k = (j == 1 || random() % 3 == 0) ? 0.0 : Uniform(random, 0.0, 0.3);
    }
    m.d = Uniform(random, 0.0, wavelength);
    media.push_back(m);
  }
  return MakeStack(wavelength, media);
}

constexpr int STACK_COUNT = 400;
constexpr int ANGLES_PER_STACK = 12;
constexpr std::uint64_t SEED = 20240613;

struct Comparison {
  int stacks = 0;
  int points = 0;
  int upper_left_points = 0;
  double worst_physical = 0;       // against the true root, over all points
  double worst_plain = 0;          // the same, over points without an upper-left root
  double worst_as_program = 0;     // against the root turned as the program's
  double worst_true_pi_phase = 0;  // as program, but with 2 pi in the phase
};

Comparison CompareRandomStacks() {
  std::mt19937_64 random(SEED);
  Comparison c;
  for (int s = 0; s < STACK_COUNT; ++s) {
    const Stack p = RandomStack(random);
    ++c.stacks;
    for (int a = 0; a < ANGLES_PER_STACK; ++a) {
      const double angle = a == 0 ? 0.0 : Uniform(random, 0.0, 89.0);
      const double program = ProgramR(p, angle);
      const ReferenceResult physical = ReferenceR(p, angle);
      const ReferenceResult turned = ReferenceR(p, angle, Root::AsProgram);
      const ReferenceResult true_pi = ReferenceR(p, angle, Root::AsProgram, TRUE_PI);
      const auto diff = [&](const ReferenceResult& ref) {
        return static_cast<double>(std::fabs(static_cast<long double>(program) - ref.R));
      };
      ++c.points;
      c.worst_physical = std::max(c.worst_physical, diff(physical));
      if (physical.upper_left_root) {
        ++c.upper_left_points;
      } else {
        c.worst_plain = std::max(c.worst_plain, diff(physical));
      }
      c.worst_as_program = std::max(c.worst_as_program, diff(turned));
      c.worst_true_pi_phase = std::max(c.worst_true_pi_phase, diff(true_pi));
      EXPECT_LE(diff(turned), R_TOLERANCE) << "stack " << s << " angle " << angle;
    }
  }
  return c;
}

// The program agrees with the reference to 1e-9 in R on every stack once the
// reference turns its square root as the program's does: what is left is the
// rounding of double arithmetic. Against the true root, points where some
// medium has N^2 - (n_1 sin theta)^2 in the upper-left quadrant (metal films,
// evanescent waves in lossy media) differ by more: the program's root is
// turned there by (3.1415927 - pi) / 2 = 2.3e-8 rad, and R moves with it,
// measured here and bounded by PI_VALUE_ROOT_TOLERANCE. All other points
// meet 1e-9 against the true root.
TEST(PhysicsReference, RandomStacksAgreeWithRecursiveFresnel) {
  const Comparison c = CompareRandomStacks();
  std::printf(
      "compared %d stacks, %d points (%d with an upper-left root)\n"
      "largest |R - R_ref|: %.3g with the root turned as the program's, %.3g without an\n"
      "upper-left root, %.3g against the true root everywhere, %.3g with 2 pi in the phase\n",
      c.stacks, c.points, c.upper_left_points, c.worst_as_program, c.worst_plain, c.worst_physical,
      c.worst_true_pi_phase);
  EXPECT_EQ(c.stacks, STACK_COUNT);
  EXPECT_GT(c.upper_left_points, c.points / 10) << "the table must exercise the upper-left root";
  EXPECT_LE(c.worst_as_program, R_TOLERANCE);
  EXPECT_LE(c.worst_plain, R_TOLERANCE);
  // The turned root's effect, measured at 7.3e-8 on this table: well above
  // the rounding, far below the four decimals the results file shows.
  constexpr double PI_VALUE_ROOT_TOLERANCE = 2e-7;
  EXPECT_LE(c.worst_physical, PI_VALUE_ROOT_TOLERANCE);
  EXPECT_GT(c.worst_physical, R_TOLERANCE) << "the turned root should be visible";
  // The phase's 2 pi is a constant of the program for the same reason.
  EXPECT_GT(c.worst_true_pi_phase, R_TOLERANCE);
}

// Fresnel's rp at a single interface, written with the refraction angle.
long double FresnelR(long double n1, LongComplex n2, long double angle_degrees) {
  const long double theta = angle_degrees * PROGRAM_PI / 180;
  const LongComplex sin2 = n1 * std::sin(theta) / n2;
  LongComplex cos2 = std::sqrt(1.0L - sin2 * sin2);
  if (cos2.imag() < 0) cos2 = -cos2;
  const LongComplex rp = (n2 * std::cos(theta) - n1 * cos2) / (n2 * std::cos(theta) + n1 * cos2);
  return std::norm(rp);
}

// The angle in degrees whose conversion with PI_VALUE gives theta radians.
double Degrees(double theta) { return theta * 180 / PI_VALUE; }

TEST(PhysicsReference, TwoMediaFollowFresnel) {
  struct Case {
    double n1, n2, k2, angle;
    double tolerance = R_TOLERANCE;
  };
  const Case cases[] = {
      {1.0, 1.5, 0.0, 0.0, 1e-15},  // ((1 - 1.5) / (1 + 1.5))^2 = 0.04
      {1.0, 1.5, 0.0, 30.0, 1e-15},
      {1.0, 1.5, 0.0, 56.3099},
      {1.0, 1.5, 0.0, Degrees(std::atan(1.5)), 1e-20},  // Brewster's angle: R = 0
      // rising towards 1 at grazing incidence
      {1.0, 1.5, 0.0, 80.0},
      {1.0, 1.5, 0.0, 85.0},
      {1.0, 1.5, 0.0, 89.0},
      {1.0, 1.5, 0.0, 89.99},
      {1.5, 1.0, 0.0, 20.0},
      {1.5, 1.0, 0.0, 41.0},  // just below the critical angle, 41.8
      {1.0, 3.5, 0.3, 45.0},
      {1.33, 2.2, 0.05, 70.0},
      {2.0, 1.2, 0.1, 20.0},
      {1.0, 1.0, 0.0, 40.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n1 << " | " << c.n2 << "+" << c.k2 << "i at " << c.angle);
    const Stack p = MakeStack(0.6, {{c.n1, 0, 0}, {c.n2, c.k2, 0}});
    const long double expected = FresnelR(c.n1, {c.n2, c.k2}, c.angle);
    EXPECT_NEAR(ProgramR(p, c.angle), static_cast<double>(expected), c.tolerance);
  }
}

// A metal surface, and an absorbing medium beyond the critical angle:
// N^2 - (n_1 sin theta)^2 lies in the upper-left quadrant, where the
// program's root is turned by 2.3e-8 rad; R then differs from Fresnel's by
// up to about 2e-8 (below 5e-8 here), not by rounding.
TEST(PhysicsReference, UpperLeftRootDiffersFromFresnelOnlyByTheTurn) {
  struct Case {
    double n1, n2, k2, angle;
  };
  const Case cases[] = {
      {1.0, 0.2, 3.4, 0.0},   {1.0, 0.2, 3.4, 44.0}, {1.0, 0.2, 3.4, 80.0},
      {1.5, 0.05, 6.0, 30.0}, {2.0, 1.2, 0.1, 60.0}, {3.5, 1.0, 0.01, 45.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n1 << " | " << c.n2 << "+" << c.k2 << "i at " << c.angle);
    const Stack p = MakeStack(0.6, {{c.n1, 0, 0}, {c.n2, c.k2, 0}});
    const double program = ProgramR(p, c.angle);
    EXPECT_NEAR(program, static_cast<double>(FresnelR(c.n1, {c.n2, c.k2}, c.angle)), 5e-8);
    EXPECT_NEAR(program, static_cast<double>(ReferenceR(p, c.angle, Root::AsProgram).R),
                R_TOLERANCE);
  }
}

// One layer at normal incidence: a quarter-wave layer gives
// R = ((n1 n3 - n2^2) / (n1 n3 + n2^2))^2, a half-wave layer is absent.
TEST(PhysicsReference, SingleLayerFollowsAiry) {
  const double wavelength = 0.6;
  struct Case {
    double n1, n2, n3, waves;  // optical thickness n2 d in wavelengths
    double expected;
  };
  const auto quarter = [](double n1, double n2, double n3) {
    const double x = (n1 * n3 - n2 * n2) / (n1 * n3 + n2 * n2);
    return x * x;
  };
  const auto bare = [](double n1, double n3) {
    const double x = (n1 - n3) / (n1 + n3);
    return x * x;
  };
  const Case cases[] = {
      {1.0, 1.38, 1.52, 0.25, quarter(1.0, 1.38, 1.52)},
      {1.0, 2.35, 1.52, 0.25, quarter(1.0, 2.35, 1.52)},
      {1.0, 1.2328828, 1.52, 0.25, quarter(1.0, 1.2328828, 1.52)},  // n2 = sqrt(n1 n3): R = 0
      {1.0, 2.35, 1.52, 0.5, bare(1.0, 1.52)},
      {1.33, 3.0, 1.0, 1.5, bare(1.33, 1.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n1 << " | " << c.n2 << " x " << c.waves << " | " << c.n3);
    // The program's phase is 2 PI_VALUE n2 d / lambda: the layer is a quarter
    // wave for its 2 pi.
    const double d = c.waves * wavelength / c.n2 * static_cast<double>(TRUE_PI / PROGRAM_PI);
    const Stack p = MakeStack(wavelength, {{c.n1, 0, 0}, {c.n2, 0, d}, {c.n3, 0, 0}});
    EXPECT_NEAR(ProgramR(p, 0.0), c.expected, R_TOLERANCE);
  }

  // Oblique incidence on an absorbing layer: the Airy sum written out.
  const Stack p = MakeStack(wavelength, {{1.0, 0, 0}, {2.1, 0.2, 0.23}, {1.52, 0, 0}});
  for (const double angle : {10.0, 45.0, 70.0}) {
    SCOPED_TRACE(angle);
    const long double theta = angle * PROGRAM_PI / 180;
    const LongComplex n2(2.1, 0.2);
    const long double n3 = 1.52;
    const LongComplex c1 = std::cos(theta);
    const LongComplex c2 = std::sqrt(1.0L - std::pow(std::sin(theta) / n2, 2));
    const LongComplex c3 = std::sqrt(1.0L - std::pow(std::sin(theta) / n3, 2));
    const LongComplex r12 = (n2 * c1 - 1.0L * c2) / (n2 * c1 + 1.0L * c2);
    const LongComplex r23 = (n3 * c2 - n2 * c3) / (n3 * c2 + n2 * c3);
    const LongComplex beta = 2 * PROGRAM_PI / wavelength * 0.23L * n2 * c2;
    const LongComplex e = std::exp(LongComplex(0, 2) * beta);
    const long double expected = std::norm((r12 + r23 * e) / (1.0L + r12 * r23 * e));
    EXPECT_NEAR(ProgramR(p, angle), static_cast<double>(expected), R_TOLERANCE);
  }
}

TEST(PhysicsReference, TotalInternalReflectionIsComplete) {
  struct Case {
    std::vector<Medium> media;
    std::vector<double> angles;  // besides 0.5, 5 and 20 degrees beyond the critical angle
  };
  const Case cases[] = {
      {{{1.5, 0, 0}, {1.0, 0, 0}}, {42, 46, 50, 54, 58, 62, 66, 70, 74, 78, 82, 86}},
      {{{3.5, 0, 0}, {1.0, 0, 0}}, {}},
      {{{1.5, 0, 0}, {2.0, 0, 0.3}, {1.0, 0, 0}}, {}},                   // layer above critical
      {{{1.7, 0, 0}, {1.2, 0, 0.05}, {2.4, 0, 0.4}, {1.33, 0, 0}}, {}},  // tunnelling layer
      {{{2.5, 0, 0}, {1.0, 0, 0.1}, {1.45, 0, 0.2}, {2.2, 0, 0.7}, {1.0, 0, 0}}, {}},
  };
  for (const Case& c : cases) {
    const Stack p = MakeStack(0.6, c.media);
    const double critical =
        std::asin(c.media.back().n / c.media.front().n) * 180 / std::numbers::pi;
    std::vector<double> angles = c.angles;
    for (const double above : {0.5, 5.0, 20.0}) angles.push_back(std::min(critical + above, 89.0));
    for (const double angle : angles) {
      SCOPED_TRACE(testing::Message() << c.media.size() << " media at " << angle);
      EXPECT_NEAR(ProgramR(p, angle), 1.0, EXACT_TOLERANCE);
    }
  }
}

TEST(PhysicsReference, LosslessStacksNeverReflectMoreThanAll) {
  std::mt19937_64 random(SEED + 1);
  int points = 0;
  for (int s = 0; s < 200; ++s) {
    const int count = 2 + static_cast<int>(random() % 9);
    const double wavelength = Uniform(random, 0.2, 2.0);
    std::vector<Medium> media;
    for (int j = 0; j < count; ++j)
      media.push_back({Uniform(random, 1.0, 3.5), 0.0, Uniform(random, 0.0, wavelength)});
    const Stack p = MakeStack(wavelength, media);
    for (int a = 0; a < 10; ++a) {
      const double angle = Uniform(random, 0.0, 89.0);
      const double r = ProgramR(p, angle);
      EXPECT_GE(r, 0.0);
      EXPECT_LE(r, 1.0 + EXACT_TOLERANCE) << "stack " << s << " angle " << angle;
      ++points;
    }
  }
  EXPECT_EQ(points, 2000);
}

// A layer of zero thickness has the identity for its matrix, whatever its
// index, so R is the same to the last bit as without it.
TEST(PhysicsReference, ZeroThicknessLayerChangesNothing) {
  struct Case {
    std::vector<Medium> without;
    std::vector<Medium> inserted;  // each at every place between two media
    std::vector<double> angles;
  };
  const Case cases[] = {
      {{{1.0, 0, 0}, {2.0, 0.1, 0.2}, {0.2, 3.4, 0.05}, {1.5, 0, 0}},
       {{1.38, 0, 0}, {0.2, 3.4, 0}, {3.5, 0.3, 0}},
       {0.0, 33.3, 71.0}},
      {{{1.5, 0, 0}, {1.0, 0, 0}}, {{2.0, 0.1, 0}}, {0.0, 20.0, 40.0, 60.0}},
  };
  for (const Case& c : cases) {
    for (const Medium& inserted : c.inserted) {
      for (std::size_t at = 1; at < c.without.size(); ++at) {
        std::vector<Medium> with = c.without;
        with.insert(with.begin() + static_cast<std::ptrdiff_t>(at), inserted);
        const Stack a = MakeStack(0.6, c.without);
        const Stack b = MakeStack(0.6, with);
        for (const double angle : c.angles) {
          SCOPED_TRACE(testing::Message() << "index " << inserted.n << "+" << inserted.k << "i at "
                                          << at << ", " << angle);
          EXPECT_EQ(ProgramR(b, angle), ProgramR(a, angle));
        }
      }
    }
  }
}

}  // namespace
}  // namespace tmstack
