// Derivatives of the physics formulas (physics_formulas.hpp) by forward-mode
// dual numbers: the same formulas over an arithmetic whose reals carry K
// tangents, each the derivative with respect to one parameter, so every
// derivative comes from the formulas as written. In the namespace physics
// of TMSTACK_FORMULA_NAMESPACE, after physics_formulas.hpp, as
// complex/complex_formulas.hpp explains; hence no include guard.
//
// The tangents carried (Tangent below): the angle (per degree) and each
// medium's n and thickness, the last two a step of the recursion at a
// time. No tangent is carried for k: every amplitude is a holomorphic
// function of each N = n + ik (sums, products, quotients and the root on
// its principal branch), so d/dk = i d/dn for r, t, Tau and QLast, and
// R = |r|^2 and T follow from them by the chain rule (JoinSteps). Nor for
// the wavelength: with the indices held fixed it enters only through each
// layer's phase 2 pi d / lambda, so d/dlambda = -sum_j (d_j / lambda)
// d/dd_j, from the thicknesses' derivatives.

#if !defined(TMSTACK_FORMULA_NAMESPACE)
#include <tmstack/optics/physics_gradient_kernel.hpp>
#else

namespace TMSTACK_FORMULA_NAMESPACE::physics {

// A value and its derivatives with respect to K parameters. R a real or a
// lane real.
template <class R, int K>
struct Dual {
  R V;
  R D[K];

  Dual() = default;
  // A constant: no derivative.
  Dual(double x) : V(x) {  // NOLINT(google-explicit-constructor): constants in formulas
    for (R& d : D) d = R(0.0);
  }

  Dual operator+(const Dual& b) const {
    Dual r;
    r.V = V + b.V;
    for (int k = 0; k < K; ++k) r.D[k] = D[k] + b.D[k];
    return r;
  }
  Dual operator-(const Dual& b) const {
    Dual r;
    r.V = V - b.V;
    for (int k = 0; k < K; ++k) r.D[k] = D[k] - b.D[k];
    return r;
  }
  Dual operator-() const {
    Dual r;
    r.V = -V;
    for (int k = 0; k < K; ++k) r.D[k] = -D[k];
    return r;
  }
  Dual operator*(const Dual& b) const {
    Dual r;
    r.V = V * b.V;
    for (int k = 0; k < K; ++k) r.D[k] = D[k] * b.V + V * b.D[k];
    return r;
  }
  // (a / b)' = (a' - (a / b) b') / b, through 1 / b: one division for all
  // the tangents, not one each.
  Dual operator/(const Dual& b) const {
    Dual r;
    r.V = V / b.V;
    const R over = R(1.0) / b.V;
    for (int k = 0; k < K; ++k) r.D[k] = (D[k] - r.V * b.D[k]) * over;
    return r;
  }
  // Comparisons of the values: the branch taken is the value's.
  auto operator==(const Dual& b) const { return V == b.V; }
  auto operator<(const Dual& b) const { return V < b.V; }
  auto operator>(const Dual& b) const { return V > b.V; }
};

// f(a) of a holomorphic f from its value and derivative f'(a): each of a's
// tangents times f'(a), a complex product each.
template <class R, int K>
[[gnu::always_inline]] inline C<Dual<R, K> > Chained(const C<R>& value, const C<R>& derivative,
                                                     const C<Dual<R, K> >& a) {
  C<Dual<R, K> > r;
  r.Re.V = value.Re;
  r.Im.V = value.Im;
  for (int k = 0; k < K; ++k) {
    const C<R> d = Mul(C<R>{a.Re.D[k], a.Im.D[k]}, derivative);
    r.Re.D[k] = d.Re;
    r.Im.D[k] = d.Im;
  }
  return r;
}

// 1 / a with its derivative -da / a^2 for every tangent at once (a complex
// product each); the value as the plain evaluation forms it. Found for
// complex dual numbers by argument-dependent lookup.
template <class R, int K>
[[gnu::always_inline]] inline C<Dual<R, K> > Reciprocal(const C<Dual<R, K> >& a) {
  const C<R> value = Reciprocal(C<R>{a.Re.V, a.Im.V});
  return Chained(value, Sub(C<R>{R(0.0), R(0.0)}, Mul(value, value)), a);
}

// What the seeds are formed from.
struct GradientJob {
  std::span<const Complex> Index;  // N_j
  Real Wavelength;
  bool Streamed = false;  // the derivatives' stores bypass the caches (GradientEvaluator)
};

// The tangents carried: the angle and the incident medium's n, the two
// parameters that reach every step of the recursion. The others each reach
// one or two steps of it: a medium's n the two interfaces it bounds, a
// layer's thickness the step across it. Each step's derivatives with
// respect to its own (its front medium's n, its back medium's n, its
// layer's thickness, and the Gamma behind it) come in closed form from the
// step's values (StepPartials), and are joined after the recursion by the
// chain rule (JoinSteps); the wavelength's are formed from the
// thicknesses'. So every stack carries 2 tangents, whatever its number of
// media, and a step's own parameters cost only the products they move.
enum Tangent : int { ANGLE, N_FIRST, TANGENTS };

// A step's own parameters (the interface of media b - 1 and b, and the
// layer b behind it).
enum StepParameter : int { FRONT_N, BACK_N, LAYER_THICKNESS, GAMMA_BEHIND, STEP_PARAMETERS };

// What one step leaves: the derivatives of the Gamma in front of it and of
// tau after it with respect to its own parameters, its factor of tau
// (e^(i beta_b) times the interface's transmission), and at the exit
// medium's step the derivative of that medium's q (for T) with respect to
// its n.
template <class R>
struct StepTangents {
  C<R> Gamma[STEP_PARAMETERS];
  C<R> Tau[STEP_PARAMETERS];
  C<R> Factor;
  C<R> ExitQ;
  C<R> HalfOverXi;  // 1 / 2 xi_b of the medium b (not the incident one)
};

// Base's arithmetic over Dual<Base::Real, TANGENTS>, the job's constants
// seeded, each step's own derivatives kept in `steps` (one for each
// medium; element b for the step b).
template <class Base>
class DualArithmetic {
 public:
  static constexpr int K = TANGENTS;
  using Part = typename Base::Real;
  using Real = Dual<Part, K>;

