#pragma once
// Matrix2: a 2x2 complex matrix stored row by row, and its product.

#include "complex/complex.hpp"

namespace tmstack {

struct Matrix2 {
  Complex M11;
  Complex M12;
  Complex M21;
  Complex M22;
  friend constexpr bool operator==(const Matrix2&, const Matrix2&) = default;
};

inline constexpr Matrix2 IDENTITY_MATRIX{{1, 0}, {0, 0}, {0, 0}, {1, 0}};

// c = a b, element by element in the order M11, M12, M21, M22, each as two
// ComplexMul and one ComplexAdd:
//   c.M11 = a.M11 b.M11 + a.M12 b.M21    c.M12 = a.M11 b.M12 + a.M12 b.M22
//   c.M21 = a.M21 b.M11 + a.M22 b.M21    c.M22 = a.M21 b.M12 + a.M22 b.M22
// c may be the same variable as a or b.
// Evaluated with plain operators and checked once at the end, like the
// arithmetic of complex.hpp; MatrixMulChecked is the checked evaluation, which
// fails at the first bad operation. Operands by reference and the result by
// value: copies of the operands, or a result with its address taken, would be
// made on the hot path for a call that almost never happens.
Matrix2 MatrixMulChecked(const Matrix2& a, const Matrix2& b);
inline void MatrixMul(const Matrix2& a, const Matrix2& b, Matrix2& c) {
  const Matrix2 product{
      UncheckedAdd(UncheckedMul(a.M11, b.M11), UncheckedMul(a.M12, b.M21)),
      UncheckedAdd(UncheckedMul(a.M11, b.M12), UncheckedMul(a.M12, b.M22)),
      UncheckedAdd(UncheckedMul(a.M21, b.M11), UncheckedMul(a.M22, b.M21)),
      UncheckedAdd(UncheckedMul(a.M21, b.M12), UncheckedMul(a.M22, b.M22)),
  };
  if (!SumIsFinite(product.M11.Re, product.M11.Im, product.M12.Re, product.M12.Im, product.M21.Re,
                   product.M21.Im, product.M22.Re, product.M22.Im)) [[unlikely]]
    return void(c = MatrixMulChecked(a, b));
  c = product;
}

}  // namespace tmstack
