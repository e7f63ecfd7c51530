// StackEvaluator's block entries and the threaded Span: blocks that meet no
// zero divisor and no error are computed anywhere; the others are evaluated
// again with At, in order, on the calling thread.

#include <algorithm>
#include <array>
#include <cassert>
#include <exception>
#include <vector>

#include "optics/lane_evaluation.hpp"
#include "optics/stack_evaluator.hpp"
#include "parallel/block_plan.hpp"
#include "parallel/ordered_blocks.hpp"
#include "parallel/processor_count.hpp"
#include "runtime/run_time_error.hpp"

namespace tmstack {

void StackEvaluator::Span(std::span<const Real> angles, std::span<Amplitudes> out) {
  assert(out.size() >= angles.size());
  const auto count = static_cast<std::int64_t>(angles.size());
  const BlockPlan plan = PlanBlocks(count, stack_.LayerCount, UsableProcessorCount());

  // The workers copy this state; the calling thread changes *this.
  const StackEvaluator start(*this);
  const std::int32_t first_point = next_point_;
  const int slots = 8 * plan.Threads;
  // A block may be computed twice (ordered_blocks.hpp), so each computes
  // into a slot of its own and the clean ones are copied out in order.
  struct Slot {
    bool Clean = false;
    std::array<Amplitudes, BLOCK_POINTS> Amplitudess;
  };
  std::vector<Slot> computed(static_cast<std::size_t>(slots) + 1);
  const auto block_of = [&](std::int64_t block) {
    const auto first = static_cast<std::size_t>(plan.First(block));
    const std::size_t size = std::min<std::size_t>(plan.BlockPoints, angles.size() - first);
    return std::pair{first, size};
  };
  bool previous_clean = false;  // the block before the next one to consume
  ComputeBlocksInOrder(
      plan.BlockCount, plan.Threads, slots,
      [&](std::int64_t block, int slot) {
        const auto [first, size] = block_of(block);
        Slot& out = computed[static_cast<std::size_t>(slot)];
        out.Clean = start.EvaluateClean(angles.subspan(first, size), out.Amplitudess);
      },
      [&](std::int64_t block, int slot) {
        const auto [first, size] = block_of(block);
        const Slot& done = computed[static_cast<std::size_t>(slot)];
        if (done.Clean) {
          std::copy_n(done.Amplitudess.begin(), size, out.subspan(first, size).begin());
          previous_clean = true;
          return;
        }
        const std::int32_t point = first_point + static_cast<std::int32_t>(first);
        if (previous_clean) ResumeAfter(angles[first - 1], point);
        previous_clean = false;
        for (std::size_t i = first; i < first + size; ++i) out[i] = At(angles[i]);
      });
  if (previous_clean) {
    ResumeAfter(angles.back(), first_point + static_cast<std::int32_t>(count));
  }
}

}  // namespace tmstack