  DualArithmetic(Base& base, const GradientJob& gradient, StepTangents<Part>* steps)
      : base_(base), gradient_(gradient), steps_(steps) {}

  Real Sqrt(const Real& x, Place at) {
    Real r;
    r.V = base_.Sqrt(x.V, at);
    const Part half_over = Part(0.5) / r.V;
    for (int k = 0; k < K; ++k) r.D[k] = x.D[k] * half_over;
    return r;
  }
  Real Exp(const Real& x, Place at) {
    Real r;
    r.V = base_.Exp(x.V, at);
    for (int k = 0; k < K; ++k) r.D[k] = x.D[k] * r.V;
    return r;
  }
  SinCosOf<Real> SinCos(const Real& x) {
    const auto both = base_.SinCos(x.V);
    SinCosOf<Real> r;
    r.Sin.V = both.Sin;
    r.Cos.V = both.Cos;
    for (int k = 0; k < K; ++k) {
      r.Sin.D[k] = x.D[k] * both.Cos;
      r.Cos.D[k] = -(x.D[k] * both.Sin);
    }
    return r;
  }
  Real Sin(const Real& x) { return SinCos(x).Sin; }

  // The root's value as the plain evaluation forms it, and its derivative
  // d sqrt(w) = dw / (2 sqrt(w)) for every tangent at once (a complex
  // product each, not the steps of the algebraic root).
  // 1 / 2 xi_j is kept for the step's own derivatives (StepPartials): each
  // root is a medium's xi, its Contrast formed just before.
  C<Real> DecayingRootOf(const C<Real>& w) {
    const C<Part> z = DecayingRoot(base_, C<Part>{w.Re.V, w.Im.V});
    const C<Part> half_over = Reciprocal(C<Part>{z.Re + z.Re, z.Im + z.Im});
    steps_[root_medium_].HalfOverXi = half_over;
    return Chained(z, half_over, w);
  }

  // Where no lane takes a (as nearly everywhere: the masks are of a medium
  // seen at grazing incidence and such), b as it is, not K + 1 selections.
  template <class Mask>
  Real Select(const Mask& m, const Real& a, const Real& b) {
    if (!Base::Any(m)) return b;
    Real r;
    r.V = base_.Select(m, a.V, b.V);
    for (int k = 0; k < K; ++k) r.D[k] = base_.Select(m, a.D[k], b.D[k]);
    return r;
  }
  template <class Mask>
  C<Real> Select(const Mask& m, const C<Real>& a, const C<Real>& b) {
    if (!Base::Any(m)) return b;
    return {Select(m, a.Re, b.Re), Select(m, a.Im, b.Im)};
  }

