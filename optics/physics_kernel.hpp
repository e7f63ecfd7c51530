#pragma once
// The body of PhysicsEvaluator (physics_evaluator.hpp) at one angle, written
// once over an arithmetic A: PlainArithmetic for At, LaneArithmetic for W
// angles at once. Every step is an IEEE operation or a library call lane by
// lane, so the lanes give At's bits. Included by the translation units that
// instantiate it, each compiled for its instruction set; everything here is
// always inlined into them.

#include <cstddef>
#include <numbers>

#include <tmstack/complex/complex.hpp>
#include <tmstack/numeric/place.hpp>
#include <tmstack/optics/physics_evaluator.hpp>

namespace tmstack::physics {

template <class R>
using C = BasicComplex<R>;

template <class R>
[[gnu::always_inline]] inline C<R> Add(const C<R>& a, const C<R>& b) {
  return {a.Re + b.Re, a.Im + b.Im};
}
template <class R>
[[gnu::always_inline]] inline C<R> Sub(const C<R>& a, const C<R>& b) {
  return {a.Re - b.Re, a.Im - b.Im};
}
template <class R>
[[gnu::always_inline]] inline C<R> Mul(const C<R>& a, const C<R>& b) {
  return {a.Re * b.Re - a.Im * b.Im, a.Re * b.Im + a.Im * b.Re};
}
// 1 / a = conj(a) / |a|^2.
template <class R>
[[gnu::always_inline]] inline C<R> Reciprocal(const C<R>& a) {
  const R norm = a.Re * a.Re + a.Im * a.Im;
  return {a.Re / norm, -a.Im / norm};
}

// The root of w with Im >= 0 (Re >= 0 where Im = 0): the principal root
// wherever Im w >= 0, as for every medium with n >= 0 and k >= 0, and the
// wave that decays away from the interface otherwise. Algebraic, with no
// cancellation: with m = |w| and t = sqrt((m + |Re w|) / 2), the root is
// (t, Im w / 2t) for Re w >= 0 and (Im w / 2t, t) for Re w < 0.
template <class A>
[[gnu::always_inline]] inline C<typename A::Real> DecayingRoot(A& arith,
                                                               const C<typename A::Real>& w) {
  using R = typename A::Real;
  constexpr Place at{};
  const R m = arith.Sqrt(w.Re * w.Re + w.Im * w.Im, at);
  const auto left = w.Re < R(0.0);
  const R size = arith.Select(left, -w.Re, w.Re);
  const R t = arith.Sqrt((m + size) / R(2.0), at);
  // t = 0 only for w = 0, whose root is 0.
  const R other = arith.Select(t == R(0.0), R(0.0), w.Im / (t + t));
  const C<R> right_root = arith.Select(other < R(0.0), C<R>{-t, -other}, C<R>{t, other});
  return arith.Select(left, C<R>{other, t}, right_root);
}

template <class R>
struct PhysicsPoint {
  C<R> r;
  C<R> t;
  R Reflectance;
  R Transmittance;
};

// The values at `angle` degrees (formulas in physics_evaluator.hpp). For
// medium j, xi_j = N_j cos theta_j; each interface's reflection
//   rho = (u_a - u_b) / (u_a + u_b),  u_a = xi_a, u_b = xi_b for s,
//   u_a = N_b^2 xi_a, u_b = N_a^2 xi_b for p (q = xi / N^2 without a division),
// and with s = u_a + u_b, d = u_a - u_b, D = s + d Gamma':
//   Gamma = (d + s Gamma') / D,  the interface's transmission 2 u_a / D.
// The incident medium's xi = n_1 cos theta0, with cos theta0 the sine of the
// complementary angle: exactly 0 at 90 degrees.
template <class A>
[[gnu::always_inline]] inline PhysicsPoint<typename A::Real> EvaluatePhysicsPoint(
    A& arith, const PhysicsJob& job, typename A::Real angle) {
  using R = typename A::Real;
  constexpr Place at{};
  constexpr Real radians_per_degree = std::numbers::pi / 180;
  const std::span<const PhysicsMedium> media = job.Media;
  const bool pol_is_s = job.Pol == Polarisation::S;
  const R n_first(job.IncidentN);
  const R sin_theta = arith.Sin(angle * R(radians_per_degree));
  const R cos_theta = arith.Sin((R(90.0) - angle) * R(radians_per_degree));
  const R tangential = n_first * sin_theta;
  const R tangential_squared = tangential * tangential;

  const auto xi_of = [&](std::size_t j) {
    if (j == 0) return C<R>{n_first * cos_theta, R(0.0)};
    const Complex square = media[j].IndexSquared;
    return DecayingRoot(arith, C<R>{R(square.Re) - tangential_squared, R(square.Im)});
  };
  const auto squared = [&](std::size_t j) {
    return C<R>{R(media[j].IndexSquared.Re), R(media[j].IndexSquared.Im)};
  };

  const std::size_t count = media.size();
  const C<R> xi_last = xi_of(count - 1);
  C<R> xi_behind = xi_last;
  C<R> gamma{R(0.0), R(0.0)};
  C<R> tau{R(1.0), R(0.0)};
  for (std::size_t b = count - 1; b >= 1; --b) {
    const std::size_t a = b - 1;
    const C<R> xi = xi_of(a);
    // Medium b seen from medium a: Gamma' = Gamma_b e^(2 i beta_b) for a layer.
    C<R> gamma_behind{R(0.0), R(0.0)};
    C<R> phase{R(1.0), R(0.0)};  // e^(i beta_b)
    if (b + 1 < count) {
      const R phase_factor(media[b].PhaseFactor);
      const R decay = arith.Exp(-(phase_factor * xi_behind.Im), at);
      const auto turn = arith.SinCos(phase_factor * xi_behind.Re);
      phase = {decay * turn.Cos, decay * turn.Sin};
      gamma_behind = Mul(gamma, Mul(phase, phase));
    }
    const C<R> u_a = pol_is_s ? xi : Mul(squared(b), xi);
    const C<R> u_b = pol_is_s ? xi_behind : Mul(squared(a), xi_behind);
    const C<R> sum = Add(u_a, u_b);
    const C<R> difference = Sub(u_a, u_b);
    const C<R> inverse = Reciprocal(Add(sum, Mul(difference, gamma_behind)));
    gamma = Mul(Add(difference, Mul(sum, gamma_behind)), inverse);
    tau = Mul(tau, Mul(Mul(Add(u_a, u_a), inverse), phase));
    xi_behind = xi;
  }

  PhysicsPoint<R> point;
  point.r = gamma;
  point.Reflectance = gamma.Re * gamma.Re + gamma.Im * gamma.Im;
  // T = Re q_N |tau|^2 / Re q_1, q = xi (s) or xi / N^2 (p); 0 where q_1 = 0.
  const R q_first = pol_is_s ? n_first * cos_theta : cos_theta / n_first;
  R q_last_re = xi_last.Re;
  if (!pol_is_s) {
    const C<R> exit_squared = squared(count - 1);
    const C<R> q_last = Mul(xi_last, Reciprocal(exit_squared));
    q_last_re = q_last.Re;
  }
  const R tau_squared = tau.Re * tau.Re + tau.Im * tau.Im;
  point.Transmittance = arith.Select(q_first == R(0.0), R(0.0), q_last_re * tau_squared / q_first);
  // t = tau for s; tau N_1 / N_N for p (the matrices' field is H, |H| = N |E|).
  point.t = tau;
  if (!pol_is_s) {
    const C<R> exit_index{R(job.ExitIndex.Re), R(job.ExitIndex.Im)};
    point.t = Mul(C<R>{tau.Re * n_first, tau.Im * n_first}, Reciprocal(exit_index));
  }
  return point;
}

}  // namespace tmstack::physics
