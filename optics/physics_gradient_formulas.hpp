// Derivatives of the physics formulas (physics_formulas.hpp) with respect
// to every parameter of the stack, from the values of the evaluation
// itself: the recursion runs over the plain arithmetic (so its values keep
// their bits), and each step's derivatives with respect to the values it
// is made of come in closed form from those values; the chain rule joins
// the steps afterwards (JoinSteps). In the namespace physics of
// TMSTACK_FORMULA_NAMESPACE, after physics_formulas.hpp, as
// complex/complex_formulas.hpp explains; hence no include guard.
//
// What moves a step (interface a | b, a = b - 1, and the layer b behind
// it): u_a and u_b (xi_a, xi_b for s; N_b^2 xi_a, N_a^2 xi_b for p) and
// e^(i beta_b). A medium's n moves its xi and N^2 (the two steps it
// bounds), a layer's thickness its phase; the angle and the incident
// medium's n move every xi_j (j >= 1) alike, through
// w_j = N_j^2 - (n_1 sin theta)^2 (a shift of every w by one amount), and
// the first step's xi_1 = n_1 cos theta and N_1^2 besides. No derivative is
// carried for k: every amplitude is a holomorphic function of each
// N = n + ik (sums, products, quotients and the root on its principal
// branch), so d/dk = i d/dn for r, t, tau and q_N, and R = |r|^2 and T
// follow by the chain rule. Nor for the wavelength: with the indices held
// fixed it enters only through each layer's phase 2 pi d / lambda, so
// d/dlambda = -sum_j (d_j / lambda) d/dd_j, from the thicknesses'.

#if !defined(TMSTACK_FORMULA_NAMESPACE)
#include <tmstack/optics/physics_gradient_kernel.hpp>
#else

namespace TMSTACK_FORMULA_NAMESPACE::physics {

// What the derivatives are formed from besides the job.
struct GradientJob {
  std::span<const Complex> Index;  // N_j
  Real Wavelength;
  bool Streamed = false;  // the derivatives' stores bypass the caches (GradientEvaluator)
};

// The moves of a step's u_a, u_b, each as m = u_b du_a - u_a du_b (the
// step's Gamma and entry move by multiples of it): its back medium's n, its
// front medium's n (not the incident one), a shift of every w, and at the
// first step, xi_1 = n_1 cos theta and (p) N_1^2.
enum StepMove : int { BACK_N, FRONT_N, SHIFT, FIRST_XI, FIRST_SQUARED, STEP_MOVES };
// The moves of a layer's e^(i beta_b): its medium's n, its thickness, the
// shift of w.
enum PhaseMove : int { BACK_N_PHASE, THICKNESS_PHASE, SHIFT_PHASE, PHASE_MOVES };

// What one step b leaves for the join. With s, d the sum and difference of
// u_a and u_b, g = Gamma_b e^(2 i beta_b) (0 at the exit medium),
// D = s + d g, Gamma_(b-1) = (d + s g) / D and the interface's transmission
// e = 2 u_a / D:
//   dGamma_(b-1) = 2 (1 - g^2) / D^2 m + 4 u_a u_b / D^2 dg,
//   de           = 2 (1 - g) / D^2 m - 2 u_a d / D^2 dg,
// with dg = 2 Gamma_b e^(i beta) de^(i beta), and
// tau_b = tau_(b+1) e e^(i beta). Where both xi are 0 (no interface:
// Gamma_(b-1) = g, e = 1), dGamma_(b-1) = dg and de = 0.
template <class R>
struct StepTerms {
  C<R> M[STEP_MOVES];
  C<R> Dp[PHASE_MOVES];  // de^(i beta_b) of each
  // dGamma_(b-1) = GammaPerM m + GammaPerDp dp, dtau_b = TauPerM m + TauPerDp dp.
  C<R> GammaPerM;
  C<R> GammaPerDp;
  C<R> TauPerM;
  C<R> TauPerDp;
  C<R> Through;     // dGamma_(b-1) / dGamma_b (0 at the exit medium)
  C<R> TauThrough;  // dtau_b / dGamma_b
  C<R> Factor;      // tau_b / tau_(b+1)
  C<R> ExitQ;       // at the exit medium's step: its q's derivative with respect to its n
  C<R> ExitQShift;  // and with respect to the shift of its w
  C<R> HalfOverXi;  // 1 / 2 xi_b of the medium b (not the incident one)
};

// Base's arithmetic, which sees what the recursion makes: each root's
// 1 / 2 xi, each step's terms (StepTerms, one for each medium; element b for
// step b), cos theta and sin theta. Every value is Base's.
template <class Base>
class PartialsArithmetic : public Base {
 public:
  using Real = typename Base::Real;

