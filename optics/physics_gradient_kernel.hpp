#pragma once
// The physics formulas' derivatives (physics_gradient_formulas.hpp),
// included here into tmstack::physics and again by each copy of the lanes
// into its own namespace (complex/complex_formulas.hpp says why).

#include <limits>
#include <numbers>
#include <span>

#include <tmstack/optics/physics_kernel.hpp>

#define TMSTACK_FORMULA_NAMESPACE tmstack
#include <tmstack/optics/physics_gradient_formulas.hpp>
#undef TMSTACK_FORMULA_NAMESPACE
