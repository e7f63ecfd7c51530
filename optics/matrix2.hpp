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

}  // namespace tmstack

// The formulas, in tmstack (complex/complex_formulas.hpp says why in a header
// apart).
#define TMSTACK_FORMULA_NAMESPACE tmstack
#include <tmstack/optics/matrix2_formulas.hpp>
#undef TMSTACK_FORMULA_NAMESPACE

namespace tmstack {

// c may be the same variable as a or b.
inline void MatrixMul(const Matrix2& a, const Matrix2& b, Matrix2& c) {
  EvaluateInto<MatrixMulFormula>(c, a, b);
}

}  // namespace tmstack
