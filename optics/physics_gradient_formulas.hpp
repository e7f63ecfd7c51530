// Derivatives of the physics formulas (physics_formulas.hpp) by forward-mode
// dual numbers: the same formulas over an arithmetic whose reals carry K
// tangents, each the derivative with respect to one parameter, so every
// derivative comes from the formulas as written. In the namespace physics
// of TMSTACK_FORMULA_NAMESPACE, after physics_formulas.hpp, as
// complex/complex_formulas.hpp explains; hence no include guard.
//
// The tangents carried: the angle (per degree), the wavelength, each
// medium's n and each interior layer's thickness. No tangent is carried for
// k: every amplitude is a holomorphic function of each N = n + ik (sums,
// products, quotients and the root on its principal branch), so
// d/dk = i d/dn for r, t, Tau and QLast, and R = |r|^2 and T follow from
// them by the chain rule (GradientOfPoint).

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
  // (a / b)' = (a' - (a / b) b') / b.
  Dual operator/(const Dual& b) const {
    Dual r;
    r.V = V / b.V;
    for (int k = 0; k < K; ++k) r.D[k] = (D[k] - r.V * b.D[k]) / b.V;
    return r;
  }
  // Comparisons of the values: the branch taken is the value's.
  auto operator==(const Dual& b) const { return V == b.V; }
  auto operator<(const Dual& b) const { return V < b.V; }
  auto operator>(const Dual& b) const { return V > b.V; }
};

// Where each parameter's tangent is in this evaluation (a pass of up to K
// tangents); -1 where it is not carried.
struct TangentSlots {
  int Angle = -1;
  int Wavelength = -1;
  std::span<const int> N;          // each medium's n
  std::span<const int> Thickness;  // each medium's; -1 for the incident and exit media
};

// What the seeds are formed from.
struct GradientJob {
  std::span<const Complex> Index;  // N_j
  Real Wavelength;
};

// Base's arithmetic over Dual<Base::Real, K>, the job's constants seeded.
template <class Base, int K>
class DualArithmetic {
 public:
  using Part = typename Base::Real;
  using Real = Dual<Part, K>;

  DualArithmetic(Base& base, const GradientJob& gradient, const TangentSlots& slots)
      : base_(base), gradient_(gradient), slots_(slots) {}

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

  template <class Mask>
  Real Select(const Mask& m, const Real& a, const Real& b) {
    Real r;
    r.V = base_.Select(m, a.V, b.V);
    for (int k = 0; k < K; ++k) r.D[k] = base_.Select(m, a.D[k], b.D[k]);
    return r;
  }
  template <class Mask>
  C<Real> Select(const Mask& m, const C<Real>& a, const C<Real>& b) {
    return {Select(m, a.Re, b.Re), Select(m, a.Im, b.Im)};
  }

  // The seeded constants (physics_formulas.hpp's IndexSquaredOf, ...).
  // N^2: d/dn = 2N.
  C<Real> IndexSquared(const PhysicsJob& job, std::size_t j) const {
    C<Real> r = Constant(job.Media[j].IndexSquared);
    Seed(r, slots_.N[j], Twice(gradient_.Index[j]));
    return r;
  }
  // N^2 - n_1^2: d/dn = 2N, d/dn_1 = -2 n_1 (for the incident medium itself
  // the two cancel).
  C<Real> Contrast(const PhysicsJob& job, std::size_t j) const {
    C<Real> r = Constant(job.Media[j].Contrast);
    Seed(r, slots_.N[j], Twice(gradient_.Index[j]));
    Seed(r, slots_.N[0], Complex{-2 * job.IncidentN, 0});
    return r;
  }
  // 2 pi d / lambda: d/dd = 2 pi / lambda, d/dlambda = -(2 pi d / lambda) / lambda.
  Real PhaseFactor(const PhysicsJob& job, std::size_t j) const {
    const tmstack::Real factor = job.Media[j].PhaseFactor;
    Real r(factor);
    const tmstack::Real lambda = gradient_.Wavelength;
    Seed(r, slots_.Thickness[j], 2 * std::numbers::pi / lambda);
    Seed(r, slots_.Wavelength, -(factor / lambda));
    return r;
  }
  Real IncidentN(const PhysicsJob& job) const {
    Real r(job.IncidentN);
    Seed(r, slots_.N[0], 1);
    return r;
  }
  C<Real> EndIndex(const PhysicsJob& job, bool last) const {
    C<Real> r = Constant(last ? job.ExitIndex : job.FirstIndex);
    Seed(r, slots_.N[last ? slots_.N.size() - 1 : 0], Complex{1, 0});
    return r;
  }

