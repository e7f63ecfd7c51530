#pragma once
// The stacks the microbenchmarks sweep: the same media as the committed
// whole-process case (10 media) and the example (3 media), and one interface.

#include <string_view>

#include <tmstack/paramfile/stack_params.hpp>

namespace tmstack::bench {

// Angles 0 ... 90 in 32767 steps, like benchmarks/sweep32767/a.txt.
inline constexpr int SWEEP_POINTS = 32767;
inline constexpr Real SWEEP_STEP = 0.0027466658528397473;

inline StackParams MakeStack(int media) {
  StackParams params;
  Stack& stack = params.Stack;
  stack.MediaCount = media;
  params.AngleStart = 0;
  params.AngleEnd = 90;
  params.AngleStep = SWEEP_STEP;
  params.PointCount = SWEEP_POINTS;
  if (media == 2) {  // glass on silver: a metal interface
    stack.Wavelength = 0.63;
    stack.Index[1] = {1.5, 0};
    stack.Index[2] = {0.2, 3.4};
  } else if (media == 3) {  // the example: glass, 50 nm of silver, air
    stack.Wavelength = 0.63;
    stack.Index[1] = {1.5, 0};
    stack.Index[2] = {0.2, 3.4};
    stack.Thickness[2] = 0.05;
    stack.Index[3] = {1, 0};
  } else {  // glass, eight alternating layers, air
    stack.Wavelength = 0.55;
    stack.Index[1] = {1.5, 0};
    for (int j = 2; j < media; ++j) {
      const bool low = j % 2 == 0;
      stack.Index[j] = low ? Complex{1.38, 0} : Complex{2.3, 0.01};
      stack.Thickness[j] = low ? 0.1 : 0.07;
    }
    stack.Index[media] = {1.0, 0};
  }
  return params;
}

// The committed whole-process case as bytes.
inline constexpr std::string_view SWEEP_PARAMETER_FILE =
    "sweep32767\r\n10\r\n0.55\r\n0\r\n90\r\n0.0027466658528397473\r\n1.5\r\n0\r\n"
    "1.38\r\n0\r\n0.1\r\n2.3\r\n0.01\r\n0.07\r\n1.38\r\n0\r\n0.1\r\n2.3\r\n0.01\r\n0.07\r\n"
    "1.38\r\n0\r\n0.1\r\n2.3\r\n0.01\r\n0.07\r\n1.38\r\n0\r\n0.1\r\n2.3\r\n0.01\r\n0.07\r\n"
    "1.0\r\n0\r\n";

}  // namespace tmstack::bench
