#include "optics/reflection.hpp"

#include <cassert>

namespace tmstack {
namespace {

// Y = B q_1 and C of the system matrix P = M_2 ... M_(N-1):
// B = P11 + P12 q_N, C = P21 + P22 q_N.
[[gnu::always_inline]] inline void SystemTerms(const Stack& stack,
                                               const PerMedium<Complex>& CosThetaOverN,
                                               const PerMedium<Matrix2>& LayerMatrix, Complex& y,
                                               Complex& c) {
  const int n = stack.LayerCount;
  assert(n >= 1 && n <= MAX_LAYERS);

  Matrix2 p = IDENTITY_MATRIX;
  for (int j = 2; j <= n - 1; ++j) MatrixMul(p, LayerMatrix[j], p);

  const Complex q_first = CosThetaOverN[1];
  const Complex q_last = CosThetaOverN[n];
  Complex b;
  ComplexMul(p.M12, q_last, b);
  ComplexAdd(p.M11, b, b);
  ComplexMul(b, q_first, y);
  ComplexMul(p.M22, q_last, c);
  ComplexAdd(p.M21, c, c);
}

}  // namespace

void ComputeReflection(const Stack& stack, const PerMedium<Complex>& CosThetaOverN,
                       const PerMedium<Matrix2>& LayerMatrix, Complex& r,
                       ZeroDivisorReport report) {
  Complex y;
  Complex c;
  SystemTerms(stack, CosThetaOverN, LayerMatrix, y, c);
  Complex numerator;
  Complex denominator;
  ComplexSub(y, c, numerator);
  ComplexAdd(y, c, denominator);
  ComplexDiv(numerator, denominator, r, report);
}

void ComputeReflectionTransmission(const Stack& stack, const PerMedium<Complex>& CosThetaOverN,
                                   const PerMedium<Matrix2>& LayerMatrix, Complex& r, Complex& tau,
                                   ZeroDivisorReport report) {
  Complex y;
  Complex c;
  SystemTerms(stack, CosThetaOverN, LayerMatrix, y, c);
  Complex numerator;
  Complex denominator;
  ComplexSub(y, c, numerator);
  ComplexAdd(y, c, denominator);
  ComplexDiv(numerator, denominator, r, report);
  Complex twice_q_first;
  ComplexAdd(CosThetaOverN[1], CosThetaOverN[1], twice_q_first);
  ComplexDiv(twice_q_first, denominator, tau, report);
}

}  // namespace tmstack
