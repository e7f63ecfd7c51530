#pragma once
// The body of PhysicsEvaluator (physics_evaluator.hpp) at one angle, written
// once over an arithmetic A: PlainArithmetic for At, LaneArithmetic for W
// angles at once. Every step is an IEEE operation or a library call lane by
// lane, so the lanes give At's bits. The body is physics_formulas.hpp,
// included here into tmstack::physics and again by each copy of the lanes
// into its own namespace (complex/complex_formulas.hpp says why); everything
// there is always inlined into its callers.

#include <cstddef>
#include <numbers>
#include <type_traits>

#include <tmstack/complex/complex.hpp>
#include <tmstack/numeric/place.hpp>
#include <tmstack/optics/physics_evaluator.hpp>

// The formulas, in tmstack::physics.
#define TMSTACK_FORMULA_NAMESPACE tmstack
#include <tmstack/optics/physics_formulas.hpp>
#undef TMSTACK_FORMULA_NAMESPACE
