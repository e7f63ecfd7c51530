#include "run/sweep.hpp"

#include <charconv>
#include <cstring>

#include "complex/zero_divisor.hpp"
#include "optics/stack_evaluator.hpp"
#include "run/param_file.hpp"
#include "run/results_number.hpp"
#include "runtime/checked_real.hpp"
#include "system/console.hpp"
#include "system/keyboard_break.hpp"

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
  const std::string_view name = params.ResultsName.View();
  std::memcpy(line + n, name.data(), name.size());
  n += name.size();
  ConsoleWriteLine({line, n}, ANNOUNCE_PLACE);
  ConsoleWrite("Calculating...", CALCULATING_PLACE);
}

// The run's zero divisors: a console line each, written when it happens.
class ConsoleZeroDivisors final : public ZeroDivisorSink {
 public:
  void ZeroDivisor(std::int32_t /*point*/) override {
    ConsoleWriteLine("YOU CANNOT DIVIDE BY ZERO", ZERO_DIVISOR_LINE_PLACE);
  }
};

}  // namespace

void Sweep(const StackParams& params, OutputFile& results) {
  ConsoleZeroDivisors zero_divisors;
  StackEvaluator evaluator(params.Stack, zero_divisors);

  for (std::int32_t i = 0; i < params.PointCount; ++i) {
    const Real angle = Add(Mul(static_cast<Real>(i), params.AngleStep, SWEEP_ANGLE_PLACE),
                           params.AngleStart, SWEEP_ANGLE_PLACE);
    const Real reflectance = evaluator.At(angle).R;

    char line[2 * RESULT_NUMBER_CAPACITY + 2];
    std::size_t n = FormatResultNumber(angle, line);
    n += FormatResultNumber(reflectance, line + n);
    line[n++] = '\r';
    line[n++] = '\n';
    results.WriteLines({line, n}, WRITE_RESULTS_PLACE);

    CheckKeyboardBreak();
  }
}

void Run(OutputFile& results, StackParams& params, ParamFileNotes& notes,
         AfterReading after_reading) {
  ReadStackParams(params, notes);
  if (after_reading != nullptr) after_reading(params, notes);
  Announce(params);
  results.Create(params.ResultsName.View(), PARAMETER_FILE_NAME, CREATE_RESULTS_PLACE);
  Sweep(params, results);
  results.Close(CLOSE_RESULTS_PLACE);
  ConsoleWriteLine("Done!", DONE_PLACE);
}

void Run(OutputFile& results) {
  StackParams params;
  ParamFileNotes notes;
  Run(results, params, notes);
}

}  // namespace tmstack
