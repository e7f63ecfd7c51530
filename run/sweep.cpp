#include "run/sweep.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "complex/zero_divisor.hpp"
#include "optics/stack_evaluator.hpp"
#include "parallel/block_plan.hpp"
#include "parallel/ordered_blocks.hpp"
#include "parallel/processor_count.hpp"
#include "run/packed_lines.hpp"
#include "run/param_file.hpp"
#include "run/results_number.hpp"
#include "runtime/checked_real.hpp"
#include "runtime/run_time_error.hpp"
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
  return Add(Mul(static_cast<Real>(i), params.AngleStep, SWEEP_ANGLE_PLACE), params.AngleStart,
             SWEEP_ANGLE_PLACE);
}

constexpr std::size_t LINE_CAPACITY = 2 * RESULT_NUMBER_CAPACITY + 2;

// Appends the line "angle R" to out; returns its length.
std::size_t FormatLine(Real angle, Real reflectance, char* out) {
  std::size_t n = FormatResultNumber(angle, out);
  n += FormatResultNumber(reflectance, out + n);
  out[n++] = '\r';
  out[n++] = '\n';
  return n;
}

// Points first ... end - 1 one by one, in order, on this thread: the sweep
// as written, with a stop request honoured after every line.
void SweepPoints(const StackParams& params, StackEvaluator& evaluator, OutputFile& results,
                 std::int32_t first, std::int32_t end) {
  for (std::int32_t i = first; i < end; ++i) {
    const Real angle = AngleOf(params, i);
    const Real reflectance = evaluator.At(angle).R;
    char line[LINE_CAPACITY];
    results.WriteLines({line, FormatLine(angle, reflectance, line)}, WRITE_RESULTS_PLACE);
    HonourStopRequest();
  }
}

// The lines of one block, computed on a worker. Typical lines have 18
// characters; a block whose lines do not fit is left to the in-order pass.
constexpr std::size_t BLOCK_TEXT_CAPACITY = BLOCK_POINTS * 24 + LINE_CAPACITY;

// How a block's lines wait in their slot for the writer. Slots are left
// uninitialised until a block is computed into one (ComputeBlockLines sets
// every field that is read): a slot's memory is touched only then, by the
// thread that computes, not by the allocation before the threads start.
//
// One thread writes each block as soon as it has computed it: the lines are
// kept as they are.
struct PlainLines {
  bool Clean;  // no zero divisor, no error, and the lines fit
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
  bool Clean;
  std::size_t Length;
  std::array<unsigned char, PackedSize(BLOCK_TEXT_CAPACITY)> Text;

  bool Keep(std::string_view text) { return PackLines(text, Text.data()); }
  void WriteTo(OutputFile& results) const {
    std::array<char, BLOCK_TEXT_CAPACITY> text;
    UnpackLines(Text.data(), Length, text.data());
    results.WriteLines({text.data(), Length}, WRITE_RESULTS_PLACE);
  }
};

// The blocks computed ahead of the writer: enough that the threads go on
// while the results file is created, which takes 10-40 ms here when it
// replaces an 18 MB one (the file system frees the old pages and blocks
// then): half a MiB of slots per thread, at most 6 MiB in all, and at least
// eight blocks per thread. One thread computes each block just before
// writing it: one slot.
template <class Slot>
int SlotCount(int threads) {
  if (threads <= 1) return 1;
  constexpr int SLOT_BYTES = static_cast<int>(sizeof(Slot));
  const int by_memory = std::min(threads * ((1 << 19) / SLOT_BYTES), (6 << 20) / SLOT_BYTES);
  return std::max(8 * threads, by_memory);
}

template <class Slot>
void ComputeBlockLines(const StackParams& params, const StackEvaluator& start,
                       const BlockPlan& plan, std::int64_t block, Slot& out) {
  out.Clean = false;
  out.Length = 0;
  const std::int64_t first = plan.First(block);
  const auto size = static_cast<std::size_t>(std::min(plan.BlockPoints, params.PointCount - first));
  std::array<Real, BLOCK_POINTS> angles;
  std::array<Reflection, BLOCK_POINTS> reflections;
  try {
    for (std::size_t i = 0; i < size; ++i)
      angles[i] = AngleOf(params, static_cast<std::int32_t>(first + static_cast<std::int64_t>(i)));
  } catch (const RunTimeError&) {
    return;
  }
  if (!start.EvaluateClean({angles.data(), size}, reflections)) return;
  std::array<char, BLOCK_TEXT_CAPACITY> text;
  std::size_t n = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (text.size() - n < LINE_CAPACITY) return;
    n += FormatLine(angles[i], reflections[i].R, text.data() + n);
  }
  if (!out.Keep({text.data(), n})) return;
  out.Length = n;
  out.Clean = true;
}

