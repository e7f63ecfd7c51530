#include "parallel/ordered_blocks.hpp"

#include <cassert>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

namespace tmstack {
namespace {

// The pool's threads take no signals: a signal that asks the run to stop
// must reach the calling thread, the one that writes, so that a write of its
// that waits (a pipe nobody reads) is interrupted. Held on the calling thread
// only while the threads are started, which inherit the mask.
class SignalsHeldForNewThreads {
 public:
#ifndef _WIN32
  SignalsHeldForNewThreads() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~SignalsHeldForNewThreads() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
#endif
};

class Pipeline {
 public:
  Pipeline(std::int64_t block_count, int slots, const BlockWork& work)
      : count_(block_count),
        slots_(slots),
        work_(work),
        ready_(static_cast<std::size_t>(slots), -1),
        errors_(static_cast<std::size_t>(slots)) {}

  // A pool thread: claims the next block whose slot is free, computes it,
  // until every block is claimed or the run stops.
  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      space_.wait(lock, [this] { return stop_ || next_ >= count_ || next_ < consumed_ + slots_; });
      if (stop_ || next_ >= count_) return;
      ComputeClaimed(lock);
    }
  }

  // The calling thread: hands the blocks on in order, and computes blocks
  // itself while the next one is not ready (on one thread, all of them).
  void Consume() {
    for (std::int64_t block = 0; block < count_; ++block) {
      const int slot = SlotOf(block);
      std::exception_ptr error;
      {
        std::unique_lock lock(mutex_);
        while (ready_[Index(slot)] != block) {
          if (next_ < count_ && next_ < consumed_ + slots_) {
            ComputeClaimed(lock);
          } else {
            ready_cv_.wait(lock);
          }
        }
        error = std::move(errors_[Index(slot)]);
        errors_[Index(slot)] = nullptr;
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

  // Claims block next_ (its slot is free), computes it without the lock and
  // marks it ready.
  void ComputeClaimed(std::unique_lock<std::mutex>& lock) {
    const std::int64_t block = next_++;
    const int slot = SlotOf(block);
    lock.unlock();
    std::exception_ptr error;
    try {
      work_.Compute(work_.Context, block, slot);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    ready_[Index(slot)] = block;
    errors_[Index(slot)] = std::move(error);
    // Only the consumer waits for a block, and only for block consumed_.
    if (block == consumed_) ready_cv_.notify_one();
  }

  const std::int64_t count_;
  const int slots_;
  const BlockWork& work_;
  std::mutex mutex_;
  std::condition_variable ready_cv_;  // the consumer's block is ready
  std::condition_variable space_;     // a slot is free, or the run stops
  std::int64_t next_ = 0;             // the next block to claim
  std::int64_t consumed_ = 0;         // blocks handed to consume
  bool stop_ = false;
  std::vector<std::int64_t> ready_;  // per slot: the block computed into it
  std::vector<std::exception_ptr> errors_;
};

}  // namespace

void RunBlocksInOrder(std::int64_t block_count, int threads, int slots, const BlockWork& work) {
  assert(threads >= 1 && slots >= 1);
  if (block_count <= 0) return;
  Pipeline pipeline(block_count, slots, work);
  std::vector<std::thread> pool;
  const auto join = [&] {
    pipeline.Stop();
    for (std::thread& thread : pool) thread.join();
  };
  try {
    pool.reserve(static_cast<std::size_t>(threads - 1));
    [[maybe_unused]] const SignalsHeldForNewThreads held;  // empty on Windows
    for (int t = 1; t < threads; ++t) pool.emplace_back([&pipeline] { pipeline.Work(); });
  } catch (const std::system_error&) {
    // Fewer threads than asked: the ones started and the caller do the work.
  }
  try {
    pipeline.Consume();
  } catch (...) {
    join();
    throw;
  }
  join();
}

}  // namespace tmstack