  // The recursion's steps (physics_formulas.hpp's StepPartials, StepEnds).
  // The derivatives of step b's Gamma_(b-1) and tau_b with respect to the
  // step's own parameters, from its values. With u_a, u_b the interface's
  // (xi_a, xi_b for s; N_b^2 xi_a, N_a^2 xi_b for p), s, d their sum and
  // difference, g = Gamma_b e^(2 i beta_b) (a layer; at the exit medium 0),
  // D = s + d g, Gamma_(b-1) = (d + s g) / D, entry = 2 u_a / D and
  // tau_b = tau_(b+1) entry e^(i beta_b), a parameter that moves u_a, u_b
  // and e^(i beta) (and so g) moves
  //   D by ds + dd g + d dg,
  //   Gamma_(b-1) by (dd + ds g + s dg - Gamma_(b-1) dD) / D,
  //   entry by (2 du_a - entry dD) / D,
  //   tau_b by tau_(b+1) (d entry e^(i beta) + entry d e^(i beta)),
  // where dxi = N / xi dn, d e^(i beta) = i e^(i beta) d(phase factor xi_b)
  // and dg = Gamma_b 2 e^(i beta) d e^(i beta). The Gamma behind:
  //   dGamma_(b-1) / dGamma_b = e^(2 i beta) (s + d)(s - d) / D^2,
  //   d entry / dGamma_b = -entry d e^(2 i beta) / D.
  // Where both xi are 0 (no interface: Gamma_(b-1) = g, entry 1), dg and 0.
  // tau: tau_(b+1), before the step.
  template <class Mask>
  void StepPartials(std::size_t b, bool pol_is_s, const C<Real>& squared_a,
                    const C<Real>& squared_b, const C<Real>& xi, const C<Real>& xi_behind,
                    const Mask& same, bool layer, const C<Real>& gamma_back, const C<Real>& sum,
                    const C<Real>& difference, const C<Real>& inverse, const C<Real>& entry,
                    const C<Real>& phase, const C<Real>& phase_squared, const C<Real>& tau) {
    StepTangents<Part>& step = steps_[b];
    const C<Part> zero{Part(0.0), Part(0.0)};
    const auto value = [](const C<Real>& z) { return C<Part>{z.Re.V, z.Im.V}; };
    const auto constant = [](Complex z) { return C<Part>{Part(z.Re), Part(z.Im)}; };
    const auto scaled = [](const C<Part>& z, const Part& x) { return C<Part>{z.Re * x, z.Im * x}; };
    const auto times_i = [](const C<Part>& z) { return C<Part>{-z.Im, z.Re}; };
    const C<Part> s = value(sum);
    const C<Part> d = value(difference);
    const C<Part> over = value(inverse);
    const C<Part> e = value(entry);
    const C<Part> p = value(phase);
    const C<Part> t = value(tau);
    const C<Part> xi_a = value(xi);
    const C<Part> xi_b = value(xi_behind);
    const C<Part> gamma_b = value(gamma_back);
    const C<Part> g = layer ? Mul(gamma_b, value(phase_squared)) : zero;
    const C<Part> gamma = Mul(Add(d, Mul(s, g)), over);
    const C<Part> twice_gamma_b_p = layer ? Mul(Add(gamma_b, gamma_b), p) : zero;
    const auto moved_by = [&](int parameter, const C<Part>& du_a, const C<Part>& du_b,
                              const C<Part>& dp) {
      const C<Part> dg = Mul(twice_gamma_b_p, dp);
      const C<Part> ds = Add(du_a, du_b);
      const C<Part> dd = Sub(du_a, du_b);
      const C<Part> dD = Add(Add(ds, Mul(dd, g)), Mul(d, dg));
      const C<Part> d_gamma = Mul(Sub(Add(Add(dd, Mul(ds, g)), Mul(s, dg)), Mul(gamma, dD)), over);
      const C<Part> d_entry = Mul(Sub(Add(du_a, du_a), Mul(e, dD)), over);
      step.Gamma[parameter] = base_.Select(same, dg, d_gamma);
      step.Tau[parameter] = Mul(t, Add(Mul(base_.Select(same, zero, d_entry), p), Mul(e, dp)));
    };
    const std::size_t a = b - 1;
    const C<Part> n_b = constant(gradient_.Index[b]);
    const C<Part> dxi_b = Mul(Add(n_b, n_b), steps_[b].HalfOverXi);  // N_b / xi_b
    const C<Part> i_p = times_i(p);
    // The back medium's n: xi_b, N_b^2 (p) and, through xi_b, the phase.
    const C<Part> dp_n = layer ? Mul(i_p, scaled(dxi_b, Part(phase_factor_))) : zero;
    if (pol_is_s)
      moved_by(BACK_N, zero, dxi_b, dp_n);
    else
      moved_by(BACK_N, Mul(Add(n_b, n_b), xi_a), Mul(value(squared_a), dxi_b), dp_n);
    // The front medium's n (the incident medium's is carried whole).
    if (a == 0) {
      step.Gamma[FRONT_N] = step.Tau[FRONT_N] = zero;
    } else {
      const C<Part> n_a = constant(gradient_.Index[a]);
      const C<Part> dxi_a = Mul(Add(n_a, n_a), steps_[a].HalfOverXi);
      if (pol_is_s)
        moved_by(FRONT_N, dxi_a, zero, zero);
      else
        moved_by(FRONT_N, Mul(value(squared_b), dxi_a), Mul(Add(n_a, n_a), xi_b), zero);
    }
    // The layer's thickness: the phase alone.
    if (layer) {
      const Part per_thickness(2 * std::numbers::pi / gradient_.Wavelength);
      moved_by(LAYER_THICKNESS, zero, zero, Mul(i_p, scaled(xi_b, per_thickness)));
    } else {
      step.Gamma[LAYER_THICKNESS] = step.Tau[LAYER_THICKNESS] = zero;
      // The exit medium's q: xi_N (s), xi_N / N_N^2 (p).
      if (pol_is_s) {
        step.ExitQ = dxi_b;
      } else {
        const C<Part> over_squared = Reciprocal(value(squared_b));
        step.ExitQ = Mul(Sub(dxi_b, Mul(Mul(xi_b, Add(n_b, n_b)), over_squared)), over_squared);
      }
    }
    // The Gamma behind.
    if (!layer) {
      step.Gamma[GAMMA_BEHIND] = step.Tau[GAMMA_BEHIND] = zero;
      return;
    }
    const C<Part> over_p2 = Mul(over, value(phase_squared));
    const C<Part> d_gamma = Mul(Mul(Mul(Add(s, d), Sub(s, d)), over), over_p2);
    const C<Part> d_entry = Sub(zero, Mul(Mul(e, d), over_p2));
    step.Gamma[GAMMA_BEHIND] = base_.Select(same, value(phase_squared), d_gamma);
    step.Tau[GAMMA_BEHIND] = Mul(Mul(t, p), base_.Select(same, zero, d_entry));
  }
  void StepEnds(std::size_t b, const C<Real>& /*gamma*/, const C<Real>& /*tau*/,
                const C<Real>& factor) {
    steps_[b].Factor = {factor.Re.V, factor.Im.V};
  }

