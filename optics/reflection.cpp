#include "optics/reflection.hpp"

#include <cassert>

namespace tmstack {

void ComputeReflection(const Stack& stack, const PerMedium<Complex>& CosThetaOverN,
                       const PerMedium<Matrix2>& LayerMatrix, Complex& r,
                       ZeroDivisorReport report) {
  const int n = stack.LayerCount;
  assert(n >= 1 && n <= MAX_LAYERS);

  Matrix2 p = IDENTITY_MATRIX;
  for (int j = 2; j <= n - 1; ++j) MatrixMul(p, LayerMatrix[j], p);

  const Complex q_first = CosThetaOverN[1];
  const Complex q_last = CosThetaOverN[n];
  Complex b;
  ComplexMul(p.M12, q_last, b);
  ComplexAdd(p.M11, b, b);
  Complex y;
  ComplexMul(b, q_first, y);
  Complex c;
  ComplexMul(p.M22, q_last, c);
  ComplexAdd(p.M21, c, c);

  Complex numerator;
  Complex denominator;
  ComplexSub(y, c, numerator);
  ComplexAdd(y, c, denominator);
  ComplexDiv(numerator, denominator, r, report);
}

}  // namespace tmstack
