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

namespace physics {
template <class R>
struct MediumTerms;
}

struct OpticalStack {
  Real Wavelength = 0;         // lambda > 0, in the unit of the thicknesses
  std::vector<Complex> Index;  // N_j = n_j + i k_j, the incident medium first, at least one
  // One for each medium; the first and the last (semi-infinite) are not read.
  std::vector<Real> Thickness;
};

// What the evaluation takes of each medium.
struct PhysicsMedium {
  Complex IndexSquared;  // N_j^2
  // N_j^2 - n^2 = (N_j - n)(N_j + n), n the incident index of the tangential
  // term: N_j^2 - (n sin theta)^2 is this + (n cos theta)^2, which keeps
  // its digits near grazing incidence, where the difference of the squares
  // would not.
  Complex Contrast;
  Real PhaseFactor;  // 2 pi d_j / lambda; 0 for the incident and exit media
};

// What the lanes evaluate: a PhysicsEvaluator's media and choices.
struct PhysicsJob {
  std::span<const PhysicsMedium> Media;  // at least one
  Real IncidentN;                        // the tangential term is IncidentN sin theta0
  Complex FirstIndex;
  Complex ExitIndex;
  Polarisation Pol;
  bool AbsorbingFirst;  // the first medium's xi from its root (see EvaluatePhysicsPoint)
};

// A medium's two plane waves (PhysicsEvaluator::Waves), of the field the
// method carries (E_y for s, H_y for p), relative to the incident wave's:
// the forward wave at the medium's front interface and the backward wave at
// its back interface (for the incident medium both at the first interface,
// 1 and r; the exit medium's backward wave is 0).
struct MediumWaves {
  Complex Forward;
  Complex Backward;
};

// The field at one depth (PhysicsEvaluator::Fields): the electric field's
// x, y, z components relative to the incident wave's amplitude (x in the
// plane of incidence along the layers, z into the stack), and the power
// absorbed per unit depth relative to the incident power, in the inverse
// unit of the wavelength.
struct FieldPoint {
  Complex E[3];
  Real Absorption;
};

// What the sweep engine evaluates for the library: values that depend on
// the angle alone, a block of angles at a time, from any thread.
// Where a block's values go as the results' own arrays, each from the
// block's first point: r and t as complex numbers, R and T.
struct PlanarValues {
  Complex* r = nullptr;
  Complex* t = nullptr;
  Real* R = nullptr;
  Real* T = nullptr;
};

class AngleEvaluator {
 public:
  // out at least as long as angles; `extras` empty, or ExtrasPerPoint()
  // values for each angle, one angle after the other: what the evaluator
  // gives beyond the Amplitudes (absorbed fractions, derivatives).
  virtual void EvaluateBlock(std::span<const Real> angles, std::span<Amplitudes> out,
                             std::span<Real> extras) const = 0;
  virtual std::size_t ExtrasPerPoint() const = 0;
  virtual int MediaCount() const = 0;
  // What a point costs, as a multiple of PhysicsEvaluator's for as many
  // media: how the sweep engine weighs its work when it shares it out.
  virtual int PointCost() const { return 1; }
  // Whether EvaluatePlanar may be called: the values without extras,
  // straight into the results' arrays.
  virtual bool StoresPlanar() const { return false; }
  // EvaluateBlock's values without extras into `out` (the same bits);
  // whether every R and T is finite.
  virtual bool EvaluatePlanar(std::span<const Real> /*angles*/, const PlanarValues& /*out*/) const {
    return false;
  }

 protected:
  AngleEvaluator() = default;
  AngleEvaluator(const AngleEvaluator&) = default;
  AngleEvaluator& operator=(const AngleEvaluator&) = default;
  ~AngleEvaluator() = default;
};

// 0 <= angle <= 90 degrees, the angles of incidence the evaluators take
// (false for NaN).
inline bool IsAngleOfIncidence(Real angle) { return angle >= 0 && angle <= 90; }
// Whether every one of `angles` is, two at a time without a branch each:
// a fit's call checks hundreds.
bool AreAnglesOfIncidence(std::span<const Real> angles);

