// The product formula of matrix2.hpp, included as
// complex/complex_formulas.hpp explains.

#if !defined(TMSTACK_FORMULA_NAMESPACE)
// On its own: the header that includes these formulas into tmstack.
#include <tmstack/optics/matrix2.hpp>
#else

namespace TMSTACK_FORMULA_NAMESPACE {

// c = a b, element by element in the order M11, M12, M21, M22, each as two
// complex products and one complex sum:
//   c.M11 = a.M11 b.M11 + a.M12 b.M21    c.M12 = a.M11 b.M12 + a.M12 b.M22
//   c.M21 = a.M21 b.M11 + a.M22 b.M21    c.M22 = a.M21 b.M12 + a.M22 b.M22
struct MatrixMulFormula {
  template <class A>
  static Matrix2Of<A> Apply(A& arith, const Matrix2Of<A>& a, const Matrix2Of<A>& b) {
    using Mul = ComplexMulFormula;
    using Add = ComplexAddFormula;
    // Each element's products in the order written, then its sum.
    const ComplexOf<A> m11 =
        Add::Apply(arith, Mul::Apply(arith, a.M11, b.M11), Mul::Apply(arith, a.M12, b.M21));
    const ComplexOf<A> m12 =
        Add::Apply(arith, Mul::Apply(arith, a.M11, b.M12), Mul::Apply(arith, a.M12, b.M22));
    const ComplexOf<A> m21 =
        Add::Apply(arith, Mul::Apply(arith, a.M21, b.M11), Mul::Apply(arith, a.M22, b.M21));
    return {m11, m12, m21,
            Add::Apply(arith, Mul::Apply(arith, a.M21, b.M12), Mul::Apply(arith, a.M22, b.M22))};
  }
};

}  // namespace TMSTACK_FORMULA_NAMESPACE

#endif
