#pragma once
// Matrix2: a 2x2 complex matrix stored row by row, and its product.

#include <tmstack/complex/complex.hpp>

namespace tmstack {

template <class C>
struct BasicMatrix2 {
  C M11;
  C M12;
  C M21;
  C M22;
  friend bool operator==(const BasicMatrix2&, const BasicMatrix2&) = default;  // see BasicComplex
};

using Matrix2 = BasicMatrix2<Complex>;

template <class A>
using Matrix2Of = BasicMatrix2<ComplexOf<A>>;

inline constexpr Matrix2 IDENTITY_MATRIX{{1, 0}, {0, 0}, {0, 0}, {1, 0}};

inline Real SumOfParts(const Matrix2& m) {
  return m.M11.Re + m.M11.Im + m.M12.Re + m.M12.Im + m.M21.Re + m.M21.Im + m.M22.Re + m.M22.Im;
}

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

// c may be the same variable as a or b.
inline void MatrixMul(const Matrix2& a, const Matrix2& b, Matrix2& c) {
  EvaluateInto<MatrixMulFormula>(c, a, b);
}

}  // namespace tmstack