  PartialsArithmetic(const GradientJob& gradient, StepTerms<Real>* steps)
      : gradient_(gradient), steps_(steps) {}

  // The sine that makes cos theta (of the complementary angle); its cosine,
  // sin theta, kept for the angle's derivatives. SinCos gives Sin's bits.
  Real Sin(const Real& x) {
    const auto both = Base::SinCos(x);
    cos_theta_ = both.Sin;
    sin_theta_ = both.Cos;
    return both.Sin;
  }
  const Real& CosTheta() const { return cos_theta_; }
  const Real& SinTheta() const { return sin_theta_; }

  // The root as Base forms it, and 1 / 2 xi of its medium (its Contrast
  // formed just before).
  C<Real> DecayingRootOf(const C<Real>& w, bool real) {
    const C<Real> z = DecayingRoot(static_cast<Base&>(*this), w, real);
    steps_[root_medium_].HalfOverXi = Reciprocal(C<Real>{z.Re + z.Re, z.Im + z.Im});
    return z;
  }
  C<Real> Contrast(const PhysicsJob& job, std::size_t j) {
    root_medium_ = j;
    return {Real(job.Media[j].Contrast.Re), Real(job.Media[j].Contrast.Im)};
  }
  Real PhaseFactor(const PhysicsJob& job, std::size_t j) {
    phase_factor_ = job.Media[j].PhaseFactor;  // formed in step j, for its layer
    return Real(job.Media[j].PhaseFactor);
  }

