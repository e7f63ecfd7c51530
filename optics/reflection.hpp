#pragma once
// The amplitude reflection coefficient of the stack.
//
// With P = M_2 M_3 ... M_(N-1), the product of the interior layers' matrices
// from the incident side to the exit side (the identity for N <= 2):
//   B = P11 + P12 q_N,   Y = B q_1,   C = P21 + P22 q_N,   r = (Y - C) / (Y + C)
// For two media this is the Fresnel coefficient (q_1 - q_2) / (q_1 + q_2); for
// one medium r = 0. Y + C = 0 is reported as a zero divisor and leaves r as
// it was.
//   Media of index 1 and 1.5 at 0 degrees: q = (1, 0), (1/1.5, 0); r = (0.2, 0).
//
// Written once over the mode of evaluation (numeric/arithmetic.hpp), in
// steps: the sums B, Y and C of the characteristic matrix, then r from them,
// and the transmission factor tau from the same sums.

#include <cassert>
#include <type_traits>

#include <tmstack/complex/complex.hpp>
#include <tmstack/complex/zero_divisor.hpp>
#include <tmstack/numeric/arithmetic.hpp>
#include <tmstack/numeric/places.hpp>
#include <tmstack/optics/layer_terms.hpp>
#include <tmstack/optics/matrix2.hpp>
#include <tmstack/optics/stack.hpp>

namespace tmstack {

template <class T>
struct CharacteristicSums {
  T B;  // P11 + P12 q_N
  T Y;  // B q_1
  T C;  // P21 + P22 q_N
};

// What t and T take from a point besides the stack's indices: kept per point
// by a pass that forms r alone, so that t and T can follow without the layers.
template <class C>
struct BasicTransmissionSums {
  C QFirst;                  // q_1
  C Denominator;             // Y + C
  decltype(C{}.Re) QLastRe;  // Re q_N
};

using TransmissionSums = BasicTransmissionSums<Complex>;

template <class Real>
struct PointPowers {
  Real R;
  Real T;
};

// What FormPointValues forms besides r and R.
enum class PointExtras { None, Transmission, TransmissionSums };

}  // namespace tmstack

// The formulas, in tmstack (complex/complex_formulas.hpp says why in a header
// apart).
#define TMSTACK_FORMULA_NAMESPACE tmstack
#include <tmstack/optics/reflection_formulas.hpp>
#undef TMSTACK_FORMULA_NAMESPACE
