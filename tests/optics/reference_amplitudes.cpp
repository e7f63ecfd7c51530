#include "optics/reference_amplitudes.hpp"

#include <cassert>

#include <tmstack/numeric/checked_real.hpp>
#include <tmstack/numeric/run_time_error.hpp>
#include <tmstack/optics/reflection.hpp>

namespace tmstack {

ReferenceAmplitudes::ReferenceAmplitudes(const Stack& stack, Polarisation pol,
                                         ZeroDivisorSink& sink)
    : stack_(CheckedStack(stack)),
      pol_(pol),
      constants_(ComputeStackConstants(stack_)),
      sink_(&sink) {}

ReferencePoint ReferenceAmplitudes::At(Real angle) {
  const ZeroDivisorReport report{sink_, next_point_};
  const int n = stack_.MediaCount;
  ComputeLayerTerms(pol_, stack_, constants_, angle, terms_, report);
  DeferredCheckMode mode;
  const CharacteristicSums<Complex> sums =
      FormCharacteristicSums(mode, n, terms_.Admittance, terms_.LayerMatrix);
  r_ = FormReflectionCoefficient(mode, sums, r_, report);
  const Complex denominator = mode.Evaluate<ComplexAddFormula>(sums.Y, sums.C);
  tau_ = FormTransmissionFactor(mode, denominator, terms_.Admittance[1], tau_, report);
  Real reflectance = 0;
  ComplexAbs2(r_, reflectance);

  if (pol_ == Polarisation::S) {
    t_ = tau_;
  } else {
    Complex scaled;
    ComplexMul(tau_, stack_.Index[1], scaled);
    ComplexDiv(scaled, stack_.Index[n], t_, report);
  }

  const Real q_first = terms_.Admittance[1].Re;
  Real transmittance = 0;
  if (q_first != 0) {
    Real tau_squared = 0;
    ComplexAbs2(tau_, tau_squared);
    transmittance = Div(Mul(terms_.Admittance[n].Re, tau_squared, TRANSMITTANCE_PLACE), q_first,
                        TRANSMITTANCE_PLACE);
  }
  ++next_point_;
  return {r_, t_, reflectance, transmittance};
}

}  // namespace tmstack
