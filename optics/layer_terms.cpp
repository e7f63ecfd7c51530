#include <tmstack/optics/layer_terms.hpp>

namespace tmstack {

StackConstants ComputeStackConstants(const Stack& stack) {
  assert(stack.MediaCount >= 0 && stack.MediaCount <= MAX_LAYERS);
  PlainArithmetic plain;
  StackConstants constants;
  bool finite = true;
  for (int j = 1; j <= stack.MediaCount; ++j) {
    const Complex index = stack.Index[j];
    const Complex square = ComplexMulFormula::Apply(plain, index, index);
    const Real norm = ComplexDivisorFormula::Apply(plain, index);
    finite = finite && PlainArithmetic::FiniteResult(square) && PlainArithmetic::FiniteResult(norm);
    constants.IndexSquared[j] = square;
    constants.IndexNorm[j] = norm;
    if (j != 1) {
      // lambda = 0 gives an infinity or NaN here.
      const Real phase_factor =
          PhaseFactorFormula::Apply(plain, stack.Thickness[j], stack.Wavelength);
      finite = finite && PlainArithmetic::FiniteResult(phase_factor);
      constants.PhaseFactor[j] = phase_factor;
    }
  }
  constants.Usable = finite;
  return constants;
}

namespace {

template <class Polarisation>
void FormTerms(const Stack& stack, const StackConstants& constants, Real angle, LayerTerms& terms,
               ZeroDivisorReport report) {
  DeferredCheckMode mode;
  if (constants.Usable) {
    FormLayerTerms<Polarisation>(mode, MediaFormedOncePerRun{stack, constants}, stack.MediaCount,
                                 angle, terms, report);
  } else {
    FormLayerTerms<Polarisation>(mode, MediaFormedAtEachAngle{stack}, stack.MediaCount, angle,
                                 terms, report);
  }
}

}  // namespace

void ComputeLayerTerms(const Stack& stack, Real angle, LayerTerms& terms,
                       ZeroDivisorReport report) {
  DeferredCheckMode mode;
  FormLayerTerms<TransverseMagnetic>(mode, MediaFormedAtEachAngle{stack}, stack.MediaCount, angle,
                                     terms, report);
}

void ComputeLayerTerms(const Stack& stack, const StackConstants& constants, Real angle,
                       LayerTerms& terms, ZeroDivisorReport report) {
  FormTerms<TransverseMagnetic>(stack, constants, angle, terms, report);
}

void ComputeLayerTerms(Polarisation pol, const Stack& stack, const StackConstants& constants,
                       Real angle, LayerTerms& terms, ZeroDivisorReport report) {
  if (pol == Polarisation::S) {
    FormTerms<TransverseElectric>(stack, constants, angle, terms, report);
  } else {
    FormTerms<TransverseMagnetic>(stack, constants, angle, terms, report);
  }
}

}  // namespace tmstack
