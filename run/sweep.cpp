#include <tmstack/run/sweep.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include <tmstack/complex/zero_divisor.hpp>
#include <tmstack/numeric/run_time_error.hpp>
#include <tmstack/optics/stack_evaluator.hpp>
#include <tmstack/parallel/block_plan.hpp>
#include <tmstack/paramfile/sweep_angle.hpp>
#include <tmstack/results/packed_lines.hpp>
#include <tmstack/results/results_line.hpp>
#include <tmstack/run/read_params.hpp>
#include <tmstack/sweep/sweep_engine.hpp>
#include <tmstack/system/console.hpp>
#include <tmstack/system/stop_request.hpp>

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

Real AngleOf(const StackParams& params, std::int32_t i) {
  return SweepAngle(params.AngleStart, params.AngleStep, i);
}

constexpr std::size_t LINE_CAPACITY = RESULTS_LINE_CAPACITY;

// The lines of one block, computed on a worker. Typical lines have 18
// characters; a block whose lines do not fit is left to the in-order pass.
constexpr std::size_t BLOCK_TEXT_CAPACITY = BLOCK_POINTS * 24 + LINE_CAPACITY;

// How a block's lines wait in their slot for the writer.
//
// One thread writes each block as soon as it has computed it: the lines are
// kept as they are.
struct PlainLines {
  std::size_t Length;
  std::array<char, BLOCK_TEXT_CAPACITY> Text;

  bool Keep(std::string_view text) {
    std::memcpy(Text.data(), text.data(), text.size());
    return true;
  }
  void WriteTo(OutputFile& results) const {
    results.WriteLines({Text.data(), Length}, WRITE_RESULTS_PLACE);
  }
};

// Threads compute far ahead of the writer: packed, twice as many blocks fit
// in the same memory.
struct PackedLines {
  std::size_t Length;
  std::array<unsigned char, PackedSize(BLOCK_TEXT_CAPACITY)> Text;

  bool Keep(std::string_view text) { return PackLines(text, Text.data()); }
  void WriteTo(OutputFile& results) const {
    std::array<char, BLOCK_TEXT_CAPACITY> text;
    UnpackLines(Text.data(), Length, text.data());
    results.WriteLines({text.data(), Length}, WRITE_RESULTS_PLACE);
  }
};

// The program's angles, start + i step, each with its checks.
class ProgramAngles final : public SweepAngles {
 public:
  explicit ProgramAngles(const StackParams& params) : params_(params) {}
  Real Angle(std::int64_t i) const override {
    return AngleOf(params_, static_cast<std::int32_t>(i));
  }
  void Fill(std::int64_t first, std::span<Real> out) const override {
    for (std::size_t k = 0; k < out.size(); ++k)
      out[k] = AngleOf(params_, static_cast<std::int32_t>(first + static_cast<std::int64_t>(k)));
  }

 private:
  const StackParams& params_;
};

// The results file, line by line in order: a clean block's lines are
// formatted on the thread that computed it, into its slot; the results file
// is created once the threads have started (create()); a stop request is
// honoured after every block and every line written one by one.
template <class Slot, class Create>
class ResultLines final : public SweepOutput {
 public:
  ResultLines(OutputFile& results, Create& create) : results_(results), create_(create) {}

  std::size_t SlotBytes() const override { return sizeof(Slot); }
  // Left uninitialised until a block is computed into a slot (Keep sets every
  // field that is read): a slot's memory is touched only then, by the thread
  // that computes, not by the allocation before the threads start.
  void MakeSlots(int count) override {
    slots_ = std::make_unique_for_overwrite<Slot[]>(static_cast<std::size_t>(count));
  }
  bool Keep(int slot, const SweepBlock& block, std::span<const Real> angles,
            std::span<const Amplitudes> values) override {
    Slot& out = slots_[static_cast<std::size_t>(slot)];
    std::array<char, BLOCK_TEXT_CAPACITY> text;
    std::size_t n = 0;
    for (std::size_t i = 0; i < block.Size; ++i) {
      if (text.size() - n < LINE_CAPACITY) return false;
      n += FormatResultsLine(angles[i], values[i].R, text.data() + n);
    }
    if (!out.Keep({text.data(), n})) return false;
    out.Length = n;
    return true;
  }
  void Started() override { create_(); }
  void PutBlock(int slot, const SweepBlock& /*block*/) override {
    slots_[static_cast<std::size_t>(slot)].WriteTo(results_);
    HonourStopRequest();
  }
  void PutPoint(const SweepBlock& /*block*/, std::int64_t /*i*/, Real angle,
                const Amplitudes& values) override {
    char line[LINE_CAPACITY];
    results_.WriteLines({line, FormatResultsLine(angle, values.R, line)}, WRITE_RESULTS_PLACE);
    HonourStopRequest();
  }

 private:
  OutputFile& results_;
  Create& create_;
  std::unique_ptr<Slot[]> slots_;
};

// Sweeps the stack described by params (read and completed) into the
// results file, which the caller owns so that it can keep the complete
// lines when the run ends early. create() makes the file; it is called
// once the sweep's threads have started, before the first line is written.
template <class Create>
void Sweep(const StackParams& params, OutputFile& results, Create&& create) {
  ConsoleZeroDivisors zero_divisors;
  StackEvaluator evaluator(params.Stack, zero_divisors);
  const ProgramAngles angles(params);
  const SweepJob job{.Continues = &evaluator, .Angles = &angles, .Points = params.PointCount};
  const SweepSettings settings{.Threads = SweepThreads({&job, 1}, {})};
  if (settings.Threads > 1) {
    ResultLines<PackedLines, Create> lines(results, create);
    RunSweep({&job, 1}, lines, settings);
  } else {
    ResultLines<PlainLines, Create> lines(results, create);
    RunSweep({&job, 1}, lines, settings);
  }
}

}  // namespace

void Run(OutputFile& results, StackParams& params, ParamFileNotes& notes,
         AfterReading after_reading) {
  ReadStackParams(params, notes);
  if (after_reading != nullptr) after_reading(params, notes);
  Announce(params);
  // Replacing a long results file takes a while (the old file's pages and
  // blocks are freed): the threads start on the first blocks meanwhile.
  Sweep(params, results, [&] {
    results.Create(params.ResultsName.View(), PARAMETER_FILE_NAME, CREATE_RESULTS_PLACE);
  });
  results.Close(CLOSE_RESULTS_PLACE);
  ConsoleWriteLine("Done!", DONE_PLACE);
}

}  // namespace tmstack
