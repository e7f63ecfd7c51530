// The example's stack (examples/spr/a.txt) through the installed core: R at
// the program's 100 angles from 40 degrees in steps of 0.1, and its dip, as
// the program evaluates it and with the library's evaluation.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <tmstack/optics/physics_evaluator.hpp>
#include <tmstack/optics/stack.hpp>
#include <tmstack/optics/stack_evaluator.hpp>
#include <tmstack/sweep/span.hpp>

namespace {

// The core reports each complex division by zero here, and goes on.
struct ZeroDivisorCounter final : tmstack::ZeroDivisorSink {
  int count = 0;
  void ZeroDivisor(std::int32_t /*point*/) override { ++count; }
};

}  // namespace

int main() {
  tmstack::Stack stack;  // media 1 ... MediaCount, the incident medium first
  stack.MediaCount = 3;
  stack.Wavelength = 0.63;      // in the unit of the thicknesses
  stack.Index[1] = {1.5, 0};    // prism
  stack.Index[2] = {0.2, 3.4};  // metal film, n + ik
  stack.Thickness[2] = 0.05;    // interior layers only
  stack.Index[3] = {1.0, 0};    // air

  std::vector<double> angles(100);  // degrees, formed as the program forms them
  for (std::size_t i = 0; i < angles.size(); ++i) angles[i] = 40 + static_cast<double>(i) * 0.1;
  std::vector<tmstack::Amplitudes> points(angles.size());

  ZeroDivisorCounter zero_divisors;
  try {
    tmstack::StackEvaluator evaluator(stack, zero_divisors);
    tmstack::SweepSpan(evaluator, angles, points);  // or evaluator.At(angle), one at a time
  } catch (const tmstack::RunTimeError& error) {
    char line[tmstack::ERROR_LINE_CAPACITY];
    const std::size_t length = tmstack::FormatErrorLine(error, line);
    std::printf("%.*s\n", static_cast<int>(length), line);  // Runtime error 205 at 0003:0004.
    return 1;
  }

  std::size_t dip = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (points[i].R < points[dip].R) dip = i;
  }
  std::printf("R %.4f at %.1f degrees, %.4f at %.1f degrees (the dip), %d zero divisors\n",
              points[0].R, angles[0], points[dip].R, angles[dip], zero_divisors.count);

  // The library's evaluation: the true pi, any number of media, layers of any
  // thickness; unphysical values are std::invalid_argument.
  const tmstack::OpticalStack film{
      .Wavelength = 0.63, .Index = {{1.5, 0}, {0.2, 3.4}, {1.0, 0}}, .Thickness = {0, 0.05, 0}};
  const tmstack::PhysicsEvaluator p_light(film, tmstack::Polarisation::P);
  const double program_dip = points[dip].R;
  tmstack::SweepSpan(p_light, angles, points);
  std::printf("with the true pi: R %.7f at the dip (the program's %.7f)\n", points[dip].R,
              program_dip);
  return 0;
}
