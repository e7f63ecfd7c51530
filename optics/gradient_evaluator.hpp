#pragma once
// GradientEvaluator: a PhysicsEvaluator's r, t, R and T with their
// derivatives with respect to every parameter of the stack, exact, in the
// lanes: the values' own evaluation, and from its values each step's
// derivatives in closed form, joined by the chain rule.
//
//   OpticalStack glass_gold_water{.Wavelength = 0.633,
//                                 .Index = {{1.515, 0}, {0.197, 3.09}, {1.332, 0}},
//                                 .Thickness = {0, 0.048, 0}};
//   const GradientEvaluator p_light(glass_gold_water, Polarisation::P);
//   std::vector<PointDerivatives> d(p_light.ParameterCount());
//   const Amplitudes dip = p_light.At(71.0, d);
//   d[p_light.ThicknessParameter(1)].R   // dR / d(gold's thickness)
//
// The parameters, in the order of each point's derivatives: each medium's
// n, each medium's k, each interior layer's thickness, the angle of
// incidence (per degree) and the wavelength (the indices held fixed). The
// derivatives with respect to the incident medium's k are NaN: it must be
// lossless. Where a value is not finite (PhysicsEvaluator says where),
// neither are its derivatives; a derivative may also be infinite where the
// value is not differentiable (N cos theta = 0 in a medium, at its
// critical angle).
//
// Derivatives with respect to k come from those with respect to n
// (d/dk = i d/dn for every amplitude, a holomorphic function of N = n + ik),
// that with respect to the wavelength from the thicknesses'. The angle and
// the incident medium's n move every medium's xi alike (through
// (n_1 sin theta)^2), and so are joined as one more parameter of every
// step; nothing is carried through the recursion, whose values keep their
// bits (physics_gradient_formulas.hpp).

#include <cstddef>
#include <span>
#include <vector>

#include <tmstack/optics/physics_evaluator.hpp>

namespace tmstack {

// One parameter's derivatives of a point's values.
struct PointDerivatives {
  Complex r;
  Complex t;
  Real R;
  Real T;
};

// How the lanes store the derivatives: Cached, as any store; Streamed,
// bypassing the caches, for a sweep whose derivatives are far larger than
// the caches (ordinary stores read each line before writing it; a 32767 x
// 10 sweep's are 47 MB), which is then slower to read back at once.
enum class DerivativeStores { Cached, Streamed };

// The stores for a sweep of `bytes` of derivatives in all: streamed from 4
// MiB (measured with 10 media on 15 threads: from 4096 angles, 5.9 MB, the
// streamed call is faster; at 1024 the two are alike).
inline DerivativeStores DerivativeStoresFor(std::size_t bytes) {
  constexpr std::size_t STREAMED_FROM = std::size_t{4} << 20;
  return bytes >= STREAMED_FROM ? DerivativeStores::Streamed : DerivativeStores::Cached;
}

class GradientEvaluator final : public AngleEvaluator {
 public:
  // As PhysicsEvaluator's (std::invalid_argument).
  GradientEvaluator(const OpticalStack& stack, Polarisation pol,
                    DerivativeStores stores = DerivativeStores::Cached);

  std::size_t ParameterCount() const { return parameters_; }
  std::size_t NParameter(std::size_t medium) const { return medium; }
  std::size_t KParameter(std::size_t medium) const { return media_ + medium; }
  // medium 1 ... media - 2, the interior layers.
  std::size_t ThicknessParameter(std::size_t medium) const { return 2 * media_ + medium - 1; }
  std::size_t AngleParameter() const { return parameters_ - 2; }
  std::size_t WavelengthParameter() const { return parameters_ - 1; }

  // The values at `angle` degrees (PhysicsEvaluator::At's, which checks the
  // angle), and in `derivatives` (ParameterCount() of them) each parameter's.
  Amplitudes At(Real angle, std::span<PointDerivatives> derivatives) const;

  // For each angle, its values and (unless `derivatives` is empty)
  // ExtrasPerPoint() reals: for each parameter in order, the derivatives of
  // r (real, imaginary part), t (the same), R and T. From any thread; the
  // angles are not checked.
  void EvaluateBlock(std::span<const Real> angles, std::span<Amplitudes> out,
                     std::span<Real> derivatives) const override;
  std::size_t ExtrasPerPoint() const override { return REALS_PER_DERIVATIVE * parameters_; }
  int MediaCount() const override { return values_.MediaCount(); }
  // The derivatives' lanes against the values' (BM_GradientBlockInLanes
  // against BM_PhysicsBlockInLanes, medians on AVX-512): 3.1 times at 3
  // media, 3.3 at 10; through Python, with the call's own costs, 4.4 on
  // one thread at 400 x 3. It decides how a sweep is split among threads:
  // 10 gives a fit's 400 x 3 five threads, and through Python the call
  // 21-23 -> 12-15 us, 1024 x 3 20-22 -> 15-17 us, 100 and 4096 x 3 the
  // same (3 had made 1024 x 3 slower, 18-20 -> 22-24 us).
  int PointCost() const override { return GRADIENT_COST; }
  static constexpr int GRADIENT_COST = 10;

  static constexpr std::size_t REALS_PER_DERIVATIVE = 6;

 private:
  PhysicsEvaluator values_;
  std::vector<Complex> index_;
  Real wavelength_;
  std::size_t media_;
  std::size_t parameters_;
  bool streamed_;
};

}  // namespace tmstack
