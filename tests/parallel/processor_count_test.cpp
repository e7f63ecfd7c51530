#include <tmstack/parallel/processor_count.hpp>

#include <gtest/gtest.h>

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace tmstack {
namespace {

TEST(UsableProcessorCount, AtLeastOneAndNoMoreThanTheMachineHas) {
  const int count = UsableProcessorCount();
  EXPECT_GE(count, 1);
  const unsigned machine = std::thread::hardware_concurrency();
  if (machine > 0) {
    EXPECT_LE(count, static_cast<int>(machine));
  }
}

#if defined(__linux__)
// The affinity of the calling thread is what a new process would inherit
// from taskset; narrowing it must narrow the count.
TEST(UsableProcessorCount, FollowsTheAffinityMask) {
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  int first = -1;
  int second = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE && second < 0; ++cpu) {
    if (!CPU_ISSET(cpu, &original)) continue;
    (first < 0 ? first : second) = cpu;
  }
  cpu_set_t narrow;
  CPU_ZERO(&narrow);
  CPU_SET(first, &narrow);
  ASSERT_EQ(sched_setaffinity(0, sizeof narrow, &narrow), 0);
  EXPECT_EQ(UsableProcessorCount(), 1);
  if (second >= 0) {
    CPU_SET(second, &narrow);
    ASSERT_EQ(sched_setaffinity(0, sizeof narrow, &narrow), 0);
    EXPECT_EQ(UsableProcessorCount(), 2);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
  EXPECT_EQ(UsableProcessorCount(), CPU_COUNT(&original));
}
#endif

}  // namespace
}  // namespace tmstack
