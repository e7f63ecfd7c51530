#pragma once
// Square root, sine and cosine of a complex number, and the real hyperbolic
// functions they are built on.
//
//   ComplexSqrt({3, 4}, c)   -> c = (2, 1)
//   ComplexSqrt({-4, 0}, c)  -> c = (0, 2)
//   ComplexSqrt({3, -4}, c)  -> c = (1, 2), the root of -a: the result always
//                               lies in the closed first quadrant
//   ComplexCos({0, 1}, c)    -> c = (cosh 1, 0)
// RealCosh and RealSinh compute both e^x and e^-x, so |x| beyond about 709.78
// is fatal error 205 whatever the sign of x.
//
// Written once over an arithmetic and evaluated as complex.hpp explains.

#include <tmstack/complex/complex.hpp>
#include <tmstack/numeric/places.hpp>

namespace tmstack {

template <class R>
struct Hyperbolic {
  R Cosh;
  R Sinh;
};

template <class C>
struct CosSin {
  C Cos;
  C Sin;
};

inline Real SumOfParts(const CosSin<Complex>& c) {
  return c.Cos.Re + c.Cos.Im + c.Sin.Re + c.Sin.Im;
}

}  // namespace tmstack

// The formulas, in tmstack (complex_formulas.hpp says why in a header apart).
#define TMSTACK_FORMULA_NAMESPACE tmstack
#include <tmstack/complex/complex_function_formulas.hpp>
#undef TMSTACK_FORMULA_NAMESPACE

namespace tmstack {

inline void RealCosh(Real x, Real& y) { y = Evaluate<RealCoshFormula>(x); }
inline void RealSinh(Real x, Real& y) { y = Evaluate<RealSinhFormula>(x); }
inline void ComplexSqrt(Complex a, Complex& c) { c = Evaluate<ComplexSqrtFormula>(a); }

// ComplexCos(a, cosine) followed by ComplexSin(a, sine), each real function
// evaluated once.
inline void ComplexCosSin(Complex a, Complex& cosine, Complex& sine) {
  const CosSin<Complex> both = Evaluate<ComplexCosSinFormula>(a);
  cosine = both.Cos;
  sine = both.Sin;
}
inline void ComplexCos(Complex a, Complex& c) { c = Evaluate<ComplexCosSinFormula>(a).Cos; }
inline void ComplexSin(Complex a, Complex& c) { c = Evaluate<ComplexCosSinFormula>(a).Sin; }

}  // namespace tmstack
