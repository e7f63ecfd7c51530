// The body of physics_kernel.hpp, in the namespace physics of
// TMSTACK_FORMULA_NAMESPACE, included as complex/complex_formulas.hpp
// explains.

#if !defined(TMSTACK_FORMULA_NAMESPACE)
// On its own: the header that includes these formulas into tmstack.
#include <tmstack/optics/physics_kernel.hpp>
#else

namespace TMSTACK_FORMULA_NAMESPACE::physics {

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
// real: Im w is 0 in every lane (a lossless medium's w): the same root,
// sqrt(|Re w|) on the real or the imaginary axis, from one square root
// (and without w^2, which leaves the doubles' range beyond 1e154 and
// below 1e-154).
template <class A>
[[gnu::always_inline]] inline C<typename A::Real> DecayingRoot(A& arith,
                                                               const C<typename A::Real>& w,
                                                               bool real = false) {
  using R = typename A::Real;
  // An arithmetic of derivatives sees the root (and keeps its 1 / 2z).
  if constexpr (requires { arith.DecayingRootOf(w, real); }) return arith.DecayingRootOf(w, real);
  constexpr Place at{};
  if (real) {
    const auto below = w.Re < R(0.0);
    // + 0: the root of -0 is +0, as above.
    const R t = arith.Sqrt(arith.Select(below, -w.Re, w.Re) + R(0.0), at);
    return arith.Select(below, C<R>{R(0.0), t}, C<R>{t, R(0.0)});
  }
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
  // What T is formed from: T = Re QLast |Tau|^2 / QFirst (0 where QFirst = 0).
  C<R> Tau;
  C<R> QLast;
  R QFirst;
};

// The job's constants as the arithmetic's reals. An arithmetic that carries
// derivatives (physics_gradient_formulas.hpp) gives each its seeds: it has
// a member of the same name.
template <class A>
[[gnu::always_inline]] inline C<typename A::Real> IndexSquaredOf(A& arith, const PhysicsJob& job,
                                                                 std::size_t j) {
  using R = typename A::Real;
  if constexpr (requires { arith.IndexSquared(job, j); })
    return arith.IndexSquared(job, j);
  else
    return {R(job.Media[j].IndexSquared.Re), R(job.Media[j].IndexSquared.Im)};
}
template <class A>
[[gnu::always_inline]] inline C<typename A::Real> ContrastOf(A& arith, const PhysicsJob& job,
                                                             std::size_t j) {
  using R = typename A::Real;
  if constexpr (requires { arith.Contrast(job, j); })
    return arith.Contrast(job, j);
  else
    return {R(job.Media[j].Contrast.Re), R(job.Media[j].Contrast.Im)};
}
template <class A>
[[gnu::always_inline]] inline typename A::Real PhaseFactorOf(A& arith, const PhysicsJob& job,
                                                             std::size_t j) {
  using R = typename A::Real;
  if constexpr (requires { arith.PhaseFactor(job, j); })
    return arith.PhaseFactor(job, j);
  else
    return R(job.Media[j].PhaseFactor);
}
template <class A>
[[gnu::always_inline]] inline typename A::Real IncidentNOf(A& arith, const PhysicsJob& job) {
  using R = typename A::Real;
  if constexpr (requires { arith.IncidentN(job); })
    return arith.IncidentN(job);
  else
    return R(job.IncidentN);
}
// The recursion's steps, for an arithmetic that takes each step's own
// derivatives in closed form (physics_gradient_formulas.hpp): it sees what
// the step made (StepEnds). Nothing for the others.
template <class A, class R>
[[gnu::always_inline]] inline void StepEnds(A& arith, std::size_t b, const C<R>& gamma,
                                            const C<R>& tau, const C<R>& factor) {
  if constexpr (requires { arith.StepEnds(b, gamma, tau, factor); })
    arith.StepEnds(b, gamma, tau, factor);
}

// Medium j's N^2 (IndexSquaredOf) times x, and x times Gamma' (the
// recursion's Gamma behind an interface, the constant 0 at the exit
// medium's): an arithmetic of derivatives knows which tangents are 0 in
// them and may leave their products out (physics_gradient_formulas.hpp).
template <class A>
[[gnu::always_inline]] inline C<typename A::Real> IndexSquaredTimes(A& arith,
                                                                    const C<typename A::Real>& n2,
                                                                    std::size_t j,
                                                                    const C<typename A::Real>& x) {
  if constexpr (requires { arith.IndexSquaredTimes(n2, j, x); })
    return arith.IndexSquaredTimes(n2, j, x);
  else
    return Mul(n2, x);
}
template <class A>
[[gnu::always_inline]] inline C<typename A::Real> TimesGammaBehind(
    A& arith, const C<typename A::Real>& x, const C<typename A::Real>& gamma_behind, bool layer) {
  if constexpr (requires { arith.TimesGammaBehind(x, gamma_behind, layer); })
    return arith.TimesGammaBehind(x, gamma_behind, layer);
  else
    return Mul(x, gamma_behind);
}

// The first and the last medium's N (for p's t).
template <class A>
[[gnu::always_inline]] inline C<typename A::Real> EndIndexOf(A& arith, const PhysicsJob& job,
                                                             bool last) {
  using R = typename A::Real;
  if constexpr (requires { arith.EndIndex(job, last); }) {
    return arith.EndIndex(job, last);
  } else {
    const Complex index = last ? job.ExitIndex : job.FirstIndex;
    return {R(index.Re), R(index.Im)};
  }
}

// What the recursion leaves of each medium b, for the waves inside the
// stack (FormWaves): xi_b; Gamma_b at its back interface and Gamma'_b at its
// front; e^(i beta_b); the interface's transmission 2 u_a / D from the
// medium before it. For the exit medium Gamma = Gamma' = 0, e^(i beta) = 1.
template <class R>
struct MediumTerms {
  C<R> Xi;
  C<R> GammaBack;
  C<R> GammaFront;
  C<R> Phase;
  C<R> Entry;
};

// No terms kept: the plain evaluation.
struct NoTerms {};

// What the recursion carries for one polarisation from the exit side: Gamma
// at the interface at hand, and tau, the product of the transmissions and
// phases behind it.
template <class R>
struct Recursion {
  C<R> Gamma{R(0.0), R(0.0)};
  C<R> Tau{R(1.0), R(0.0)};
};

// One interface a | b of the recursion for one polarisation (the formulas
// at EvaluatePhysicsPoints), from what does not depend on the polarisation:
// xi_a, xi_b, e^(i beta_b) and its square (for a layer b), and whether both
// xi are 0. Returns the step's factor of tau. real_front: xi_a and N_a^2
// are real (the lossless incident medium's), and a product with them takes
// two products, not four and two sums.
template <class A, class Mask, class Terms>
[[gnu::always_inline]] inline C<typename A::Real> StepInterface(
    A& arith, bool pol_is_s, const C<typename A::Real>& squared_a,
    const C<typename A::Real>& squared_b, const C<typename A::Real>& xi,
    const C<typename A::Real>& xi_behind, bool layer, const C<typename A::Real>& phase,
    const C<typename A::Real>& phase_squared, const Mask& same,
    Recursion<typename A::Real>& recursion, Terms terms, std::size_t b, bool real_front = false) {
  using R = typename A::Real;
  constexpr bool keep = !std::is_same_v<Terms, NoTerms>;
  // Medium b seen from medium a: Gamma' = Gamma_b e^(2 i beta_b) for a layer;
  // 0 at the exit medium, whose products with it are left out (D = s,
  // Gamma = d / D: the same values, but for the sign of a zero).
  C<R> gamma_behind{R(0.0), R(0.0)};
  if (layer) gamma_behind = Mul(recursion.Gamma, phase_squared);
  C<R> u_a = xi;
  C<R> u_b = xi_behind;
  if (!pol_is_s && real_front) {
    u_a = {squared_b.Re * xi.Re, squared_b.Im * xi.Re};
    u_b = {squared_a.Re * xi_behind.Re, squared_a.Re * xi_behind.Im};
  } else if (!pol_is_s) {
    u_a = IndexSquaredTimes(arith, squared_b, b, xi);
    u_b = IndexSquaredTimes(arith, squared_a, b - 1, xi_behind);
  }
  const C<R> sum = Add(u_a, u_b);
  const C<R> difference = Sub(u_a, u_b);
  const C<R> inverse =
      Reciprocal(layer ? Add(sum, TimesGammaBehind(arith, difference, gamma_behind, layer)) : sum);
  // xi_a = xi_b = 0: N_a^2 = N_b^2 = (n sin theta)^2, the same medium on
  // both sides at grazing incidence: no interface (Gamma = Gamma',
  // transmission 1), not 0 / 0. (An index of 0 for p makes the u zero
  // while xi is not: that point stays without a finite value.)
  const C<R> entry = arith.Select(same, C<R>{R(1.0), R(0.0)}, Mul(Add(u_a, u_a), inverse));
  // An arithmetic of derivatives takes those with respect to the step's own
  // parameters from these values (physics_gradient_formulas.hpp).
  if constexpr (requires {
                  arith.StepPartials(b, pol_is_s, squared_a, squared_b, xi, xi_behind, same, layer,
                                     recursion.Gamma, sum, difference, inverse, entry, phase,
                                     phase_squared, recursion.Tau);
                })
    arith.StepPartials(b, pol_is_s, squared_a, squared_b, xi, xi_behind, same, layer,
                       recursion.Gamma, sum, difference, inverse, entry, phase, phase_squared,
                       recursion.Tau);
  if constexpr (keep) {
    terms[b].GammaBack = recursion.Gamma;
    terms[b].GammaFront = gamma_behind;
    terms[b].Phase = phase;
    terms[b].Entry = entry;
  }
  recursion.Gamma = arith.Select(
      same, gamma_behind,
      Mul(layer ? Add(difference, TimesGammaBehind(arith, sum, gamma_behind, layer)) : difference,
          inverse));
  const C<R> factor = layer ? Mul(entry, phase) : entry;  // e^(i beta) = 1 at the exit medium
  recursion.Tau = Mul(recursion.Tau, factor);
  return factor;
}

// The values at `angle` degrees (formulas in physics_evaluator.hpp). For
// medium j, xi_j = N_j cos theta_j; each interface's reflection
//   rho = (u_a - u_b) / (u_a + u_b),  u_a = xi_a, u_b = xi_b for s,
//   u_a = N_b^2 xi_a, u_b = N_a^2 xi_b for p (q = xi / N^2 without a division),
// and with s = u_a + u_b, d = u_a - u_b, D = s + d Gamma':
//   Gamma = (d + s Gamma') / D,  the interface's transmission 2 u_a / D.
// The tangential term is IncidentN sin theta0. The incident medium's xi is
// IncidentN cos theta0, with cos theta0 the sine of the complementary angle
// (exactly 0 at 90 degrees), unless AbsorbingFirst: then the root of
// N_1^2 - (IncidentN sin theta0)^2, as for a group of media behind a thick
// layer. With terms (MediumTerms<R>* of one element a medium), what each
// medium's waves take goes there too.
// Both: s and p at once (job.Pol not read; s first), each with the
// operations of its own evaluation in the same order, so with its bits,
// from one xi and one e^(i beta) a medium, which depend on the angle alone.
template <bool Both, class A, class Terms = NoTerms>
[[gnu::always_inline]] inline std::array<PhysicsPoint<typename A::Real>, Both ? 2 : 1>
EvaluatePhysicsPoints(A& arith, const PhysicsJob& job, typename A::Real angle, Terms terms = {}) {
  using R = typename A::Real;
  constexpr bool keep = !std::is_same_v<Terms, NoTerms>;
  static_assert(!(Both && keep), "the terms are those of one polarisation");
  constexpr std::size_t POLS = Both ? 2 : 1;
  constexpr Place at{};
  constexpr Real radians_per_degree = std::numbers::pi / 180;
  const std::span<const PhysicsMedium> media = job.Media;
  const auto is_s = [&](std::size_t k) { return Both ? k == 0 : job.Pol == Polarisation::S; };
  const R n_first = IncidentNOf(arith, job);
  const R cos_theta = arith.Sin((R(90.0) - angle) * R(radians_per_degree));
  const R normal = n_first * cos_theta;
  const R normal_squared = normal * normal;

  const auto squared = [&](std::size_t j) { return IndexSquaredOf(arith, job, j); };
  // xi = sqrt(N^2 - (n sin theta)^2) = sqrt((N^2 - n^2) + (n cos theta)^2).
  const auto xi_of = [&](std::size_t j) {
    if (j == 0 && !job.AbsorbingFirst) return C<R>{normal, R(0.0)};
    const C<R> contrast = ContrastOf(arith, job, j);
    return DecayingRoot(arith, C<R>{contrast.Re + normal_squared, contrast.Im},
                        job.Media[j].Contrast.Im == 0);
  };

  const std::size_t count = media.size();
  const C<R> xi_last = xi_of(count - 1);
  // The exit medium's q, for T.
  std::array<C<R>, POLS> q_last;
  for (std::size_t k = 0; k < POLS; ++k)
    q_last[k] = is_s(k) ? xi_last : Mul(xi_last, Reciprocal(squared(count - 1)));
  C<R> xi_behind = xi_last;
  std::array<Recursion<R>, POLS> recursions{};
  if constexpr (keep) {
    terms[count - 1].Xi = xi_last;
    terms[count - 1].GammaBack = terms[count - 1].GammaFront = recursions[0].Gamma;
    terms[count - 1].Phase = recursions[0].Tau;
  }
  for (std::size_t b = count - 1; b >= 1; --b) {
    const std::size_t a = b - 1;
    const C<R> xi = xi_of(a);
    const bool layer = b + 1 < count;
    C<R> phase{R(1.0), R(0.0)};  // e^(i beta_b)
    C<R> phase_squared = phase;
    if (layer) {
      const R phase_factor = PhaseFactorOf(arith, job, b);
      const R decay = arith.Exp(-(phase_factor * xi_behind.Im), at);
      const auto turn = arith.SinCos(phase_factor * xi_behind.Re);
      phase = {decay * turn.Cos, decay * turn.Sin};
      phase_squared = Mul(phase, phase);
    }
    const auto same =
        xi.Re == R(0.0) && xi.Im == R(0.0) && xi_behind.Re == R(0.0) && xi_behind.Im == R(0.0);
    const C<R> squared_a = squared(a);
    const C<R> squared_b = squared(b);
    for (std::size_t k = 0; k < POLS; ++k) {
      const C<R> factor = StepInterface(arith, is_s(k), squared_a, squared_b, xi, xi_behind, layer,
                                        phase, phase_squared, same, recursions[k], terms, b,
                                        b == 1 && !job.AbsorbingFirst);
      if constexpr (!Both) StepEnds(arith, b, recursions[0].Gamma, recursions[0].Tau, factor);
    }
    if constexpr (keep) terms[a].Xi = xi;
    xi_behind = xi;
  }
  if constexpr (keep) {
    terms[0].GammaBack = terms[0].GammaFront = recursions[0].Gamma;
    terms[0].Phase = terms[0].Entry = C<R>{R(1.0), R(0.0)};
  }

  std::array<PhysicsPoint<R>, POLS> points;
  for (std::size_t k = 0; k < POLS; ++k) {
    const bool pol_is_s = is_s(k);
    const C<R>& gamma = recursions[k].Gamma;
    const C<R>& tau = recursions[k].Tau;
    PhysicsPoint<R>& point = points[k];
    point.r = gamma;
    point.Reflectance = gamma.Re * gamma.Re + gamma.Im * gamma.Im;
    // T = Re q_N |tau|^2 / Re q_1, q = xi (s) or xi / N^2 (p); 0 where q_1 = 0.
    R q_first = pol_is_s ? n_first * cos_theta : cos_theta / n_first;
    if (job.AbsorbingFirst) {
      const C<R> xi_first = xi_of(0);
      q_first = pol_is_s ? xi_first.Re : Mul(xi_first, Reciprocal(squared(0))).Re;
    }
    const R tau_squared = tau.Re * tau.Re + tau.Im * tau.Im;
    point.Transmittance =
        arith.Select(q_first == R(0.0), R(0.0), q_last[k].Re * tau_squared / q_first);
    point.Tau = tau;
    point.QLast = q_last[k];
    point.QFirst = q_first;
    // t = tau for s; tau N_1 / N_N for p (the matrices' field is H, |H| = N |E|).
    if (pol_is_s)
      point.t = tau;
    else
      point.t =
          Mul(Mul(tau, EndIndexOf(arith, job, false)), Reciprocal(EndIndexOf(arith, job, true)));
  }
  return points;
}

// One polarisation's values (job.Pol), as EvaluatePhysicsPoints gives them.
template <class A, class Terms = NoTerms>
[[gnu::always_inline]] inline PhysicsPoint<typename A::Real> EvaluatePhysicsPoint(
    A& arith, const PhysicsJob& job, typename A::Real angle, Terms terms = {}) {
  return EvaluatePhysicsPoints<false>(arith, job, angle, terms)[0];
}

// From the terms of a point: each medium's forward wave at its front
// interface (the incident medium's at the first interface, 1) and backward
// wave at its back interface (the incident medium's at the first, r; the
// exit medium's 0), each where it is largest, so neither overflows however
// thick an absorber; of the matrices' field (E_y for s, H_y for p), relative
// to the incident wave's. And the power absorbed in each medium, relative to
// the incident power: the normal flux
//   F_b = Re(q_b (A_b - B_b) conj(A_b + B_b)) / Re q_1
// at the front of each medium (A_b, B_b the waves there) into the medium,
// less the flux at the front of the next; 0 for the incident and the exit
// medium (whose flux is T). Requires a lossless incident medium.
template <class A>
[[gnu::always_inline]] inline void FormWaves(A& arith, const PhysicsJob& job,
                                             const MediumTerms<typename A::Real>* terms,
                                             C<typename A::Real>* forward,
                                             C<typename A::Real>* backward,
                                             typename A::Real* absorbed) {
  using R = typename A::Real;
  const std::size_t count = job.Media.size();
  const bool pol_is_s = job.Pol == Polarisation::S;
  const auto q_of = [&](std::size_t b) {
    if (pol_is_s) return terms[b].Xi;
    const Complex square = job.Media[b].IndexSquared;
    return Mul(terms[b].Xi, Reciprocal(C<R>{R(square.Re), R(square.Im)}));
  };
  const auto flux = [&](const C<R>& q, const C<R>& a, const C<R>& b) {
    return Mul(q, Mul(Sub(a, b), C<R>{a.Re + b.Re, -(a.Im + b.Im)})).Re;
  };
  const R q_first = q_of(0).Re;
  C<R> a{R(1.0), R(0.0)};
  R flux_in =
      arith.Select(q_first == R(0.0), R(0.0), flux(q_of(0), a, terms[0].GammaBack) / q_first);
  for (std::size_t b = 0; b < count; ++b) {
    if (b > 0) a = Mul(Mul(a, terms[b - 1].Phase), terms[b].Entry);
    if (forward != nullptr) forward[b] = a;
    if (backward != nullptr) backward[b] = Mul(Mul(terms[b].GammaBack, a), terms[b].Phase);
    if (absorbed == nullptr) continue;
    if (b == 0 || b + 1 == count) {
      absorbed[b] = R(0.0);
      continue;
    }
    // Into the next medium: its forward wave at its front, and Gamma' there.
    const C<R> next = Mul(Mul(a, terms[b].Phase), terms[b + 1].Entry);
    const R flux_out =
        arith.Select(q_first == R(0.0), R(0.0),
                     flux(q_of(b + 1), next, Mul(terms[b + 1].GammaFront, next)) / q_first);
    absorbed[b] = flux_in - flux_out;
    flux_in = flux_out;
  }
}

}  // namespace TMSTACK_FORMULA_NAMESPACE::physics

#endif