class PhysicsEvaluator final : public AngleEvaluator {
 public:
  // Throws std::invalid_argument, saying what is wrong, unless: at least one
  // medium and one thickness for each; every value finite; k >= 0; the
  // incident medium lossless (k = 0); thicknesses >= 0; lambda > 0.
  PhysicsEvaluator(const OpticalStack& stack, Polarisation pol);

  // The media behind a thick layer, as the groups of a stack with
  // incoherent layers are evaluated: the first medium may absorb, its xi is
  // its root, and the tangential term is incident_n sin theta0, with
  // incident_n that of the whole stack's incident medium (> 0). T and the
  // absorbed fractions are then relative to the flux of the first medium's
  // forward wave alone, Re(q_1) |1|^2 (intensities add in a thick layer).
  // Waves and Fields need a lossless first medium.
  static PhysicsEvaluator BehindThickLayer(const OpticalStack& stack, Polarisation pol,
                                           Real incident_n);

  // The values at `angle` degrees, 0 <= angle <= 90 (std::invalid_argument
  // otherwise). Depends on nothing but the stack and the angle.
  Amplitudes At(Real angle) const;

  // At for each angle, several at once in the lanes of vector registers (the
  // same bits as At); may be called from several threads at once. The angles
  // are not checked. out at least as long as angles.
  // With `absorbed` (MediaCount() values for each angle, one angle after the
  // other), the power absorbed in each medium relative to the incident power
  // goes there too: from the normal flux at the interfaces, 0 for the
  // incident and the exit medium, so that R + T + their sum is 1.
  void EvaluateBlock(std::span<const Real> angles, std::span<Amplitudes> out,
                     std::span<Real> absorbed) const override;
  void EvaluateBlock(std::span<const Real> angles, std::span<Amplitudes> out) const {
    EvaluateBlock(angles, out, {});
  }
  bool StoresPlanar() const override { return true; }
  bool EvaluatePlanar(std::span<const Real> angles, const PlanarValues& out) const override;

  // Each medium's waves at `angle` (as At checks it); out.size() == MediaCount().
  void Waves(Real angle, std::span<MediumWaves> out) const;

  // The field at each depth (from the first interface, in the unit of the
  // wavelength; < 0 in the incident medium, beyond the last interface in the
  // exit medium) at `angle`. out at least as long as depths.
  void Fields(Real angle, std::span<const Real> depths, std::span<FieldPoint> out) const;

  int MediaCount() const override { return static_cast<int>(media_.size()); }
  // The absorbed fractions, one a medium.
  std::size_t ExtrasPerPoint() const override { return media_.size(); }
  // What the lanes evaluate (valid while the evaluator is).
  PhysicsJob Job() const {
    return {media_, incident_n_, index_.front(), index_.back(), pol_, absorbing_first_};
  }
  tmstack::Polarisation Pol() const { return pol_; }

 private:
  PhysicsEvaluator(const OpticalStack& stack, Polarisation pol, bool absorbing_first,
                   Real incident_n);

  void WavesWithTerms(Real angle, std::span<MediumWaves> out,
                      std::span<physics::MediumTerms<Real>> terms) const;

  std::vector<PhysicsMedium> media_;
  std::vector<Complex> index_;
  std::vector<Real> front_;  // each medium's front interface from the first, the last's too
  Real wavelength_;
  Real incident_n_;
  tmstack::Polarisation pol_;
  bool absorbing_first_;
};

// s and p of one stack in one pass: the values of both from the same
// xi_j and e^(i beta_j), each polarisation's the bits of its own
// PhysicsEvaluator (ellipsometry's r_p / r_s, unpolarised light). For the
// sweep engine: s's values as the Amplitudes, p's r, t, R and T as six
// extras a point (r's and t's real and imaginary parts, R, T).
class BothPolarisations final : public AngleEvaluator {
 public:
  explicit BothPolarisations(const OpticalStack& stack) : values_(stack, Polarisation::S) {}

  void EvaluateBlock(std::span<const Real> angles, std::span<Amplitudes> s_values,
                     std::span<Real> p_values) const override;
  std::size_t ExtrasPerPoint() const override { return 6; }
  int MediaCount() const override { return values_.MediaCount(); }

 private:
  PhysicsEvaluator values_;
};

}  // namespace tmstack