  // Step b's terms (StepTerms) from its values (StepInterface's).
  // tau: tau_(b+1), before the step.
  template <class Mask>
  void StepPartials(std::size_t b, bool pol_is_s, const C<Real>& squared_a,
                    const C<Real>& squared_b, const C<Real>& xi, const C<Real>& xi_behind,
                    const Mask& same, bool layer, const C<Real>& gamma_back, const C<Real>& /*sum*/,
                    const C<Real>& difference, const C<Real>& inverse, const C<Real>& entry,
                    const C<Real>& phase, const C<Real>& phase_squared, const C<Real>& tau) {
    StepTerms<Real>& step = steps_[b];
    const C<Real> zero{Real(0.0), Real(0.0)};
    const C<Real> one{Real(1.0), Real(0.0)};
    const auto constant = [](Complex z) { return C<Real>{Real(z.Re), Real(z.Im)}; };
    const auto scaled = [](const C<Real>& z, const Real& x) { return C<Real>{z.Re * x, z.Im * x}; };
    const auto times_i = [](const C<Real>& z) { return C<Real>{-z.Im, z.Re}; };
    const auto negated = [](const C<Real>& z) { return C<Real>{-z.Re, -z.Im}; };
    const C<Real> u_a = pol_is_s ? xi : Mul(squared_b, xi);
    const C<Real> u_b = pol_is_s ? xi_behind : Mul(squared_a, xi_behind);
    const auto move = [&](const C<Real>& du_a, const C<Real>& du_b) {
      return Sub(Mul(u_b, du_a), Mul(u_a, du_b));
    };
    const C<Real> g = layer ? Mul(gamma_back, phase_squared) : zero;
    const C<Real> over = Mul(inverse, inverse);
    const C<Real> twice_over = Add(over, over);
    const C<Real> gamma_per_g =
        Base::Select(same, one, Mul(Mul(u_a, u_b), Add(twice_over, twice_over)));
    const C<Real> entry_per_g =
        Base::Select(same, zero, negated(Mul(Mul(u_a, difference), twice_over)));
    const C<Real> tau_phase = Mul(tau, phase);
    step.GammaPerM = Base::Select(same, zero, Mul(Sub(one, Mul(g, g)), twice_over));
    step.TauPerM = Base::Select(same, zero, Mul(tau_phase, Mul(Sub(one, g), twice_over)));
    if (layer) {
      const C<Real> tau_per_g = Mul(tau_phase, entry_per_g);
      const C<Real> g_per_dp = Mul(Add(gamma_back, gamma_back), phase);
      step.GammaPerDp = Mul(gamma_per_g, g_per_dp);
      step.TauPerDp = Add(Mul(tau_per_g, g_per_dp), Mul(tau, entry));
      step.Through = Mul(gamma_per_g, phase_squared);
      step.TauThrough = Mul(tau_per_g, phase_squared);
    } else {
      step.GammaPerDp = step.TauPerDp = step.Through = step.TauThrough = zero;
    }

    const std::size_t a = b - 1;
    const C<Real> n_b = constant(gradient_.Index[b]);
    const C<Real> twice_n_b = Add(n_b, n_b);
    const C<Real> half_over_b = steps_[b].HalfOverXi;
    const C<Real> dxi_b = Mul(twice_n_b, half_over_b);  // N_b / xi_b
    // The back medium's n: xi_b, N_b^2 (p) and, through xi_b, the phase.
    step.M[BACK_N] =
        pol_is_s ? negated(Mul(u_a, dxi_b)) : move(Mul(twice_n_b, xi), Mul(squared_a, dxi_b));
    // The shift of every w: dxi = 1 / 2 xi for each medium but the incident one.
    if (a == 0) {
      step.M[SHIFT] = negated(Mul(u_a, pol_is_s ? half_over_b : Mul(squared_a, half_over_b)));
      // xi_1 (p: u_a = N_b^2 xi_1) and N_1^2 (p: u_b = N_1^2 xi_b).
      step.M[FIRST_XI] = pol_is_s ? u_b : Mul(u_b, squared_b);
      step.M[FIRST_SQUARED] = pol_is_s ? zero : negated(Mul(u_a, xi_behind));
      step.M[FRONT_N] = zero;
    } else {
      const C<Real> half_over_a = steps_[a].HalfOverXi;
      step.M[SHIFT] = pol_is_s ? move(half_over_a, half_over_b)
                               : move(Mul(squared_b, half_over_a), Mul(squared_a, half_over_b));
      // The front medium's n: xi_a, N_a^2 (p).
      const C<Real> n_a = constant(gradient_.Index[a]);
      const C<Real> twice_n_a = Add(n_a, n_a);
      const C<Real> dxi_a = Mul(twice_n_a, half_over_a);
      step.M[FRONT_N] =
          pol_is_s ? Mul(u_b, dxi_a) : move(Mul(squared_b, dxi_a), Mul(twice_n_a, xi_behind));
      step.M[FIRST_XI] = step.M[FIRST_SQUARED] = zero;
    }
    if (layer) {
      // de^(i beta) = i e^(i beta) d(phase factor xi_b).
      const C<Real> i_p = times_i(phase);
      const Real phase_factor(phase_factor_);
      step.Dp[BACK_N_PHASE] = Mul(i_p, scaled(dxi_b, phase_factor));
      step.Dp[SHIFT_PHASE] = Mul(i_p, scaled(half_over_b, phase_factor));
      const Real per_thickness(2 * std::numbers::pi / gradient_.Wavelength);
      step.Dp[THICKNESS_PHASE] = Mul(i_p, scaled(xi_behind, per_thickness));
    } else {
      step.Dp[BACK_N_PHASE] = step.Dp[SHIFT_PHASE] = step.Dp[THICKNESS_PHASE] = zero;
      // The exit medium's q: xi_N (s), xi_N / N_N^2 (p).
      if (pol_is_s) {
        step.ExitQ = dxi_b;
        step.ExitQShift = half_over_b;
      } else {
        const C<Real> over_squared = Reciprocal(squared_b);
        step.ExitQ = Mul(Sub(dxi_b, Mul(Mul(xi_behind, twice_n_b), over_squared)), over_squared);
        step.ExitQShift = Mul(half_over_b, over_squared);
      }
    }
  }
  void StepEnds(std::size_t b, const C<Real>& /*gamma*/, const C<Real>& /*tau*/,
                const C<Real>& factor) {
    steps_[b].Factor = factor;
  }

