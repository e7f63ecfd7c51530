#include <tmstack/parallel/in_order_blocks.hpp>

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

#include <tmstack/parallel/worker_pool.hpp>

namespace tmstack {
namespace {

using Clock = std::chrono::steady_clock;

class InOrderBlocks {
 public:
  InOrderBlocks(std::int64_t block_count, int slots, const InOrderBlocksWork& work)
      : count_(block_count),
        slots_(slots),
        work_(work),
        ready_(static_cast<std::size_t>(slots), -1),
        busy_(static_cast<std::size_t>(slots), false),
        errors_(static_cast<std::size_t>(slots)) {}

  // A pool thread: claims the next block whose slot is free, computes it,
  // until every block is claimed or the run stops.
  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      space_.wait(lock, [this] { return stop_ || next_ >= count_ || Claimable(); });
      if (stop_ || next_ >= count_) return;
      ComputeClaimed(lock);
    }
  }

  // The calling thread: hands the blocks on in order, and computes blocks
  // itself while the next one is not ready (on one thread, all of them).
  void Consume() {
    for (std::int64_t block = 0; block < count_; ++block) {
      int slot = SlotOf(block);
      std::exception_ptr error;
      {
        std::unique_lock lock(mutex_);
        while (ready_[Index(slot)] != block) {
          if (next_ < count_ && Claimable()) {
            ComputeClaimed(lock);
            continue;
          }
          const bool unclaimed = next_ <= block;  // its slot still held by a late block
          if (unclaimed || (ready_cv_.wait_for(lock, Patience()) == std::cv_status::timeout &&
                            ready_[Index(slot)] != block)) {
            // The thread computing it (or the block before it in its slot)
            // is late, as when another process has its processor: compute
            // it here, into the spare slot, rather than let every thread
            // wait for it.
            if (unclaimed) next_ = block + 1;
            lock.unlock();
            const Clock::time_point start = Clock::now();
            work_.Compute(work_.Context, block, slots_);
            lock.lock();
            Record(Clock::now() - start);
            slot = slots_;
            break;
          }
        }
        if (slot != slots_) {
          error = std::move(errors_[Index(slot)]);
          errors_[Index(slot)] = nullptr;
        }
      }
      if (error) std::rethrow_exception(error);
      work_.Consume(work_.Context, block, slot);
      {
        const std::lock_guard lock(mutex_);
        consumed_ = block + 1;
      }
      space_.notify_one();
    }
  }

  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    space_.notify_all();
  }

 private:
  int SlotOf(std::int64_t block) const { return static_cast<int>(block % slots_); }
  static std::size_t Index(int slot) { return static_cast<std::size_t>(slot); }

  // Block next_ may start: it is within the window, and no late thread is
  // still writing the block before it in the same slot.
  bool Claimable() const { return next_ < consumed_ + slots_ && !busy_[Index(SlotOf(next_))]; }

  // How long the consumer waits for a block before computing it itself:
  // a few times what a block takes.
  Clock::duration Patience() const {
    return std::max<Clock::duration>(4 * block_time_, std::chrono::microseconds(100));
  }
  void Record(Clock::duration took) { block_time_ = (3 * block_time_ + took) / 4; }

  // Claims block next_, computes it without the lock and marks it ready.
  void ComputeClaimed(std::unique_lock<std::mutex>& lock) {
    const std::int64_t block = next_++;
    const int slot = SlotOf(block);
    busy_[Index(slot)] = true;
    lock.unlock();
    const Clock::time_point start = Clock::now();
    std::exception_ptr error;
    try {
      work_.Compute(work_.Context, block, slot);
    } catch (...) {
      error = std::current_exception();
    }
    const Clock::duration took = Clock::now() - start;
    lock.lock();
    Record(took);
    busy_[Index(slot)] = false;
    ready_[Index(slot)] = block;
    errors_[Index(slot)] = std::move(error);
    // Only the consumer waits for a block, and only for block consumed_.
    if (block == consumed_) ready_cv_.notify_one();
    // A claim may have waited for this slot.
    if (next_ == block + slots_) space_.notify_one();
  }

  const std::int64_t count_;
  const int slots_;
  const InOrderBlocksWork& work_;
  std::mutex mutex_;
  std::condition_variable ready_cv_;  // the consumer's block is ready
  std::condition_variable space_;     // a block may be claimed, or the run stops
  std::int64_t next_ = 0;             // the next block to claim
  std::int64_t consumed_ = 0;         // blocks handed to consume
  bool stop_ = false;
  Clock::duration block_time_{std::chrono::microseconds(200)};
  std::vector<std::int64_t> ready_;  // per slot: the last block computed into it
  std::vector<bool> busy_;           // per slot: a block is being computed into it
  std::vector<std::exception_ptr> errors_;
};

}  // namespace

void RunInOrderBlocks(std::int64_t block_count, int threads, int slots,
                      const InOrderBlocksWork& work) {
  assert(threads >= 1 && slots >= 1);
  const auto prepare = [&] {
    if (work.Prepare != nullptr) work.Prepare(work.Context);
  };
  if (threads == 1 || block_count <= 1) {
    // Nothing to hand over: the blocks one after the other, without the
    // lock, the clock and the pool.
    prepare();
    for (std::int64_t block = 0; block < block_count; ++block) {
      const int slot = static_cast<int>(block % slots);
      work.Compute(work.Context, block, slot);
      work.Consume(work.Context, block, slot);
    }
    return;
  }
  InOrderBlocks blocks(block_count, slots, work);
  WorkerLoan loan(threads - 1, [](void* context) { static_cast<InOrderBlocks*>(context)->Work(); },
                  &blocks);
  const auto finish = [&] {
    blocks.Stop();
    loan.Return();
  };
  try {
    prepare();
    blocks.Consume();
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace tmstack
