#pragma once
// PhysicsEvaluator: r, t, R and T of a stack of any number of media, with
// the real pi and the decaying root of every N_j cos theta_j, stable for
// layers of any thickness and absorption. The library's evaluation; the
// program's own, bit for bit with its constants and limits, is
// StackEvaluator (stack_evaluator.hpp).
//
//   OpticalStack glass_gold_water{.Wavelength = 0.633,
//                                 .Index = {{1.515, 0}, {0.197, 3.09}, {1.332, 0}},
//                                 .Thickness = {0, 0.048, 0}};
//   const PhysicsEvaluator p_light(glass_gold_water, Polarisation::P);
//   const Amplitudes dip = p_light.At(71.0);
//   For two media of indices 1 and 1.5 at 0 degrees: R = 0.04, and for s
//   r = -0.2, t = 0.8, T = 0.96 (r_p = -r_s at normal incidence).
//   Many angles on threads: SweepSpan (sweep/span.hpp).
//
// Conventions as StackEvaluator's: time factor e^(-i omega t), N = n + ik
// with k >= 0 absorbing; the incident medium is lossless (its n alone is
// used, for s and p alike); t is the electric field's amplitude ratio (for
// p of its component in the plane of incidence), T the ratio of the normal
// Poynting fluxes, 0 at grazing incidence (90 degrees, where R = 1).
//
// How: the Airy (Rouard) recursion over the interfaces from the exit side,
//   Gamma_j = (rho_j + Gamma'_(j+1)) / (1 + rho_j Gamma'_(j+1)),
//   Gamma'_(j+1) = Gamma_(j+1) e^(2 i beta_(j+1)),  beta = 2 pi d xi / lambda,
// r = Gamma_1, and t the product of each interface's transmission
// (1 + rho_j) / (1 + rho_j Gamma'_(j+1)) and each layer's e^(i beta). With
// Im xi >= 0 every e^(i beta) has a modulus of at most 1: a thick absorber
// gives e^(i beta) -> 0, so R tends to the opaque limit and T to 0 without
// an overflow, whatever the thickness and the number of media.
//
// A point the arithmetic cannot represent (an index beyond about 1e150, or
// a pole of a lossless stack at exactly that angle) has values that are
// not finite; the evaluator does not fail.

#include <span>
#include <vector>

#include <tmstack/complex/complex.hpp>
#include <tmstack/numeric/real.hpp>
#include <tmstack/optics/layer_terms.hpp>
#include <tmstack/optics/stack_evaluator.hpp>

namespace tmstack {

struct OpticalStack {
  Real Wavelength = 0;         // lambda > 0, in the unit of the thicknesses
  std::vector<Complex> Index;  // N_j = n_j + i k_j, the incident medium first, at least one
  // One for each medium; the first and the last (semi-infinite) are not read.
  std::vector<Real> Thickness;
};

// What the evaluation takes of each medium.
struct PhysicsMedium {
  Complex IndexSquared;  // N_j^2
  Real PhaseFactor;      // 2 pi d_j / lambda; 0 for the incident and exit media
};

// What the lanes evaluate: a PhysicsEvaluator's media and choices.
struct PhysicsJob {
  std::span<const PhysicsMedium> Media;  // at least one
  Real IncidentN;
  Complex ExitIndex;
  Polarisation Pol;
};

class PhysicsEvaluator {
 public:
  // Throws std::invalid_argument, saying what is wrong, unless: at least one
  // medium and one thickness for each; every value finite; k >= 0; the
  // incident medium lossless (k = 0); thicknesses >= 0; lambda > 0.
  PhysicsEvaluator(const OpticalStack& stack, Polarisation pol);

  // The values at `angle` degrees, 0 <= angle <= 90 (std::invalid_argument
  // otherwise). Depends on nothing but the stack and the angle.
  Amplitudes At(Real angle) const;

  // At for each angle, several at once in the lanes of vector registers (the
  // same bits as At); may be called from several threads at once. The angles
  // are not checked. out at least as long as angles.
  void EvaluateBlock(std::span<const Real> angles, std::span<Amplitudes> out) const;

  int MediaCount() const { return static_cast<int>(media_.size()); }
  tmstack::Polarisation Pol() const { return pol_; }

 private:
  PhysicsJob Job() const { return {media_, incident_n_, exit_index_, pol_}; }

  std::vector<PhysicsMedium> media_;
  Real incident_n_;
  Complex exit_index_;
  tmstack::Polarisation pol_;
};

}  // namespace tmstack