  // N_j^2 x, N_j^2 as IndexSquared seeds it: one tangent (NSlot(j)) of it is
  // not 0, the others' products are N_j^2 dx alone. The value, and that
  // tangent, with the operations of the product of dual numbers.
  C<Real> IndexSquaredTimes(const C<Real>& n2, std::size_t j, const C<Real>& x) const {
    const int slot = NSlot(j);
    const C<Part> value{n2.Re.V, n2.Im.V};
    C<Real> r;
    const C<Part> v = Mul(value, C<Part>{x.Re.V, x.Im.V});
    r.Re.V = v.Re;
    r.Im.V = v.Im;
    for (int k = 0; k < K; ++k) {
      if (k == slot) {
        // (a b)' = a' b + a b' for each of the complex product's four.
        const auto d = [&](const Real& a, const Real& b) { return a.D[k] * b.V + a.V * b.D[k]; };
        r.Re.D[k] = d(n2.Re, x.Re) - d(n2.Im, x.Im);
        r.Im.D[k] = d(n2.Re, x.Im) + d(n2.Im, x.Re);
        continue;
      }
      const C<Part> d = Mul(value, C<Part>{x.Re.D[k], x.Im.D[k]});
      r.Re.D[k] = d.Re;
      r.Im.D[k] = d.Im;
    }
    return r;
  }
  // x Gamma': at the exit medium's interface Gamma' is the constant 0, and
  // the product's tangents are 0.
  C<Real> TimesGammaBehind(const C<Real>& x, const C<Real>& gamma_behind, bool layer) const {
    if (layer) return Mul(x, gamma_behind);
    const C<Part> v = Mul(C<Part>{x.Re.V, x.Im.V}, C<Part>{gamma_behind.Re.V, gamma_behind.Im.V});
    C<Real> r{Real(0.0), Real(0.0)};
    r.Re.V = v.Re;
    r.Im.V = v.Im;
    return r;
  }

