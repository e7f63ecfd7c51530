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
inline void MatrixMul(Matrix2 a, Matrix2 b, Matrix2& c) {
  Complex left;
  Complex right;
  ComplexMul(a.M11, b.M11, left);
  ComplexMul(a.M12, b.M21, right);
  ComplexAdd(left, right, c.M11);
  ComplexMul(a.M11, b.M12, left);
  ComplexMul(a.M12, b.M22, right);
  ComplexAdd(left, right, c.M12);
  ComplexMul(a.M21, b.M11, left);
  ComplexMul(a.M22, b.M21, right);
  ComplexAdd(left, right, c.M21);
  ComplexMul(a.M21, b.M12, left);
  ComplexMul(a.M22, b.M22, right);
  ComplexAdd(left, right, c.M22);
}

}  // namespace tmstack
