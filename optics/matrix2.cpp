#include "optics/matrix2.hpp"

#include <cstdlib>

namespace tmstack {

void MatrixMulFailed(const Matrix2& a, const Matrix2& b) {
  // The checked complex operations in the order of the formula: the first
  // one with a result that is not finite fails with its number and place.
  Complex left;
  Complex right;
  Complex element;
  ComplexMul(a.M11, b.M11, left);
  ComplexMul(a.M12, b.M21, right);
  ComplexAdd(left, right, element);
  ComplexMul(a.M11, b.M12, left);
  ComplexMul(a.M12, b.M22, right);
  ComplexAdd(left, right, element);
  ComplexMul(a.M21, b.M11, left);
  ComplexMul(a.M22, b.M21, right);
  ComplexAdd(left, right, element);
  ComplexMul(a.M21, b.M12, left);
  ComplexMul(a.M22, b.M22, right);
  ComplexAdd(left, right, element);
  std::abort();  // not reached: the same operations ended non-finite before
}

}  // namespace tmstack
