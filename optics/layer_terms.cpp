#include "optics/layer_terms.hpp"

#include <cassert>

#include "complex/complex_functions.hpp"
#include "runtime/checked_real.hpp"

namespace tmstack {
namespace {

constexpr Real TWO_PI = 2 * PI_VALUE;

// theta0, the angle of incidence in radians.
Real IncidenceAngle(Real angle) {
  constexpr Place at = INCIDENCE_ANGLE_PLACE;
  return Div(Mul(angle, PI_VALUE, at), 180, at);
}

// S = (-(Re N_1 sin theta0)^2, 0): minus the squared tangential component of
// the wave vector, the same in every medium, so formed once per angle.
Complex TangentialTerm(const StackParams& params, Real theta0) {
  constexpr Place at = INCIDENCE_ANGLE_PLACE;
  const Real tangential = Mul(params.Index[1].Re, Sin(theta0), at);
  return {-Mul(tangential, tangential, at), 0};
}

// The matrix of medium j >= 2 from its phase thickness and TM factor.
[[gnu::always_inline]] inline void ComputeLayerMatrix(Complex phase, Complex cos_theta_over_n,
                                                      Matrix2& m) {
  Complex sine;
  ComplexCosSin(phase, m.M11, sine);
  m.M22 = m.M11;
  Complex u;
  ComplexMul({0, -1}, sine, u);
  ComplexDiv(u, cos_theta_over_n, m.M12);
  ComplexMul(u, cos_theta_over_n, m.M21);
}

}  // namespace

StackConstants ComputeStackConstants(const StackParams& params) {
  assert(params.LayerCount >= 0 && params.LayerCount <= MAX_LAYERS);
  StackConstants constants;
  bool finite = params.LayerCount < 2 || params.Wavelength != 0;
  for (int j = 1; j <= params.LayerCount; ++j) {
    const Complex index = params.Index[j];
    const Complex square = UncheckedMul(index, index);
    const Real norm = index.Im * index.Im + index.Re * index.Re;
    finite = finite && SumIsFinite(square.Re, square.Im, norm);
    constants.IndexSquared[j] = square;
    constants.IndexNorm[j] = norm;
    if (j != 1) {
      const Real phase_factor = TWO_PI * params.Thickness[j] / params.Wavelength;
      finite = finite && SumIsFinite(phase_factor);
      constants.PhaseFactor[j] = phase_factor;
    }
  }
  constants.Usable = finite;
  return constants;
}

void ComputeLayerTerms(const StackParams& params, Real angle, PerMedium<Matrix2>& LayerMatrix,
                       PerMedium<Complex>& NCosTheta, PerMedium<Complex>& Phase,
                       PerMedium<Complex>& CosThetaOverN) {
  assert(params.LayerCount >= 0 && params.LayerCount <= MAX_LAYERS);
  const Real theta0 = IncidenceAngle(angle);
  if (params.LayerCount < 1) return;
  const Complex s = TangentialTerm(params, theta0);

  for (int j = 1; j <= params.LayerCount; ++j) {
    const Complex index = params.Index[j];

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
      const Real p = Div(Mul(TWO_PI, params.Thickness[j], PHASE_FACTOR_PLACE), params.Wavelength,
                         PHASE_FACTOR_PLACE);
      ComplexMul({p, 0}, NCosTheta[j], Phase[j]);
      ComputeLayerMatrix(Phase[j], CosThetaOverN[j], LayerMatrix[j]);
    }
  }
}

void ComputeLayerTerms(const StackParams& params, const StackConstants& constants, Real angle,
                       PerMedium<Matrix2>& LayerMatrix, PerMedium<Complex>& NCosTheta,
                       PerMedium<Complex>& Phase, PerMedium<Complex>& CosThetaOverN) {
  if (!constants.Usable) {
    ComputeLayerTerms(params, angle, LayerMatrix, NCosTheta, Phase, CosThetaOverN);
    return;
  }
  assert(params.LayerCount >= 1 && params.LayerCount <= MAX_LAYERS);
  const Complex s = TangentialTerm(params, IncidenceAngle(angle));

  // As above, with N_j^2, |N_j|^2 and the phase factor taken from the
  // constants: the same values, whose checks could not fail.
  for (int j = 1; j <= params.LayerCount; ++j) {
    const Complex index = params.Index[j];
    const Real norm = constants.IndexNorm[j];
    Complex c;
    ComplexAdd(s, constants.IndexSquared[j], c);
    ComplexSqrt(c, NCosTheta[j]);
    CosThetaOverN[j] = NCosTheta[j];
    ComplexDivBy(CosThetaOverN[j], index, norm, c);
    ComplexDivBy(c, index, norm, CosThetaOverN[j]);

    if (j != 1) {
      ComplexMul({constants.PhaseFactor[j], 0}, NCosTheta[j], Phase[j]);
      ComputeLayerMatrix(Phase[j], CosThetaOverN[j], LayerMatrix[j]);
    }
  }
}

}  // namespace tmstack
