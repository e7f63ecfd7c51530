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
Complex TangentialTerm(const Stack& stack, Real theta0) {
  constexpr Place at = INCIDENCE_ANGLE_PLACE;
  const Real tangential = Mul(stack.Index[1].Re, Sin(theta0), at);
  return {-Mul(tangential, tangential, at), 0};
}

// The matrix of medium j >= 2 from its phase thickness and TM factor.
[[gnu::always_inline]] inline void ComputeLayerMatrix(Complex phase, Complex cos_theta_over_n,
                                                      Matrix2& m, ZeroDivisorReport report) {
  Complex sine;
  ComplexCosSin(phase, m.M11, sine);
  m.M22 = m.M11;
  Complex u;
  ComplexMul({0, -1}, sine, u);
  ComplexDiv(u, cos_theta_over_n, m.M12, report);
  ComplexMul(u, cos_theta_over_n, m.M21);
}

}  // namespace

StackConstants ComputeStackConstants(const Stack& stack) {
  assert(stack.LayerCount >= 0 && stack.LayerCount <= MAX_LAYERS);
  StackConstants constants;
  bool finite = stack.LayerCount < 2 || stack.Wavelength != 0;
  for (int j = 1; j <= stack.LayerCount; ++j) {
    const Complex index = stack.Index[j];
    const Complex square = UncheckedMul(index, index);
    const Real norm = index.Im * index.Im + index.Re * index.Re;
    finite = finite && SumIsFinite(square.Re, square.Im, norm);
    constants.IndexSquared[j] = square;
    constants.IndexNorm[j] = norm;
    if (j != 1) {
      const Real phase_factor = TWO_PI * stack.Thickness[j] / stack.Wavelength;
      finite = finite && SumIsFinite(phase_factor);
      constants.PhaseFactor[j] = phase_factor;
    }
  }
  constants.Usable = finite;
  return constants;
}

namespace {

// The terms for either polarisation: the same method, only q_j differs. A
// template parameter, so that the TM loop is the one it always was.
template <Polarisation pol>
void LayerTermsChecked(const Stack& stack, Real angle, PerMedium<Matrix2>& LayerMatrix,
                       PerMedium<Complex>& NCosTheta, PerMedium<Complex>& Phase,
                       PerMedium<Complex>& CosThetaOverN, ZeroDivisorReport report) {
  assert(stack.LayerCount >= 0 && stack.LayerCount <= MAX_LAYERS);
  const Real theta0 = IncidenceAngle(angle);
  if (stack.LayerCount < 1) return;
  const Complex s = TangentialTerm(stack, theta0);

  for (int j = 1; j <= stack.LayerCount; ++j) {
    const Complex index = stack.Index[j];

    // c holds w = S + N_j^2 and then serves as the working variable of the
    // two divisions; with N_j = 0 both report the zero divisor and
    // CosThetaOverN[j] keeps xi_j.
    Complex c;
    ComplexMul(index, index, c);
    ComplexAdd(s, c, c);
    ComplexSqrt(c, NCosTheta[j]);
    CosThetaOverN[j] = NCosTheta[j];
    if constexpr (pol == Polarisation::P) {
      ComplexDiv(CosThetaOverN[j], index, c, report);
      ComplexDiv(c, index, CosThetaOverN[j], report);
    }

    if (j != 1) {
      const Real p = Div(Mul(TWO_PI, stack.Thickness[j], PHASE_FACTOR_PLACE), stack.Wavelength,
                         PHASE_FACTOR_PLACE);
      ComplexMul({p, 0}, NCosTheta[j], Phase[j]);
      ComputeLayerMatrix(Phase[j], CosThetaOverN[j], LayerMatrix[j], report);
    }
  }
}

template <Polarisation pol>
void LayerTermsFor(const Stack& stack, const StackConstants& constants, Real angle,
                   PerMedium<Matrix2>& LayerMatrix, PerMedium<Complex>& NCosTheta,
                   PerMedium<Complex>& Phase, PerMedium<Complex>& CosThetaOverN,
                   ZeroDivisorReport report) {
  if (!constants.Usable) {
    LayerTermsChecked<pol>(stack, angle, LayerMatrix, NCosTheta, Phase, CosThetaOverN, report);
    return;
  }
  assert(stack.LayerCount >= 1 && stack.LayerCount <= MAX_LAYERS);
  const Complex s = TangentialTerm(stack, IncidenceAngle(angle));

  // As above, with N_j^2, |N_j|^2 and the phase factor taken from the
  // constants: the same values, whose checks could not fail.
  for (int j = 1; j <= stack.LayerCount; ++j) {
    const Complex index = stack.Index[j];
    const Real norm = constants.IndexNorm[j];
    Complex c;
    ComplexAdd(s, constants.IndexSquared[j], c);
    ComplexSqrt(c, NCosTheta[j]);
    CosThetaOverN[j] = NCosTheta[j];
    if constexpr (pol == Polarisation::P) {
      ComplexDivBy(CosThetaOverN[j], index, norm, c, report);
      ComplexDivBy(c, index, norm, CosThetaOverN[j], report);
    }

    if (j != 1) {
      ComplexMul({constants.PhaseFactor[j], 0}, NCosTheta[j], Phase[j]);
      ComputeLayerMatrix(Phase[j], CosThetaOverN[j], LayerMatrix[j], report);
    }
  }
}

}  // namespace

void ComputeLayerTerms(const Stack& stack, Real angle, PerMedium<Matrix2>& LayerMatrix,
                       PerMedium<Complex>& NCosTheta, PerMedium<Complex>& Phase,
                       PerMedium<Complex>& CosThetaOverN, ZeroDivisorReport report) {
  LayerTermsChecked<Polarisation::P>(stack, angle, LayerMatrix, NCosTheta, Phase, CosThetaOverN,
                                     report);
}

void ComputeLayerTerms(const Stack& stack, const StackConstants& constants, Real angle,
                       PerMedium<Matrix2>& LayerMatrix, PerMedium<Complex>& NCosTheta,
                       PerMedium<Complex>& Phase, PerMedium<Complex>& CosThetaOverN,
                       ZeroDivisorReport report) {
  LayerTermsFor<Polarisation::P>(stack, constants, angle, LayerMatrix, NCosTheta, Phase,
                                 CosThetaOverN, report);
}

void ComputeLayerTerms(Polarisation pol, const Stack& stack, const StackConstants& constants,
                       Real angle, PerMedium<Matrix2>& LayerMatrix, PerMedium<Complex>& NCosTheta,
                       PerMedium<Complex>& Phase, PerMedium<Complex>& CosThetaOverN,
                       ZeroDivisorReport report) {
  if (pol == Polarisation::S)
    LayerTermsFor<Polarisation::S>(stack, constants, angle, LayerMatrix, NCosTheta, Phase,
                                   CosThetaOverN, report);
  else
    LayerTermsFor<Polarisation::P>(stack, constants, angle, LayerMatrix, NCosTheta, Phase,
                                   CosThetaOverN, report);
}

}  // namespace tmstack
