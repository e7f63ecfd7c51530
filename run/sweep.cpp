#include "run/sweep.hpp"

#include <charconv>
#include <cstring>

#include "complex/complex.hpp"
#include "optics/layer_terms.hpp"
#include "optics/reflection.hpp"
#include "run/param_file.hpp"
#include "run/results_number.hpp"
#include "runtime/checked_real.hpp"
#include "system/console.hpp"
#include "system/stop_request.hpp"

namespace tmstack {
namespace {

void Announce(const StackParams& params) {
  char count[16];
  const auto [end, error] = std::to_chars(count, count + sizeof count, params.PointCount);
  (void)error;
  char line[16 + 40 + NAME_MAX_LENGTH];
  std::size_t n = static_cast<std::size_t>(end - count);
  std::memcpy(line, count, n);
  constexpr std::string_view middle = " data points will be written to: ";
  std::memcpy(line + n, middle.data(), middle.size());
  n += middle.size();
  const std::string_view name = params.BaseName.View();
  std::memcpy(line + n, name.data(), name.size());
  n += name.size();
  ConsoleWriteLine({line, n}, ANNOUNCE_PLACE);
  ConsoleWrite("Calculating...", CALCULATING_PLACE);
}

}  // namespace

void Sweep(const StackParams& params, OutputFile& results) {
  // Owned here for the whole sweep: an element a zero divisor leaves
  // unwritten keeps its value from the previous angle.
  LayerTerms terms;
  const StackConstants constants = ComputeStackConstants(params);
  Complex r{0, 0};
  Real reflectance = 0;

  for (std::int32_t i = 0; i < params.PointCount; ++i) {
    const Real angle = Add(Mul(static_cast<Real>(i), params.AngleStep, SWEEP_ANGLE_PLACE),
                           params.AngleStart, SWEEP_ANGLE_PLACE);
    ComputeLayerTerms(params, constants, angle, terms.LayerMatrix, terms.NCosTheta, terms.Phase,
                      terms.CosThetaOverN);
    ComputeReflection(params, terms.CosThetaOverN, terms.LayerMatrix, r);
    ComplexAbs2(r, reflectance);

    char line[2 * RESULT_NUMBER_CAPACITY + 2];
    std::size_t n = FormatResultNumber(angle, line);
    n += FormatResultNumber(reflectance, line + n);
    line[n++] = '\r';
    line[n++] = '\n';
    results.WriteLines({line, n}, WRITE_RESULTS_PLACE);

    HonourStopRequest();
  }
}

void Run(OutputFile& results) {
  StackParams params;
  ReadStackParams(params);
  Announce(params);
  results.Create(params.BaseName.View(), PARAMETER_FILE_NAME, CREATE_RESULTS_PLACE);
  Sweep(params, results);
  results.Close(CLOSE_RESULTS_PLACE);
  ConsoleWriteLine("Done!", DONE_PLACE);
}

}  // namespace tmstack
