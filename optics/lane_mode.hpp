#pragma once
// LaneMode<W>: the formulas evaluated for W angles at once, one per lane of
// LaneArithmetic<W> (runtime/lane_arithmetic.hpp). Nothing falls back: a
// zero divisor or a value that is not finite in any lane only marks the
// mode (Clean() false), and the caller evaluates those angles again one by
// one with the checked path. Operands that are the same for every lane (the
// stack's constants) are broadcast.
//
//   LaneMode<2> lanes;
//   const BasicComplex<LaneReal<2>> w = lanes.Evaluate<ComplexAddFormula>(s, index_squared);
//   if (!lanes.Clean()) ...  // evaluate these angles one by one instead

#include "complex/complex.hpp"
#include "complex/zero_divisor.hpp"
#include "optics/matrix2.hpp"
#include "runtime/lane_arithmetic.hpp"

namespace tmstack {

template <int W>
class LaneMode {
 public:
  using Real = LaneReal<W>;
  using C = BasicComplex<Real>;

  template <class Formula, class... Operands>
  [[gnu::always_inline]] auto Evaluate(const Operands&... operands) {
    const auto result = Formula::Apply(arith_, Broadcast(operands)...);
    arith_.Note(result);
    return result;
  }

  bool Clean() const { return arith_.Clean(); }

 private:
  static Real Broadcast(tmstack::Real x) { return Real(x); }
  static C Broadcast(Complex c) { return {Real(c.Re), Real(c.Im)}; }
  static const Real& Broadcast(const Real& x) { return x; }
  static const C& Broadcast(const C& c) { return c; }
  static const BasicMatrix2<C>& Broadcast(const BasicMatrix2<C>& m) { return m; }
  static ZeroDivisorReport Broadcast(ZeroDivisorReport report) { return report; }

  LaneArithmetic<W> arith_;
};

template <class Formula, int W, class Result, class... Operands>
[[gnu::always_inline]] inline void EvaluateInto(LaneMode<W>& mode, Result& result,
                                                const Operands&... operands) {
  result = mode.template Evaluate<Formula>(operands...);
}

}  // namespace tmstack
