#include <tmstack/parallel/block_plan.hpp>

#include <gtest/gtest.h>

namespace tmstack {
namespace {

TEST(PlanBlocks, CutsIntoBlocksAndStartsThreadsOnlyForEnoughWork) {
  struct Case {
    std::int64_t points;
    int media;
    int processors;
    std::int64_t blocks;
    int threads;
  };
  const Case cases[] = {
      {0, 3, 15, 0, 1},             // empty sweep
      {-3, 3, 15, 0, 1},            // a negative count writes no point
      {1, 10, 15, 1, 1},            //
      {100, 3, 15, 1, 1},           // the example: too short for a thread
      {256, 10, 15, 1, 1},          // one block cannot be shared
      {257, 10, 15, 2, 1},          // the rest gets a block of its own
      {4096, 10, 15, 16, 5},        // 40960 point-media: five threads' worth
      {32767, 10, 15, 128, 15},     // the committed benchmark case
      {32767, 1, 15, 128, 3},       // cheap points: fewer threads
      {1000000, 10, 15, 3907, 15},  // never more threads than processors
      {1000000, 10, 1, 3907, 1},    // one processor: the calling thread alone
      {1000000, 10, 2, 3907, 2},    //
      {2147483647, 10, 64, 8388608, 64},
  };
  for (const Case& c : cases) {
    const BlockPlan plan = PlanBlocks(c.points, c.media, c.processors);
    EXPECT_EQ(plan.BlockPoints, BLOCK_POINTS);
    EXPECT_EQ(plan.BlockCount, c.blocks) << c.points << " points";
    EXPECT_EQ(plan.Threads, c.threads) << c.points << " points, " << c.media << " media";
  }
}

}  // namespace
}  // namespace tmstack

namespace tmstack {
namespace {

// Blocks put in place from any thread: threads at far less work, smaller
// blocks where the sweep is short, sleeping threads woken only at the
// in-order rule's work.
TEST(PlanLooseBlocks, ShortSweepsTakeThreadsInSmallerBlocks) {
  struct Case {
    std::int64_t points;
    std::int64_t work;
    int processors;
    LoosePlan plan;
  };
  const Case cases[] = {
      {0, 0, 15, {256, 1, false}},            // empty
      {400, 1200, 15, {256, 1, false}},       // a fit's call: the calling thread alone
      {1000, 20000, 15, {64, 9, true}},       // short and costly: blocks of 64 over 9 threads
      {400, 40000, 15, {64, 7, true}},        // no more threads than blocks of 64
      {4096, 12288, 15, {256, 6, false}},     // two blocks a thread or more: full blocks
      {4096, 12288, 2, {256, 2, false}},      // two processors
      {32767, 327670, 15, {256, 15, true}},   // long: every thread woken
      {100000, 2000000, 1, {256, 1, false}},  // one processor: the calling thread alone
      {-5, -5, 15, {256, 1, false}},          // a negative count is empty
  };
  for (const Case& c : cases) {
    const LoosePlan plan = PlanLooseBlocks(c.points, c.work, c.processors);
    EXPECT_EQ(plan.BlockPoints, c.plan.BlockPoints) << c.points << " points, " << c.work;
    EXPECT_EQ(plan.Threads, c.plan.Threads) << c.points << " points, " << c.work;
    EXPECT_EQ(plan.WakeAll, c.plan.WakeAll) << c.points << " points, " << c.work;
  }
}

TEST(LooseThreadsOn, ManyProcessorsSpareOne) {
  EXPECT_EQ(LooseThreadsOn(15), 14);
  EXPECT_EQ(LooseThreadsOn(SPARE_ONE_FROM), SPARE_ONE_FROM - 1);
  EXPECT_EQ(LooseThreadsOn(SPARE_ONE_FROM - 1), SPARE_ONE_FROM - 1);
  EXPECT_EQ(LooseThreadsOn(2), 2);
  EXPECT_EQ(LooseThreadsOn(1), 1);
}

}  // namespace
}  // namespace tmstack
