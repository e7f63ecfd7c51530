#include <tmstack/optics/incoherent_evaluator.hpp>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

#include <tmstack/numeric/arithmetic.hpp>
#include <tmstack/optics/physics_kernel.hpp>

namespace tmstack {
namespace {

OpticalStack Slice(const OpticalStack& stack, std::size_t first, std::size_t last, bool reversed) {
  OpticalStack group{.Wavelength = stack.Wavelength, .Index = {}, .Thickness = {}};
  for (std::size_t j = first; j <= last; ++j) {
    // The group's outer media are semi-infinite in it.
    group.Index.push_back(stack.Index[j]);
    group.Thickness.push_back(j == first || j == last ? 0 : stack.Thickness[j]);
  }
  if (reversed) {
    std::reverse(group.Index.begin(), group.Index.end());
    std::reverse(group.Thickness.begin(), group.Thickness.end());
  }
  return group;
}

std::vector<std::size_t> Boundaries(const OpticalStack& stack, std::span<const int> incoherent) {
  const std::size_t count = stack.Index.size();
  std::vector<std::size_t> bounds{0};
  std::vector<int> layers(incoherent.begin(), incoherent.end());
  std::sort(layers.begin(), layers.end());
  for (std::size_t k = 0; k < layers.size(); ++k) {
    const int j = layers[k];
    if (j < 1 || static_cast<std::size_t>(j) + 1 >= count)
      throw std::invalid_argument("incoherent: medium " + std::to_string(j) +
                                  " is not an interior layer (1 ... " +
                                  std::to_string(count < 2 ? 0 : count - 2) + ")");
    if (k > 0 && layers[k - 1] == j)
      throw std::invalid_argument("incoherent: medium " + std::to_string(j) + " twice");
    const Real d = stack.Thickness[static_cast<std::size_t>(j)];
    if (!std::isfinite(d) || d < 0)
      throw std::invalid_argument("medium " + std::to_string(j + 1) +
                                  ": a thickness below 0 or not finite");
    bounds.push_back(static_cast<std::size_t>(j));
  }
  bounds.push_back(count == 0 ? 0 : count - 1);
  return bounds;
}

}  // namespace

IncoherentEvaluator::IncoherentEvaluator(const OpticalStack& stack, Polarisation pol,
                                         std::span<const int> incoherent)
    // The whole stack's checks first, so that their words name its media.
    : whole_(stack, pol), incident_n_(stack.Index.front().Re) {
  if (stack.Index.size() < 2 && !incoherent.empty())
    throw std::invalid_argument("incoherent: a stack of one medium has no layers");
  const std::vector<std::size_t> bounds = Boundaries(stack, incoherent);
  for (std::size_t g = 0; g + 1 < bounds.size(); ++g) {
    const std::size_t first = bounds[g];
    const std::size_t last = bounds[g + 1];
    const OpticalStack front = Slice(stack, first, last, false);
    groups_.push_back(
        {first, last,
         g == 0 ? PhysicsEvaluator(front, pol)
                : PhysicsEvaluator::BehindThickLayer(front, pol, incident_n_),
         PhysicsEvaluator::BehindThickLayer(Slice(stack, first, last, true), pol, incident_n_)});
  }
}

void IncoherentEvaluator::EvaluateBlock(std::span<const Real> angles, std::span<Amplitudes> out,
                                        std::span<Real> absorbed) const {
  const std::size_t points = angles.size();
  const std::size_t media = static_cast<std::size_t>(MediaCount());
  const std::span<const PhysicsMedium> constants = whole_.Job().Media;
  const std::size_t count = groups_.size();
  assert(out.size() >= points);
  assert(absorbed.empty() || absorbed.size() >= points * media);
  const bool with_absorbed = !absorbed.empty();
  // Each group's values from the front and from the back, a block at once.
  struct Side {
    std::vector<Amplitudes> Values;
    std::vector<Real> Absorbed;
  };
  std::vector<Side> front(count);
  std::vector<Side> back(count);
  for (std::size_t g = 0; g < count; ++g) {
    const std::size_t size = groups_[g].Last - groups_[g].First + 1;
    for (auto* side : {&front[g], &back[g]}) {
      side->Values.resize(points);
      if (with_absorbed) side->Absorbed.resize(points * size);
    }
    groups_[g].Front.EvaluateBlock(angles, front[g].Values, front[g].Absorbed);
    if (g + 1 < count) groups_[g].Back.EvaluateBlock(angles, back[g].Values, back[g].Absorbed);
  }

  PlainArithmetic plain;
  std::vector<Real> reflected(count);  // R_g: the stack from group g on, seen from its front
  std::vector<Real> passing(count);    // P of the layer behind group g
  std::vector<Real> divisor(count);    // 1 - Rb P^2 R_(g+1)
  constexpr Real not_defined = std::numeric_limits<Real>::quiet_NaN();
  for (std::size_t i = 0; i < points; ++i) {
    const Real cos_theta = std::sin((90 - angles[i]) * (std::numbers::pi / 180));
    const Real normal = incident_n_ * cos_theta;
    Real R = front[count - 1].Values[i].R;
    Real T = front[count - 1].Values[i].T;
    reflected[count - 1] = R;
    for (std::size_t g = count - 1; g-- > 0;) {
      // The incoherent layer between groups g and g + 1.
      const std::size_t j = groups_[g].Last;
      const Complex contrast = constants[j].Contrast;
      const physics::C<Real> xi =
          physics::DecayingRoot(plain, {contrast.Re + normal * normal, contrast.Im});
      const Real p = std::exp(-2 * constants[j].PhaseFactor * xi.Im);
      const Amplitudes& f = front[g].Values[i];
      const Amplitudes& b = back[g].Values[i];
      const Real d = 1 - b.R * p * p * R;
      T = f.T * p * T / d;
      R = f.R + f.T * b.T * p * p * R / d;
      reflected[g] = R;
      passing[g] = p;
      divisor[g] = d;
    }
    out[i] = {{not_defined, not_defined}, {not_defined, not_defined}, R, T};
    if (!with_absorbed) continue;

    // The intensities: arriving at group g from the front (incoming), and
    // in the layer behind it, forward at its front (ahead) and backward at
    // its back (returning), which arrives at group g as returning P.
    const std::span<Real> a(absorbed.data() + i * media, media);
    std::fill(a.begin(), a.end(), 0.0);
    Real incoming = 1;
    for (std::size_t g = 0; g < count; ++g) {
      const Group& group = groups_[g];
      const std::size_t size = group.Last - group.First + 1;
      Real from_behind = 0;
      Real ahead = 0;
      if (g + 1 < count) {
        const Real p = passing[g];
        ahead = incoming * front[g].Values[i].T / divisor[g];
        const Real returning = reflected[g + 1] * ahead * p;
        from_behind = returning * p;
        a[group.Last] = (ahead + returning) * (1 - p);
      }
      // What a side's coherent evaluation leaves unaccounted, 1 - R - T less
      // its layers' share: the interference of the two waves at the face
      // of an absorbing thick layer, of the order of its k / n, which the
      // intensities leave out; it is counted in that layer, so that
      // R + T + the absorbed fractions is 1.
      const auto rest = [&](const Side& side) {
        const Amplitudes& v = side.Values[i];
        Real left = 1 - v.R - v.T;
        for (std::size_t k = 1; k + 1 < size; ++k) left -= side.Absorbed[i * size + k];
        return left;
      };
      for (std::size_t k = 1; k + 1 < size; ++k) {
        Real share = incoming * front[g].Absorbed[i * size + k];
        if (g + 1 < count) share += from_behind * back[g].Absorbed[i * size + (size - 1 - k)];
        a[group.First + k] = share;
      }
      if (g > 0) a[group.First] += incoming * rest(front[g]);
      if (g + 1 < count) a[group.Last] += from_behind * rest(back[g]);
      if (g + 1 < count) incoming = ahead * passing[g];
    }
  }
}

}  // namespace tmstack
