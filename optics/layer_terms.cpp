#include "optics/layer_terms.hpp"

#include <cassert>

#include "complex/complex_functions.hpp"
#include "runtime/checked_real.hpp"

namespace tmstack {

void ComputeLayerTerms(const StackParams& params, Real angle, PerMedium<Matrix2>& LayerMatrix,
                       PerMedium<Complex>& NCosTheta, PerMedium<Complex>& Phase,
                       PerMedium<Complex>& CosThetaOverN) {
  assert(params.LayerCount >= 0 && params.LayerCount <= MAX_LAYERS);
  constexpr Place at = INCIDENCE_ANGLE_PLACE;
  const Real theta0 = Div(Mul(angle, PI_VALUE, at), 180, at);

  if (params.LayerCount < 1) return;

  // S = (-(Re N_1 sin theta0)^2, 0): minus the squared tangential component
  // of the wave vector, the same in every medium, so formed once per angle.
  const Real tangential = Mul(params.Index[1].Re, Sin(theta0), at);
  const Complex s{-Mul(tangential, tangential, at), 0};

  for (int j = 1; j <= params.LayerCount; ++j) {
    const Complex& index = params.Index[j];

    // c holds w = S + N_j^2 and then serves as the working variable of the
    // two divisions; with N_j = 0 both report the zero divisor and
    // CosThetaOverN[j] keeps xi_j.
    Complex c;
    ComplexMul(index, index, c);
    ComplexAdd(s, c, c);
    ComplexSqrt(c, NCosTheta[j]);
    CosThetaOverN[j] = NCosTheta[j];
    ComplexDiv(CosThetaOverN[j], index, c);
    ComplexDiv(c, index, CosThetaOverN[j]);

    if (j != 1) {
      constexpr Real TWO_PI = 2 * PI_VALUE;
      const Real p = Div(Mul(TWO_PI, params.Thickness[j], PHASE_FACTOR_PLACE), params.Wavelength,
                         PHASE_FACTOR_PLACE);
      ComplexMul({p, 0}, NCosTheta[j], Phase[j]);

      Matrix2& m = LayerMatrix[j];
      Complex sine;
      ComplexCosSin(Phase[j], m.M11, sine);
      m.M22 = m.M11;
      Complex u;
      ComplexMul({0, -1}, sine, u);
      ComplexDiv(u, CosThetaOverN[j], m.M12);
      ComplexMul(u, CosThetaOverN[j], m.M21);
    }
  }
}

}  // namespace tmstack