  // The seeded constants (physics_formulas.hpp's IndexSquaredOf, ...).
  // N^2: d/dn = 2N.
  C<Real> IndexSquared(const PhysicsJob& job, std::size_t j) const {
    C<Real> r = Constant(job.Media[j].IndexSquared);
    Seed(r, NSlot(j), Twice(gradient_.Index[j]));
    return r;
  }
  // N^2 - n_1^2: d/dn = 2N, d/dn_1 = -2 n_1 (for the incident medium itself
  // the two cancel).
  C<Real> Contrast(const PhysicsJob& job, std::size_t j) {
    root_medium_ = j;
    C<Real> r = Constant(job.Media[j].Contrast);
    Seed(r, NSlot(j), Twice(gradient_.Index[j]));
    Seed(r, N_FIRST, Complex{-2 * job.IncidentN, 0});
    return r;
  }
  // 2 pi d / lambda, a constant of the carried tangents (the thickness's
  // derivative is the step's own: StepPartials, which takes it from here).
  Real PhaseFactor(const PhysicsJob& job, std::size_t j) {
    phase_factor_ = job.Media[j].PhaseFactor;  // formed in step j, for its layer
    return Real(job.Media[j].PhaseFactor);
  }
  Real IncidentN(const PhysicsJob& job) const {
    Real r(job.IncidentN);
    Seed(r, N_FIRST, 1);
    return r;
  }
  // The exit medium's N in p's t is left to JoinSteps.
  C<Real> EndIndex(const PhysicsJob& job, bool last) const {
    C<Real> r = Constant(last ? job.ExitIndex : job.FirstIndex);
    if (!last) Seed(r, N_FIRST, Complex{1, 0});
    return r;
  }

 private:
  // The tangent of medium j's n, or -1: only the incident medium's is
  // carried.
  static int NSlot(std::size_t j) { return j == 0 ? N_FIRST : -1; }
  static C<Real> Constant(Complex z) { return {Real(z.Re), Real(z.Im)}; }
  static Complex Twice(Complex z) { return {2 * z.Re, 2 * z.Im}; }
  static void Seed(Real& x, int slot, tmstack::Real d) {
    if (slot >= 0) x.D[slot] = x.D[slot] + Part(d);
  }
  static void Seed(C<Real>& z, int slot, Complex d) {
    Seed(z.Re, slot, d.Re);
    Seed(z.Im, slot, d.Im);
  }