 private:
  static C<Real> Constant(Complex z) { return {Real(z.Re), Real(z.Im)}; }
  static Complex Twice(Complex z) { return {2 * z.Re, 2 * z.Im}; }
  // Adds the derivative d to the tangent in slot `slot`, if carried.
  static void Seed(Real& x, int slot, tmstack::Real d) {
    if (slot >= 0) x.D[slot] = x.D[slot] + Part(d);
  }
  static void Seed(C<Real>& z, int slot, Complex d) {
    Seed(z.Re, slot, d.Re);
    Seed(z.Im, slot, d.Im);
  }

  Base& base_;
  const GradientJob& gradient_;
  const TangentSlots& slots_;
};

// One parameter's derivatives of a point.
template <class R>
struct PointGradientOf {
  C<R> r;
  C<R> t;
  R Reflectance;
  R Transmittance;
};

// Tangent k of a dual point: the derivatives with respect to its parameter.
template <class R, int K>
[[gnu::always_inline]] inline PointGradientOf<R> TangentOf(const PhysicsPoint<Dual<R, K> >& point,
                                                           int k) {
  return {{point.r.Re.D[k], point.r.Im.D[k]},
          {point.t.Re.D[k], point.t.Im.D[k]},
          point.Reflectance.D[k],
          point.Transmittance.D[k]};
}

// The derivatives with respect to k of the medium whose tangent k is its
// n's: i times the holomorphic amplitudes' (r, t, Tau, QLast), with
//   R = |r|^2:                   dR = 2 Re(conj(r) dr),
//   T = Re QLast |Tau|^2 / QFirst: dT = (Re dQLast |Tau|^2 + Re QLast 2 Re(conj(Tau) dTau)) /
//   QFirst
// (QFirst has no k: the incident medium's is not a parameter).
template <class A, int K>
[[gnu::always_inline]] inline PointGradientOf<typename A::Real> KTangentOf(
    A& base, const PhysicsPoint<Dual<typename A::Real, K> >& point, int k) {
  using R = typename A::Real;
  const auto times_i = [&](const C<Dual<R, K> >& z) { return C<R>{-z.Im.D[k], z.Re.D[k]}; };
  const auto value = [](const C<Dual<R, K> >& z) { return C<R>{z.Re.V, z.Im.V}; };
  const auto twice_re_conj_times = [](const C<R>& a, const C<R>& b) {
    return R(2.0) * (a.Re * b.Re + a.Im * b.Im);
  };
  const C<R> dr = times_i(point.r);
  const C<R> dtau = times_i(point.Tau);
  const C<R> tau = value(point.Tau);
  const R tau_squared = tau.Re * tau.Re + tau.Im * tau.Im;
  const R q_first = point.QFirst.V;
  const R dT =
      (times_i(point.QLast).Re * tau_squared + point.QLast.Re.V * twice_re_conj_times(tau, dtau)) /
      q_first;
  return {dr, times_i(point.t), twice_re_conj_times(value(point.r), dr),
          base.Select(q_first == R(0.0), R(0.0), dT)};
}

}  // namespace TMSTACK_FORMULA_NAMESPACE::physics

#endif
