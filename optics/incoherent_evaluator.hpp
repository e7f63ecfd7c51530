#pragma once
// IncoherentEvaluator: R, T and the absorbed fractions of a stack in which
// some interior layers are thick and incoherent (a glass slide, a wafer):
// their phase averages out and intensities add, while the media between
// them (each coherent group, with the incoherent layers or the outer media
// on its two sides) are evaluated coherently by PhysicsEvaluator, from the
// front and from the back.
//
//   OpticalStack slide{.Wavelength = 0.6, .Index = {{1, 0}, {1.5, 0}, {1, 0}},
//                      .Thickness = {0, 1000, 0}};
//   const IncoherentEvaluator thick(slide, Polarisation::S, std::vector<int>{1});
//   At normal incidence: R = R1 + T1^2 R1 / (1 - R1^2) = 0.0769..., R1 = 0.04.
//
// How (the intensity recursion, as in Katsidis and Siapkas' treatment):
// group g's reflectances and transmittances from the front (Rf, Tf) and
// from the back (Rb, Tb); P_j = |e^(i beta_j)|^2 = e^(-2 Im beta_j) the
// intensity that crosses incoherent layer j once. From the exit side,
//   R_g = Rf + Tf Tb P^2 R_(g+1) / (1 - Rb P^2 R_(g+1)),
//   T_g = Tf P T_(g+1) / (1 - Rb P^2 R_(g+1)),
// with P <= 1 throughout, so that thick absorbers underflow to T = 0 and
// nothing overflows. The absorbed fractions follow from the intensities
// arriving at each group from either side: a group's own fractions for
// light from the front and from the back, and an incoherent layer's the
// intensity entering it that it does not pass on.
//
// r and t are not defined for such a stack: the evaluator gives NaN for them.

#include <span>
#include <vector>

#include <tmstack/optics/physics_evaluator.hpp>

namespace tmstack {

class IncoherentEvaluator final : public AngleEvaluator {
 public:
  // incoherent: positions of media in stack.Index (0-based), interior
  // layers only, each once; otherwise, and for what PhysicsEvaluator
  // refuses, std::invalid_argument. None: the coherent stack.
  IncoherentEvaluator(const OpticalStack& stack, Polarisation pol, std::span<const int> incoherent);

  // R and T of each angle into out (r and t NaN), and with `absorbed`
  // (MediaCount() values an angle) the absorbed fractions; the angles are
  // not checked.
  void EvaluateBlock(std::span<const Real> angles, std::span<Amplitudes> out,
                     std::span<Real> absorbed) const override;
  int MediaCount() const override { return whole_.MediaCount(); }
  std::size_t ExtrasPerPoint() const override { return whole_.ExtrasPerPoint(); }

 private:
  struct Group {
    std::size_t First;  // media First ... Last of the stack
    std::size_t Last;
    PhysicsEvaluator Front;
    PhysicsEvaluator Back;  // the same media in reverse order
  };
  // The whole stack as one coherent one: its checks, and the incoherent
  // layers' constants (N^2 - n_1^2, 2 pi d / lambda) as it forms them.
  PhysicsEvaluator whole_;
  Real incident_n_;
  std::vector<Group> groups_;
};

}  // namespace tmstack
