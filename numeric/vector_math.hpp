#pragma once
// vector_math::Exp and vector_math::SinCos of a double, the same polynomials
// as the library evaluation's lanes use (vector_math_formulas.hpp), so that
// one angle gives the bits its lane does.
//   vector_math::Exp(0.0) == 1.0;  vector_math::SinCos(0.0).Cos == 1.0

#include <cmath>
#include <cstddef>

#include <tmstack/numeric/real.hpp>

#define TMSTACK_FORMULA_NAMESPACE tmstack
#include <tmstack/numeric/vector_math_formulas.hpp>
#undef TMSTACK_FORMULA_NAMESPACE
