#include <tmstack/parallel/block_plan.hpp>

#include <algorithm>

namespace tmstack {

BlockPlan PlanBlocks(std::int64_t points, int media, int processors) {
  points = std::max<std::int64_t>(points, 0);
  BlockPlan plan{BLOCK_POINTS, (points + BLOCK_POINTS - 1) / BLOCK_POINTS, 1};
  plan.Threads = PlanThreads(points * std::max(media, 1), plan.BlockCount, processors);
  return plan;
}

int PlanThreads(std::int64_t work, std::int64_t blocks, int processors) {
  const std::int64_t worth =
      std::min(std::max<std::int64_t>(work, 0) / MIN_WORK_PER_THREAD, blocks);
  return static_cast<int>(std::clamp<std::int64_t>(worth, 1, std::max(processors, 1)));
}

LoosePlan PlanLooseBlocks(std::int64_t points, std::int64_t work, int processors) {
  points = std::max<std::int64_t>(points, 0);
  work = std::max<std::int64_t>(work, 0);
  const std::int64_t most =
      std::max<std::int64_t>(1, (points + MIN_LOOSE_BLOCK_POINTS - 1) / MIN_LOOSE_BLOCK_POINTS);
  const auto threads = static_cast<int>(std::clamp<std::int64_t>(
      std::min(work / MIN_WORK_PER_AWAKE_THREAD, most), 1, std::max(processors, 1)));
  std::int64_t block = BLOCK_POINTS;
  while (threads > 1 && block > MIN_LOOSE_BLOCK_POINTS && points < 2 * threads * block) block /= 2;
  const std::int64_t blocks = (points + BLOCK_POINTS - 1) / BLOCK_POINTS;
  return {block, threads, PlanThreads(work, blocks, processors) > 1};
}

}  // namespace tmstack
