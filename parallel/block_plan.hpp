#pragma once
// How a sweep of `points` points is cut into blocks and how many threads
// compute them.
//
// Blocks hold BLOCK_POINTS points (the last one the rest): large enough that
// handing one to a thread costs little next to computing it, small enough
// that a few per thread even out the threads' speeds. A thread is worth
// starting only for MIN_WORK_PER_THREAD point-media of work or more: below
// that, starting and joining it costs more than it saves, so a short sweep
// (the 100-point example) runs on the calling thread alone.
//
//   PlanBlocks(1000000, 10, 15)  ->  {BlockPoints 256, BlockCount 3907, Threads 15}
//   PlanBlocks(100, 3, 15)       ->  {BlockPoints 256, BlockCount 1, Threads 1}
//   PlanBlocks(0, 3, 15)         ->  {BlockPoints 256, BlockCount 0, Threads 1}

#include <cstdint>

namespace tmstack {

inline constexpr std::int64_t BLOCK_POINTS = 256;
inline constexpr std::int64_t MIN_WORK_PER_THREAD = 8192;

struct BlockPlan {
  std::int64_t BlockPoints;
  std::int64_t BlockCount;
  int Threads;  // 1 ... processors, the calling thread included

  std::int64_t First(std::int64_t block) const { return block * BlockPoints; }
};

// points >= 0 (a negative count is an empty sweep); media: the work of one
// point in units of one medium (1 ... 10); processors >= 1.
BlockPlan PlanBlocks(std::int64_t points, int media, int processors);

// The threads for `work` point-media in `blocks` blocks (of several sweeps,
// say): as PlanBlocks chooses them.
//   PlanThreads(10000000, 3907, 15)  ->  15
int PlanThreads(std::int64_t work, std::int64_t blocks, int processors);

// Blocks that go to their results from the thread that computes them, in
// any order (no hand-over in order): an awake pool thread takes such a block
// for a few cache lines, so a short sweep is worth threads at less work,
// MIN_WORK_PER_AWAKE_THREAD point-media each, in smaller blocks (two or more
// a thread where the sweep has them, MIN_LOOSE_BLOCK_POINTS at least, a
// multiple of the widest lanes). WakeAll: the sweep is worth waking sleeping
// threads too (PlanThreads's rule); else only awake ones are worth it. (A
// fit's 400 angles x 3 media stay on the calling thread: through Python,
// threads made that call no faster.)
//   PlanLooseBlocks(400, 1200, 15)          ->  {BlockPoints 256, Threads 1, WakeAll false}
//   PlanLooseBlocks(4096, 12288, 15)        ->  {BlockPoints 256, Threads 6, WakeAll false}
//   PlanLooseBlocks(1000, 20000, 15)        ->  {BlockPoints 64, Threads 9, WakeAll true}
//   PlanLooseBlocks(32767, 327670, 15)      ->  {BlockPoints 256, Threads 15, WakeAll true}
inline constexpr std::int64_t MIN_WORK_PER_AWAKE_THREAD = 2048;
inline constexpr std::int64_t MIN_LOOSE_BLOCK_POINTS = 64;

struct LoosePlan {
  std::int64_t BlockPoints;
  int Threads;
  bool WakeAll;
};

// points: of all the jobs; work: their point-media (weighed by cost).
LoosePlan PlanLooseBlocks(std::int64_t points, std::int64_t work, int processors);

// The most threads a loose sweep takes of `processors` when its caller
// leaves the choice: all but one from SPARE_ONE_FROM processors on. Such a
// sweep ends with its slowest thread, and on every processor one of them
// shares its processor with whatever else runs (measured on 15: 32767
// angles x 10 media 250-262 us on 14 threads against 280-303 us on 15;
// 200 x 500 angles, s and p, 1.41-1.55 against 1.54-1.63 ms); below, one
// processor is too large a share to leave.
//   LooseThreadsOn(15) -> 14, LooseThreadsOn(4) -> 4
inline constexpr int SPARE_ONE_FROM = 8;
inline int LooseThreadsOn(int processors) {
  return processors >= SPARE_ONE_FROM ? processors - 1 : processors;
}

}  // namespace tmstack