  Base& base_;
  const GradientJob& gradient_;
  StepTangents<Part>* steps_;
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

// Every parameter's derivatives of a point evaluated over DualArithmetic,
// each given to put(parameter, PointGradientOf) in GradientEvaluator's
// order (each n, each k, each interior thickness, the angle, the
// wavelength). scratch: 4 x media complex lanes.
//
// The three carried whole are the point's tangents. For the others, step b
// (its Gamma_(b-1) made from Gamma_b, its factor f_b, tau_b = tau_(b+1) f_b)
// is joined to the front: with
//   P_b = dr / dGamma_b  = P_(b-1) dGamma_(b-1)/dGamma_b,          P_0 = 1,
//   Q_b = tau / tau_b    = f_1 ... f_(b-1),
//   A_b = dtau / dGamma_b = Q_b dtau_b/dGamma_b + A_(b-1) dGamma_(b-1)/dGamma_b, A_0 = 0,
// a parameter p of step b moves r by P_(b-1) dGamma_(b-1)/dp and tau by
// Q_b dtau_b/dp + A_(b-1) dGamma_(b-1)/dp (a medium's n is in two steps:
// the sum). Then t = tau (s) or tau N_1 / N_N (p), R = |r|^2,
// T = Re q_N |tau|^2 / q_1 by the chain rule, d/dk = i d/dn for r, tau
// and q_N, which are holomorphic in each N, and d/dlambda =
// -sum_j (d_j / lambda) d/dd_j = -sum_j (phase factor_j / 2 pi) d/dd_j.
template <class A, int K, class Put>
[[gnu::always_inline]] inline void JoinSteps(A& base, const PhysicsJob& job,
                                             const PhysicsPoint<Dual<typename A::Real, K> >& point,
                                             const StepTangents<typename A::Real>* steps,
                                             C<typename A::Real>* scratch, Put put) {
  using R = typename A::Real;
  const std::size_t media = job.Media.size();
  const std::size_t layers = media > 2 ? media - 2 : 0;
  const std::size_t parameters = 2 * media + layers + 2;
  const bool pol_is_s = job.Pol == Polarisation::S;
  const auto value = [](const C<Dual<R, K> >& z) { return C<R>{z.Re.V, z.Im.V}; };
  const auto tangent = [](const C<Dual<R, K> >& z, int k) { return C<R>{z.Re.D[k], z.Im.D[k]}; };
  const auto carried = [&](int k) {
    return PointGradientOf<R>{tangent(point.r, k), tangent(point.t, k), point.Reflectance.D[k],
                              point.Transmittance.D[k]};
  };
  put(parameters - 2, carried(ANGLE));
  put(0, carried(N_FIRST));
  // The incident medium is lossless: no derivative with respect to its k.
  const R nan(std::numeric_limits<double>::quiet_NaN());
  put(media, PointGradientOf<R>{{nan, nan}, {nan, nan}, nan, nan});

  C<R>* dr_n = scratch;
  C<R>* dtau_n = scratch + media;
  C<R>* dr_d = scratch + 2 * media;
  C<R>* dtau_d = scratch + 3 * media;
  const C<R> zero{R(0.0), R(0.0)};
  for (std::size_t j = 0; j < 4 * media; ++j) scratch[j] = zero;
  C<R> p_front{R(1.0), R(0.0)};
  C<R> q_front{R(1.0), R(0.0)};
  C<R> a_front = zero;
  for (std::size_t b = 1; b < media; ++b) {
    const StepTangents<R>& step = steps[b];
    const auto join = [&](int k, C<R>& dr, C<R>& dtau) {
      const C<R>& gamma = step.Gamma[k];
      dr = Add(dr, Mul(p_front, gamma));
      dtau = Add(dtau, Add(Mul(q_front, step.Tau[k]), Mul(a_front, gamma)));
    };
    if (b > 1) join(FRONT_N, dr_n[b - 1], dtau_n[b - 1]);  // medium 1's n is carried whole
    join(BACK_N, dr_n[b], dtau_n[b]);
    if (b + 1 < media) join(LAYER_THICKNESS, dr_d[b], dtau_d[b]);
    const C<R>& through = step.Gamma[GAMMA_BEHIND];
    a_front = Add(Mul(q_front, step.Tau[GAMMA_BEHIND]), Mul(a_front, through));
    p_front = Mul(p_front, through);
    q_front = Mul(q_front, step.Factor);
  }

  const C<R> r = value(point.r);
  const C<R> tau = value(point.Tau);
  const C<R> t = value(point.t);
  const R q_last_re = point.QLast.Re.V;
  const R q_first = point.QFirst.V;
  const R over_q_first = R(1.0) / q_first;  // one division for every parameter's dT
  const R tau_squared = tau.Re * tau.Re + tau.Im * tau.Im;
  const C<R> first_index{R(job.FirstIndex.Re), R(job.FirstIndex.Im)};
  const C<R> over_exit = Reciprocal(C<R>{R(job.ExitIndex.Re), R(job.ExitIndex.Im)});
  const C<R> t_per_tau = Mul(first_index, over_exit);  // p: t = tau N_1 / N_N
  const auto twice_re_conj_times = [](const C<R>& a, const C<R>& b) {
    return R(2.0) * (a.Re * b.Re + a.Im * b.Im);
  };
  // With dt_extra, the exit medium's own part of p's dt/dn: -t / N_N.
  const auto local = [&](const C<R>& dr, const C<R>& dtau, const C<R>& dq, const C<R>& dt_extra) {
    const C<R> dt = pol_is_s ? dtau : Add(Mul(dtau, t_per_tau), dt_extra);
    const R dT = (dq.Re * tau_squared + q_last_re * twice_re_conj_times(tau, dtau)) * over_q_first;
    return PointGradientOf<R>{dr, dt, twice_re_conj_times(r, dr),
                              base.Select(q_first == R(0.0), R(0.0), dT)};
  };
  const auto times_i = [](const C<R>& z) { return C<R>{-z.Im, z.Re}; };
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
    dr_lambda = Add(dr_lambda, C<R>{dr_d[j].Re * per_thickness, dr_d[j].Im * per_thickness});
    dtau_lambda =
        Add(dtau_lambda, C<R>{dtau_d[j].Re * per_thickness, dtau_d[j].Im * per_thickness});
  }
  put(parameters - 1, local(dr_lambda, dtau_lambda, zero, zero));
}

}  // namespace TMSTACK_FORMULA_NAMESPACE::physics

#endif