// Workers compute blocks and their lines into slots; this thread writes
// the blocks in order. A block that met a zero divisor or an error is
// evaluated again here point by point, as the one-thread sweep does, so
// that its console lines, its error and the lines before it are the same.
template <class Slot, class Create>
void SweepInBlocks(const StackParams& params, StackEvaluator& evaluator, const BlockPlan& plan,
                   int slots, Slot* lines, OutputFile& results, Create& create) {
  // The workers read this copy, this thread changes evaluator.
  const StackEvaluator workers_copy(evaluator);
  bool previous_clean = false;
  ComputeBlocksInOrder(
      plan.BlockCount, plan.Threads, slots,
      [&](std::int64_t block, int slot) {
        ComputeBlockLines(params, workers_copy, plan, block, lines[slot]);
      },
      [&](std::int64_t block, int slot) {
        const Slot& done = lines[slot];
        const auto first = static_cast<std::int32_t>(plan.First(block));
        const auto end = static_cast<std::int32_t>(
            std::min<std::int64_t>(plan.First(block) + plan.BlockPoints, params.PointCount));
        if (done.Clean) {
          done.WriteTo(results);
          HonourStopRequest();
          previous_clean = true;
          return;
        }
        if (previous_clean) evaluator.ResumeAfter(AngleOf(params, first - 1), first);
        previous_clean = false;
        SweepPoints(params, evaluator, results, first, end);
      },
      create);
}

// SweepInBlocks with the slots of SlotCount or, where memory is short (a
// limit on the process's memory), with half as many, and so on: fewer slots
// only let the threads compute less far ahead. Until the file is created
// nothing has happened that a second try would repeat; memory that runs out
// after it, or not one slot's, is fatal error 203.
template <class Slot, class Create>
void SweepInBlocksWithin(const StackParams& params, StackEvaluator& evaluator,
                         const BlockPlan& plan, OutputFile& results, Create& create) {
  bool created = false;
  const auto create_once = [&] {
    created = true;
    create();
  };
  for (int slots = SlotCount<Slot>(plan.Threads); slots >= 1; slots /= 2) {
    // Default-initialised: left untouched (see PlainLines).
    const std::unique_ptr<Slot[]> lines(new (std::nothrow)
                                            Slot[static_cast<std::size_t>(slots) + 1]);
    if (lines == nullptr) continue;
    try {
      SweepInBlocks(params, evaluator, plan, slots, lines.get(), results, create_once);
      return;
    } catch (const std::bad_alloc&) {
      // The pool's bookkeeping, the copy of the results file's name.
      if (created) break;
    }
  }
  Fail(ERROR_HEAP_OVERFLOW, SWEEP_MEMORY_PLACE);
}

// Sweeps the stack described by params (read and completed) into the
// results file, which the caller owns so that it can keep the complete
// lines when the run ends early. create() makes the file; it is called
// once the sweep's threads have started, before the first line is written.
template <class Create>
void Sweep(const StackParams& params, OutputFile& results, Create&& create) {
  ConsoleZeroDivisors zero_divisors;
  StackEvaluator evaluator(params.Stack, zero_divisors);
  const BlockPlan plan =
      PlanBlocks(params.PointCount, params.Stack.LayerCount, UsableProcessorCount());
  if (plan.Threads > 1)
    SweepInBlocksWithin<PackedLines>(params, evaluator, plan, results, create);
  else
    SweepInBlocksWithin<PlainLines>(params, evaluator, plan, results, create);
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

void Run(OutputFile& results) {
  StackParams params;
  ParamFileNotes notes;
  Run(results, params, notes);
}

}  // namespace tmstack
