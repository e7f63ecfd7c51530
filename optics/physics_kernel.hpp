#pragma once
// The body of PhysicsEvaluator (physics_evaluator.hpp) at one angle, written
// once over an arithmetic A: physics::PhysicsArithmetic for At,
// PhysicsLaneArithmetic (optics/lane_arithmetic.hpp) for W angles at once.
// Every step is an IEEE operation, lane by lane, and exp, sin and cos are
// the same polynomials for a double as for a vector (numeric/vector_math.hpp),
// so the lanes give At's bits. The body is physics_formulas.hpp,
// included here into tmstack::physics and again by each copy of the lanes
// into its own namespace (complex/complex_formulas.hpp says why); everything
// there is always inlined into its callers.

#include <array>
#include <cstddef>
#include <numbers>
#include <type_traits>

#include <tmstack/complex/complex.hpp>
#include <tmstack/numeric/arithmetic.hpp>
#include <tmstack/numeric/place.hpp>
#include <tmstack/numeric/vector_math.hpp>
#include <tmstack/optics/physics_evaluator.hpp>

// The formulas, in tmstack::physics.
#define TMSTACK_FORMULA_NAMESPACE tmstack
#include <tmstack/optics/physics_formulas.hpp>
#undef TMSTACK_FORMULA_NAMESPACE

namespace tmstack::physics {

// At's arithmetic: the plain one with the lanes' exp, sin and cos (the C
// library's with TMSTACK_LIBRARY_MATH, as the lanes then call it).
struct PhysicsArithmetic : PlainArithmetic {
#if !defined(TMSTACK_LIBRARY_MATH)
  static Real Exp(Real x, Place) { return vector_math::Exp(x); }
  static Real Sin(Real x) { return vector_math::SinCos(x).Sin; }
  static SinCosOf<Real> SinCos(Real x) { return vector_math::SinCos(x); }
#endif
};

}  // namespace tmstack::physics
