// Uses the installed reflectance core through a shared object (fresnel.cpp):
// a two-media stack evaluated at normal incidence must give the Fresnel
// reflectance ((n1 - n2) / (n1 + n2))^2. Exits 0 when every case agrees, 1
// otherwise.

#include <cmath>
#include <cstdio>

extern "C" double FresnelReflectance(double n1, double n2);

int main() {
  struct Case {
    double n1, n2;
  };
  constexpr Case cases[] = {{1.5, 1.0}, {1.0, 1.5}, {1.0, 3.4}, {2.2, 1.33}};
  int failures = 0;
  for (const Case& c : cases) {
    const double expected = std::pow((c.n1 - c.n2) / (c.n1 + c.n2), 2);
    const double actual = FresnelReflectance(c.n1, c.n2);
    const bool ok = std::fabs(actual - expected) <= 1e-14;
    std::printf("n1 %.2f  n2 %.2f  R(0) %.17g  Fresnel %.17g  %s\n", c.n1, c.n2, actual, expected,
                ok ? "ok" : "DIFFERS");
    if (!ok) ++failures;
  }
  return failures == 0 ? 0 : 1;
}