 private:
  const GradientJob& gradient_;
  StepTerms<Real>* steps_;
  Real cos_theta_{0.0};
  Real sin_theta_{0.0};
  std::size_t root_medium_ = 0;     // whose xi the next root is
  tmstack::Real phase_factor_ = 0;  // of the step at hand's layer
};

// One parameter's derivatives of a point.
template <class R>
struct PointGradientOf {
  C<R> r;
  C<R> t;
  R Reflectance;
  R Transmittance;
};

// Every parameter's derivatives of a point evaluated over
// PartialsArithmetic, each given to put(parameter, PointGradientOf) in
// GradientEvaluator's order (each n, each k, each interior thickness, the
// angle, the wavelength). scratch: 4 x media complex lanes.
//
// Step b (its Gamma_(b-1) made from Gamma_b, its factor f_b,
// tau_b = tau_(b+1) f_b) is joined to the front: with
//   P_b = dr / dGamma_b  = P_(b-1) dGamma_(b-1)/dGamma_b,          P_0 = 1,
//   Q_b = tau / tau_b    = f_1 ... f_(b-1),
//   A_b = dtau / dGamma_b = Q_b dtau_b/dGamma_b + A_(b-1) dGamma_(b-1)/dGamma_b, A_0 = 0,
// a move of step b moves r by P_(b-1) dGamma_(b-1) and tau by
// Q_b dtau_b + A_(b-1) dGamma_(b-1) (a medium's n is in two steps, the
// shift of w in all: the sums). Then the angle and the incident medium's n
// from the shift (dw/dtheta = 2 n_1^2 cos theta dcos theta,
// dw/dn_1 = -2 n_1 sin^2 theta) and the first step's moves, q_1 and (p)
// t's N_1; t = tau (s) or tau N_1 / N_N (p), R = |r|^2,
// T = Re q_N |tau|^2 / q_1 by the chain rule, d/dk = i d/dn for r, tau
// and q_N, and d/dlambda = -sum_j (phase factor_j / 2 pi) d/dd_j.
template <class A, class Put>
[[gnu::always_inline]] inline void JoinSteps(const A& arith, const PhysicsJob& job,
                                             const PhysicsPoint<typename A::Real>& point,
                                             const StepTerms<typename A::Real>* steps,
                                             C<typename A::Real>* scratch, Put put) {
  using R = typename A::Real;
  const std::size_t media = job.Media.size();
  const std::size_t layers = media > 2 ? media - 2 : 0;
  const std::size_t parameters = 2 * media + layers + 2;
  const bool pol_is_s = job.Pol == Polarisation::S;
  const auto scaled = [](const C<R>& z, const R& x) { return C<R>{z.Re * x, z.Im * x}; };
  // The incident medium is lossless: no derivative with respect to its k.
  const R nan(std::numeric_limits<double>::quiet_NaN());
  put(media, PointGradientOf<R>{{nan, nan}, {nan, nan}, nan, nan});

  C<R>* dr_n = scratch;
  C<R>* dtau_n = scratch + media;
  C<R>* dr_d = scratch + 2 * media;
  C<R>* dtau_d = scratch + 3 * media;
  const C<R> zero{R(0.0), R(0.0)};
  for (std::size_t j = 0; j < 4 * media; ++j) scratch[j] = zero;
  C<R> dr_shift = zero;
  C<R> dtau_shift = zero;
  C<R> dr_xi = zero;
  C<R> dtau_xi = zero;
  C<R> dr_squared = zero;
  C<R> dtau_squared = zero;
  C<R> p_front{R(1.0), R(0.0)};
  C<R> q_front{R(1.0), R(0.0)};
  C<R> a_front = zero;
  for (std::size_t b = 1; b < media; ++b) {
    const StepTerms<R>& step = steps[b];
    const bool layer = b + 1 < media;
    // A move's share of r and tau: its coefficients (per_r, per_tau) times it.
    const auto add_move = [](const C<R>& per_r, const C<R>& per_tau, const C<R>& move, C<R>& dr,
                             C<R>& dtau) {
      dr = Add(dr, Mul(per_r, move));
      dtau = Add(dtau, Mul(per_tau, move));
    };
    const C<R> r_per_m = Mul(p_front, step.GammaPerM);
    const C<R> tau_per_m = Add(Mul(q_front, step.TauPerM), Mul(a_front, step.GammaPerM));
    const auto join = [&](const C<R>& m, C<R>& dr, C<R>& dtau) {
      add_move(r_per_m, tau_per_m, m, dr, dtau);
    };
    join(step.M[BACK_N], dr_n[b], dtau_n[b]);
    if (b > 1) join(step.M[FRONT_N], dr_n[b - 1], dtau_n[b - 1]);
    join(step.M[SHIFT], dr_shift, dtau_shift);
    if (b == 1) {
      join(step.M[FIRST_XI], dr_xi, dtau_xi);
      if (!pol_is_s) join(step.M[FIRST_SQUARED], dr_squared, dtau_squared);
    }
    if (layer) {
      const C<R> r_per_dp = Mul(p_front, step.GammaPerDp);
      const C<R> tau_per_dp = Add(Mul(q_front, step.TauPerDp), Mul(a_front, step.GammaPerDp));
      const auto join_phase = [&](const C<R>& dp, C<R>& dr, C<R>& dtau) {
        add_move(r_per_dp, tau_per_dp, dp, dr, dtau);
      };
      join_phase(step.Dp[BACK_N_PHASE], dr_n[b], dtau_n[b]);
      join_phase(step.Dp[SHIFT_PHASE], dr_shift, dtau_shift);
      join_phase(step.Dp[THICKNESS_PHASE], dr_d[b], dtau_d[b]);
      a_front = Add(Mul(q_front, step.TauThrough), Mul(a_front, step.Through));
      p_front = Mul(p_front, step.Through);
      q_front = Mul(q_front, step.Factor);
    }
  }

  const C<R> r = point.r;
  const C<R> tau = point.Tau;
  const C<R> t = point.t;
  const R q_last_re = point.QLast.Re;
  const R q_first = point.QFirst;
  const R over_q_first = R(1.0) / q_first;  // one division for every parameter's dT
  const R tau_squared = tau.Re * tau.Re + tau.Im * tau.Im;
  const C<R> first_index{R(job.FirstIndex.Re), R(job.FirstIndex.Im)};
  const C<R> over_exit = Reciprocal(C<R>{R(job.ExitIndex.Re), R(job.ExitIndex.Im)});
  const C<R> t_per_tau = Mul(first_index, over_exit);  // p: t = tau N_1 / N_N
  const auto twice_re_conj_times = [](const C<R>& x, const C<R>& y) {
    return R(2.0) * (x.Re * y.Re + x.Im * y.Im);
  };
  const auto dt_of = [&](const C<R>& dtau, const C<R>& dt_extra) {
    return pol_is_s ? dtau : Add(Mul(dtau, t_per_tau), dt_extra);
  };
  // With dt_extra, the exit medium's own part of p's dt/dn: -t / N_N.
  const auto local = [&](const C<R>& dr, const C<R>& dtau, const C<R>& dq, const C<R>& dt_extra) {
    const R dT = (dq.Re * tau_squared + q_last_re * twice_re_conj_times(tau, dtau)) * over_q_first;
    return PointGradientOf<R>{dr, dt_of(dtau, dt_extra), twice_re_conj_times(r, dr),
                              arith.Select(q_first == R(0.0), R(0.0), dT)};
  };
  const auto times_i = [](const C<R>& z) { return C<R>{-z.Im, z.Re}; };

  // The angle (per degree) and the incident medium's n, which move q_1 too.
  {
    const R n_first(job.IncidentN);
    const R cos_theta = arith.CosTheta();
    const R dcos_theta = -(arith.SinTheta() * R(std::numbers::pi / 180));
    const R normal = n_first * cos_theta;
    const R dxi_angle = n_first * dcos_theta;  // xi_1 = n_1 cos theta
    const R shift_angle = R(2.0) * normal * dxi_angle;
    const R shift_n = R(2.0) * (normal * cos_theta - n_first);
    // The exit medium's q: from the shift, or for a lone medium, xi_1 and N_1^2.
    C<R> dq_shift = zero;
    C<R> dq_xi = zero;
    C<R> dq_squared = zero;
    if (media > 1) {
      dq_shift = steps[media - 1].ExitQShift;
    } else if (pol_is_s) {
      dq_xi = {R(1.0), R(0.0)};
    } else {
      const Complex square = job.Media[0].IndexSquared;
      dq_xi = Reciprocal(C<R>{R(square.Re), R(square.Im)});
      dq_squared = {-(point.QLast.Re * dq_xi.Re - point.QLast.Im * dq_xi.Im),
                    -(point.QLast.Re * dq_xi.Im + point.QLast.Im * dq_xi.Re)};
    }
    const auto global = [&](const C<R>& dr, const C<R>& dtau, const C<R>& dq, const C<R>& dt_extra,
                            const R& dq_first) {
      const R dT = (dq.Re * tau_squared + q_last_re * twice_re_conj_times(tau, dtau) -
                    point.Transmittance * dq_first) *
                   over_q_first;
      return PointGradientOf<R>{dr, dt_of(dtau, dt_extra), twice_re_conj_times(r, dr),
                                arith.Select(q_first == R(0.0), R(0.0), dT)};
    };
    put(parameters - 2, global(Add(scaled(dr_shift, shift_angle), scaled(dr_xi, dxi_angle)),
                               Add(scaled(dtau_shift, shift_angle), scaled(dtau_xi, dxi_angle)),
                               Add(scaled(dq_shift, shift_angle), scaled(dq_xi, dxi_angle)), zero,
                               pol_is_s ? n_first * dcos_theta : dcos_theta / n_first));
    const R twice_n_first = n_first + n_first;
    C<R> dt_extra = zero;  // p: t's N_1, and for a lone medium its N_N
    if (!pol_is_s) {
      dt_extra = Mul(tau, over_exit);
      if (media == 1) dt_extra = Sub(dt_extra, Mul(t, over_exit));
    }
    put(0, global(Add(Add(scaled(dr_shift, shift_n), scaled(dr_xi, cos_theta)),
                      scaled(dr_squared, twice_n_first)),
                  Add(Add(scaled(dtau_shift, shift_n), scaled(dtau_xi, cos_theta)),
                      scaled(dtau_squared, twice_n_first)),
                  Add(Add(scaled(dq_shift, shift_n), scaled(dq_xi, cos_theta)),
                      scaled(dq_squared, twice_n_first)),
                  dt_extra, pol_is_s ? cos_theta : -(q_first / n_first)));
  }

  for (std::size_t j = 1; j < media; ++j) {
    const bool exit = j + 1 == media;
    const C<R> dq = exit ? steps[media - 1].ExitQ : zero;
    const C<R> dt_extra = exit && !pol_is_s ? Sub(zero, Mul(t, over_exit)) : zero;
    put(j, local(dr_n[j], dtau_n[j], dq, dt_extra));
    put(media + j, local(times_i(dr_n[j]), times_i(dtau_n[j]), times_i(dq), times_i(dt_extra)));
  }
  C<R> dr_lambda = zero;
  C<R> dtau_lambda = zero;
  for (std::size_t j = 1; j + 1 < media; ++j) {
    put(2 * media + j - 1, local(dr_d[j], dtau_d[j], zero, zero));
    const R per_thickness(-(job.Media[j].PhaseFactor / (2 * std::numbers::pi)));
    dr_lambda = Add(dr_lambda, scaled(dr_d[j], per_thickness));
    dtau_lambda = Add(dtau_lambda, scaled(dtau_d[j], per_thickness));
  }
  put(parameters - 1, local(dr_lambda, dtau_lambda, zero, zero));
}

}  // namespace TMSTACK_FORMULA_NAMESPACE::physics

#endif
