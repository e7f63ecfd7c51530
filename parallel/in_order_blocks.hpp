#pragma once
// In-order blocks: blocks computed by a pool of threads and handed on
// strictly in order.
//
// RunInOrderBlocks(count, threads, slots, compute, consume) calls
//   compute(block, slot)  for each block 0 ... count-1, on any of the
//                         `threads` threads (the calling thread is one of
//                         them), writing its results into slot `slot`;
//   consume(block, slot)  on the calling thread for block 0, then 1, 2, ...
//                         in order, with the slot that holds the block's
//                         results, before that slot is given to another
//                         block.
// RunInOrderBlocks(count, threads, slots, compute, consume, prepare)
// first calls prepare() on the calling thread, once the threads are asked for
// and before anything is consumed: the caller's own work before the first block
// (the program opens its results file) overlaps the first blocks' compute.
// Block b uses slot b % slots, so at most `slots` blocks are computed ahead
// of the consumer and the memory stays bounded however long the sweep is.
// The caller provides slots + 1 slots: when the thread computing a block is
// late (another process has its processor), the calling thread computes the
// block again itself, into slot `slots`, and consumes that; so compute may
// run twice for a block, into different slots, and must write nothing but
// its slot. The threads besides the calling one are lent by the process's
// worker pool (worker_pool.hpp), started once and kept for the next call;
// with threads == 1, or a single block, the pool is not asked: compute(b)
// and consume(b) alternate on the calling thread, and at most `threads`
// threads ever compute.
//
// Failures: an exception from prepare or consume (a fatal error, a keyboard
// break) starts no further block; the threads finish the blocks they hold,
// go back to the pool, and the exception propagates. An exception from
// compute propagates when its block's turn comes, after every block before
// it was consumed: the first failure in block order wins. A thread that
// cannot be started (the system refuses it, or there is no memory for it)
// leaves its share to the others.
//
// Signals: the pool's threads block every signal, so that signals reach the
// calling thread (and interrupt its waits) as in a run without threads.

#include <cstdint>

namespace tmstack {

// The in-order blocks' callbacks, type-erased, for the one compiled engine.
struct InOrderBlocksWork {
  void* Context;
  void (*Prepare)(void* context);  // may be null
  void (*Compute)(void* context, std::int64_t block, int slot);
  void (*Consume)(void* context, std::int64_t block, int slot);
};

// threads >= 1, slots >= 1; slots + 1 slots (see above).
void RunInOrderBlocks(std::int64_t block_count, int threads, int slots,
                      const InOrderBlocksWork& work);

template <class Compute, class Consume, class Prepare>
void RunInOrderBlocks(std::int64_t block_count, int threads, int slots, Compute&& compute,
                      Consume&& consume, Prepare&& prepare) {
  struct Callbacks {
    Compute& compute;
    Consume& consume;
    Prepare& prepare;
  } callbacks{compute, consume, prepare};
  const InOrderBlocksWork work{&callbacks,
                               [](void* context) { static_cast<Callbacks*>(context)->prepare(); },
                               [](void* context, std::int64_t block, int slot) {
                                 static_cast<Callbacks*>(context)->compute(block, slot);
                               },
                               [](void* context, std::int64_t block, int slot) {
                                 static_cast<Callbacks*>(context)->consume(block, slot);
                               }};
  RunInOrderBlocks(block_count, threads, slots, work);
}

template <class Compute, class Consume>
void RunInOrderBlocks(std::int64_t block_count, int threads, int slots, Compute&& compute,
                      Consume&& consume) {
  RunInOrderBlocks(block_count, threads, slots, compute, consume, [] {});
}

}  // namespace tmstack
