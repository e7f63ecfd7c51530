// Uses the installed reflectance core: a two-media stack evaluated at normal
// incidence must give the Fresnel reflectance ((n1 - n2) / (n1 + n2))^2.
// Exits 0 when every case agrees, 1 otherwise.

#include <cmath>
#include <cstdio>

#include "complex/complex.hpp"
#include "optics/layer_terms.hpp"
#include "optics/reflection.hpp"
#include "optics/stack_params.hpp"

namespace {

// R of the stack at one angle of incidence, in degrees.
double ReflectanceAt(const tmstack::StackParams& params, double angle) {
  tmstack::LayerTerms terms;
  tmstack::ComputeLayerTerms(params, angle, terms.LayerMatrix, terms.NCosTheta, terms.Phase,
                             terms.CosThetaOverN);
  tmstack::Complex r{0, 0};
  tmstack::ComputeReflection(params, terms.CosThetaOverN, terms.LayerMatrix, r);
  double reflectance = 0;
  tmstack::ComplexAbs2(r, reflectance);
  return reflectance;
}

}  // namespace

int main() {
  struct Case {
    double n1, n2;
  };
  constexpr Case cases[] = {{1.5, 1.0}, {1.0, 1.5}, {1.0, 3.4}, {2.2, 1.33}};
  int failures = 0;
  for (const Case& c : cases) {
    tmstack::StackParams params;
    params.LayerCount = 2;
    params.Wavelength = 0.63;
    params.Index[1] = {c.n1, 0};
    params.Index[2] = {c.n2, 0};
    const double expected = std::pow((c.n1 - c.n2) / (c.n1 + c.n2), 2);
    const double actual = ReflectanceAt(params, 0);
    const bool ok = std::fabs(actual - expected) <= 1e-14;
    std::printf("n1 %.2f  n2 %.2f  R(0) %.17g  Fresnel %.17g  %s\n", c.n1, c.n2, actual, expected,
                ok ? "ok" : "DIFFERS");
    if (!ok) ++failures;
  }
  return failures == 0 ? 0 : 1;
}
