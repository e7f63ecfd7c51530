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
// characters; a block whose lines do not fit is replayed point by point.
constexpr std::size_t BLOCK_TEXT_CAPACITY = BLOCK_POINTS * 24 + LINE_CAPACITY;

// A block's lines waiting in their slot for the writer, packed two
// characters a byte: twice as many blocks ahead of the writer fit in the same
// memory, and packing costs one thread no measurable time, so one format
// serves every sweep.
struct PackedLines {
  std::size_t Length;
  std::array<unsigned char, PackedSize(BLOCK_TEXT_CAPACITY)> Text;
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
template <class Create>
class ResultLines final : public SweepOutput {
 public:
  ResultLines(OutputFile& results, Create& create) : results_(results), create_(create) {}

  std::size_t SlotBytes() const override { return sizeof(PackedLines); }
  // Left uninitialised until a block is computed into a slot (Keep sets every
  // field that is read): a slot's memory is touched only then, by the thread
  // that computes, not by the allocation before the threads start.
  void MakeSlots(int count) override {
    slots_ = std::make_unique_for_overwrite<PackedLines[]>(static_cast<std::size_t>(count));
  }
  bool Keep(int slot, const SweepBlock& block, std::span<const Real> angles,
            std::span<const Amplitudes> values) override {
    PackedLines& out = slots_[static_cast<std::size_t>(slot)];
    std::array<char, BLOCK_TEXT_CAPACITY> text;
    std::size_t n = 0;
    for (std::size_t i = 0; i < block.Size; ++i) {
      if (text.size() - n < LINE_CAPACITY) return false;
      n += FormatResultsLine(angles[i], values[i].R, text.data() + n);
    }
    if (!PackLines({text.data(), n}, out.Text.data())) return false;
    out.Length = n;
    return true;
  }
  void Started() override { create_(); }
  void PutBlock(int slot, const SweepBlock& /*block*/) override {
    const PackedLines& kept = slots_[static_cast<std::size_t>(slot)];
    std::array<char, BLOCK_TEXT_CAPACITY> text;
    UnpackLines(kept.Text.data(), kept.Length, text.data());
    results_.WriteLines({text.data(), kept.Length}, WRITE_RESULTS_PLACE);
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
  std::unique_ptr<PackedLines[]> slots_;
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
  ResultLines<Create> lines(results, create);
  RunSweep({&job, 1}, lines, {});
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
