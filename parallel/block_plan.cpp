#include "parallel/block_plan.hpp"

#include <algorithm>

namespace tmstack {

BlockPlan PlanBlocks(std::int64_t points, int media, int processors) {
  points = std::max<std::int64_t>(points, 0);
  BlockPlan plan{BLOCK_POINTS, (points + BLOCK_POINTS - 1) / BLOCK_POINTS, 1};
  const std::int64_t work = points * std::max(media, 1);
  const std::int64_t worth = std::min(work / MIN_WORK_PER_THREAD, plan.BlockCount);
  plan.Threads = static_cast<int>(std::clamp<std::int64_t>(worth, 1, std::max(processors, 1)));
  return plan;
}

}  // namespace tmstack
