#include "optics/matrix2.hpp"

namespace tmstack {

Matrix2 MatrixMulChecked(const Matrix2& a, const Matrix2& b) {
  // The complex operations in the order of the formula: the first one with a
  // result that is not finite fails with its number and place.
  Matrix2 product;
  Complex left;
  Complex right;
  ComplexMul(a.M11, b.M11, left);
  ComplexMul(a.M12, b.M21, right);
  ComplexAdd(left, right, product.M11);
  ComplexMul(a.M11, b.M12, left);
  ComplexMul(a.M12, b.M22, right);
  ComplexAdd(left, right, product.M12);
  ComplexMul(a.M21, b.M11, left);
  ComplexMul(a.M22, b.M21, right);
  ComplexAdd(left, right, product.M21);
  ComplexMul(a.M21, b.M12, left);
  ComplexMul(a.M22, b.M22, right);
  ComplexAdd(left, right, product.M22);
  return product;
}

}  // namespace tmstack
