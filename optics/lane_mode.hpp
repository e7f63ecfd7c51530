// LaneMode<W, C>: the formulas evaluated for W angles at once, one per lane of
// LaneArithmetic<W, C> (lane_arithmetic.hpp). Nothing falls back: a
// zero divisor or a value that is not finite in any lane only marks the
// mode (Clean() false), and the caller evaluates those angles again one by
// one with the checked path. Operands that are the same for every lane (the
// stack's constants) are broadcast.
//
//   LaneMode<4, 2> lanes;
//   const BasicComplex<LaneReal<4, 2>> w = lanes.Evaluate<ComplexAddFormula>(s, index_squared);
//   if (!lanes.Clean()) ...  // evaluate these angles one by one instead
//
// Like lane_arithmetic.hpp, included once for each instruction set into
// the namespace TMSTACK_LANES_TARGET names; hence no include guard.

#include <tmstack/complex/complex.hpp>
#include <tmstack/complex/complex_functions.hpp>
#include <tmstack/complex/zero_divisor.hpp>
#include <tmstack/optics/matrix2.hpp>

#include <tmstack/optics/lane_arithmetic.hpp>

namespace tmstack::TMSTACK_LANES_TARGET {

template <int W, int Chunk = 2>
class LaneMode {
 public:
  using Real = LaneReal<W, Chunk>;
  using C = BasicComplex<Real>;

  template <class Formula, class... Operands>
  [[gnu::always_inline]] auto Evaluate(const Operands&... operands) {
    const auto result = Formula::Apply(arith_, Broadcast(operands)...);
    Note(result);
    return result;
  }

  bool Clean() { return arith_.Clean(); }

 private:
  // Every part of a result is noted; the parts of one result are summed
  // first (lane_arithmetic.hpp says why a sum does).
  void Note(const Real& x) { arith_.Note(x); }
  void Note(const C& c) { arith_.Note(c.Re + c.Im); }
  void Note(const CosSin<C>& c) { arith_.Note((c.Cos.Re + c.Cos.Im) + (c.Sin.Re + c.Sin.Im)); }
  void Note(const BasicMatrix2<C>& m) {
    arith_.Note(((m.M11.Re + m.M11.Im) + (m.M12.Re + m.M12.Im)) +
                ((m.M21.Re + m.M21.Im) + (m.M22.Re + m.M22.Im)));
  }

  static Real Broadcast(tmstack::Real x) { return Real(x); }
  static C Broadcast(Complex c) { return {Real(c.Re), Real(c.Im)}; }
  static const Real& Broadcast(const Real& x) { return x; }
  static const C& Broadcast(const C& c) { return c; }
  static const BasicMatrix2<C>& Broadcast(const BasicMatrix2<C>& m) { return m; }
  static ZeroDivisorReport Broadcast(ZeroDivisorReport report) { return report; }

  LaneArithmetic<W, Chunk> arith_;
};

template <class Formula, int W, int C, class Result, class... Operands>
[[gnu::always_inline]] inline void EvaluateInto(LaneMode<W, C>& mode, Result& result,
                                                const Operands&... operands) {
  result = mode.template Evaluate<Formula>(operands...);
}

}  // namespace tmstack::TMSTACK_LANES_TARGET
