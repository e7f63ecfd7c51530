#include <tmstack/parallel/worker_pool.hpp>

#include <algorithm>
#include <bit>
#include <cassert>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <tmstack/parallel/processor_count.hpp>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>
#endif

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

namespace tmstack {

namespace {

using Clock = std::chrono::steady_clock;
using State = WorkerLoan::State;

// A processor's hint that this thread is waiting on memory: it lets the
// other hardware thread of the core run, and costs less power.
inline void Pause() noexcept {
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Waits, up to SPIN_TIME, until done() holds; false when it still does not
// (or the thread was off its processor meanwhile: sleeping is then cheaper
// for everyone).
template <class Done>
bool Watch(const Done& done) {
  // A gap this long between two looks means the system ran something else.
  constexpr auto DESCHEDULED = std::chrono::microseconds(50);
  Clock::time_point last = Clock::now();
  const Clock::time_point until = last + SPIN_TIME;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      if (done()) return true;
      Pause();
    }
    const Clock::time_point now = Clock::now();
    if (now >= until || now - last > DESCHEDULED) return done();
    last = now;
  }
}

// New threads inherit the mask of the thread that starts them: every signal
// is blocked on it while it starts them.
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

std::atomic<int> threads_started{0};

// A watching thread's line: a lender that claimed the thread (its bit of
// the pool's watching word) writes the loan here and then sets Handed; the
// thread reads it all from the one line it watches.
struct alignas(64) Seat {
  std::atomic<bool> Handed{false};
  bool Watch = false;
  WorkerLoan::Work Run = nullptr;
  void* Context = nullptr;
  State* Loan = nullptr;
};

// At most this many threads watch at once (the bits of one word).
constexpr int MOST_SEATS = 64;

}  // namespace

class WorkerPool {
 public:
  WorkerPool()
      : seat_count_(std::clamp(keep_ - 1, 0, MOST_SEATS)),
        seats_(new Seat[static_cast<std::size_t>(seat_count_)]) {}

  void Lend(State& loan) {
    HandToWatchers(loan);
    if (loan.Unclaimed == 0) return;
    int wake = 0;
    int start = 0;
    {
      std::unique_lock lock(mutex_, std::defer_lock);
      Acquire(lock);
      State** end = &first_;
      while (*end != nullptr) end = &(*end)->Next;
      *end = &loan;
      loan.Listed = true;
      const int unclaimed = unclaimed_.load(std::memory_order_relaxed) + loan.Unclaimed;
      unclaimed_.store(unclaimed, std::memory_order_relaxed);
      wake = std::min(loan.Unclaimed, idle_);
      start = std::max(0, unclaimed - idle_ - starting_);
      const int live = live_.load(std::memory_order_relaxed);
      if (loan.Chain) {
        // Never more threads than the pool keeps, for work this short.
        wake = std::min(wake, 1);
        start = wake > 0 || live >= keep_ ? 0 : std::min(start, 1);
      }
      starting_ += start;
      live_.store(live + start, std::memory_order_relaxed);
    }
    for (; wake > 0; --wake) wake_.notify_one();
    if (start > 0) Start(start);
  }

  void Return(State& loan) {
    if (loan.Listed) {
      std::unique_lock lock(mutex_, std::defer_lock);
      Acquire(lock);
      unclaimed_.store(unclaimed_.load(std::memory_order_relaxed) - loan.Unclaimed,
                       std::memory_order_relaxed);
      loan.Unclaimed = 0;
      State** at = &first_;
      while (*at != &loan) at = &(*at)->Next;
      *at = loan.Next;
      loan.Listed = false;
    }
    const auto out = [&] { return loan.Running.load(std::memory_order_acquire) == 0; };
    if (out() || (loan.Watch && Watch(out))) return;
    returning_.fetch_add(1, std::memory_order_seq_cst);
    {
      std::unique_lock lock(mutex_, std::defer_lock);
      Acquire(lock);
      while (loan.Running.load(std::memory_order_seq_cst) != 0) done_.wait(lock);
    }
    returning_.fetch_sub(1, std::memory_order_relaxed);
  }

  int Watching() const noexcept { return std::popcount(watching_.load(std::memory_order_relaxed)); }

 private:
  // The watching threads that the loan wants, claimed in one step and
  // handed the loan in their seats: the lender touches no lock, and each
  // thread one line besides the loan's count.
  void HandToWatchers(State& loan) {
    std::uint64_t watching = watching_.load(std::memory_order_relaxed);
    while (watching != 0) {
      std::uint64_t take = watching;
      for (int extra = std::popcount(take) - loan.Unclaimed; extra > 0; --extra) take &= take - 1;
      if (!watching_.compare_exchange_weak(watching, watching & ~take, std::memory_order_acquire,
                                           std::memory_order_relaxed))
        continue;
      const int taken = std::popcount(take);
      loan.Unclaimed -= taken;
      loan.Running.fetch_add(taken, std::memory_order_relaxed);
      for (; take != 0; take &= take - 1) {
        Seat& seat = seats_[std::countr_zero(take)];
        seat.Watch = loan.Watch;
        seat.Run = loan.Run;
        seat.Context = loan.Context;
        seat.Loan = &loan;
        seat.Handed.store(true, std::memory_order_release);
      }
      return;
    }
  }

  // The lock is held for a few instructions at a time: a short wait for it
  // is cheaper than sleeping on it.
  void Acquire(std::unique_lock<std::mutex>& lock) {
    for (int i = 0; i < 100; ++i) {
      if (lock.try_lock()) return;
      Pause();
    }
    lock.lock();
  }

  void Start(int count) {
    int started = 0;
    try {
      [[maybe_unused]] const SignalsHeldForNewThreads held;  // empty on Windows
      for (; started < count; ++started) {
        std::thread([this] { Serve(); }).detach();
        threads_started.fetch_add(1, std::memory_order_relaxed);
      }
    } catch (const std::system_error&) {
      // Fewer threads: the loans are done by those there are and their callers.
    } catch (const std::bad_alloc&) {
      // The same when there is no memory for another thread's state.
    }
    if (started < count) {
      std::unique_lock lock(mutex_, std::defer_lock);
      Acquire(lock);
      starting_ -= count - started;
      live_.store(live_.load(std::memory_order_relaxed) - (count - started),
                  std::memory_order_relaxed);
    }
  }

  // An open loan that a thread may take, claimed for it (under the lock).
  State* Claim() {
    State* loan = first_;
    while (loan != nullptr && loan->Unclaimed == 0) loan = loan->Next;
    if (loan == nullptr) return nullptr;
    --loan->Unclaimed;
    unclaimed_.store(unclaimed_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    loan->Running.fetch_add(1, std::memory_order_relaxed);
    if (loan->Chain && loan->Unclaimed > 0 && idle_ > 0) wake_.notify_one();
    return loan;
  }

  // Runs a loan taken by this thread, without the lock.
  void RunLoan(WorkerLoan::Work run, void* context, State& loan) {
    run(context);
    // The loan may be gone once Running is 0: only the pool is touched after.
    if (loan.Running.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
        returning_.load(std::memory_order_seq_cst) > 0) {
      std::unique_lock lock(mutex_, std::defer_lock);
      Acquire(lock);
      lock.unlock();
      done_.notify_all();
    }
  }

  // Whether this thread may watch for loans rather than sleep: it has a
  // seat (the seats leave the lender a processor; a thread takes a free one
  // under the lock when it is to watch, and leaves it when it sleeps), the
  // pool is not larger than its processors, and no listed loan waits for a
  // thread.
  bool MayWatch(int seat) const {
    return seat >= 0 && live_.load(std::memory_order_relaxed) <= keep_ &&
           unclaimed_.load(std::memory_order_relaxed) == 0;
  }
  int TakeSeat() {
    const std::uint64_t all =
        seat_count_ == MOST_SEATS ? ~std::uint64_t{0} : (std::uint64_t{1} << seat_count_) - 1;
    const std::uint64_t free = all & ~seated_;
    if (free == 0) return -1;
    const int seat = std::countr_zero(free);
    seated_ |= std::uint64_t{1} << seat;
    return seat;
  }

  // Watches seat `seat` for loans, and runs those handed to it, without
  // the lock, for as long as the loans ask to be watched for and the pool
  // lets this thread watch; whether the last loan asked to be watched for
  // (the thread stopped for a listed loan, not for want of one).
  bool WatchSeat(int seat) {
    Seat& mine = seats_[seat];
    const std::uint64_t bit = std::uint64_t{1} << seat;
    do {
      watching_.fetch_or(bit, std::memory_order_release);
      const auto handed = [&] { return mine.Handed.load(std::memory_order_relaxed); };
      if (!Watch(handed) && (watching_.fetch_and(~bit, std::memory_order_acq_rel) & bit) != 0)
        return false;  // left unclaimed
      // Claimed: the loan is handed at once, the lender writes a few words.
      for (int i = 0; !mine.Handed.load(std::memory_order_acquire); ++i) {
        if (i < 1000)
          Pause();
        else
          std::this_thread::yield();
      }
      const bool watch = mine.Watch;
      const WorkerLoan::Work run = mine.Run;
      void* const context = mine.Context;
      State& loan = *mine.Loan;
      mine.Handed.store(false, std::memory_order_relaxed);
      RunLoan(run, context, loan);
      if (!watch) return false;
    } while (MayWatch(seat));
    return true;
  }

  // A pool thread, for the rest of the process.
  void Serve() {
    std::unique_lock lock(mutex_, std::defer_lock);
    Acquire(lock);
    --starting_;
    int seat = -1;
    bool watched = true;  // since the last loan (or no watch after it): the next wait is asleep
    for (;;) {
      bool ran = false;
      if (State* loan = Claim()) {
        lock.unlock();
        const bool watch = loan->Watch;
        RunLoan(loan->Run, loan->Context, *loan);
        Acquire(lock);
        watched = !watch;
        ran = true;
      } else if (!watched) {
        watched = true;
        if (seat < 0) seat = TakeSeat();
        if (MayWatch(seat)) {
          lock.unlock();
          watched = !WatchSeat(seat);
          Acquire(lock);
          ran = true;
        }
      }
      if (ran) {
        if (live_.load(std::memory_order_relaxed) > keep_ &&
            unclaimed_.load(std::memory_order_relaxed) == 0) {
          // Started for more loans at once than the pool keeps threads for:
          // its stack goes back to the system.
          live_.store(live_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
          if (seat >= 0) seated_ &= ~(std::uint64_t{1} << seat);
          return;
        }
        continue;
      }
      // Asleep, it leaves its seat to a thread that watches.
      if (seat >= 0) seated_ &= ~(std::uint64_t{1} << seat);
      seat = -1;
      ++idle_;
      wake_.wait(lock);
      --idle_;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;  // a loan is open
  std::condition_variable done_;  // a loan's last thread is out of it
  State* first_ = nullptr;
  // Threads kept for later loans, waiting: as many as a sweep on every
  // processor lends (and one more); more are started when more are wanted at
  // once, and end after their loan.
  const int keep_ = UsableProcessorCountOnce();
  int idle_ = 0;      // threads asleep, waiting for a loan
  int starting_ = 0;  // threads started that have not yet looked for one
  // Changed under the lock, read without it by watching threads.
  std::atomic<int> unclaimed_{0};  // of all listed loans
  std::atomic<int> live_{0};       // threads started that have not ended
  std::atomic<int> returning_{0};  // lenders asleep in Return
  const int seat_count_;
  std::uint64_t seated_ = 0;  // the seats that threads hold, under the lock
  const std::unique_ptr<Seat[]> seats_;
  // The seats whose threads watch, unclaimed: a watcher sets its bit, a
  // lender clears those it takes, a watcher that stops clears its own.
  alignas(64) std::atomic<std::uint64_t> watching_{0};
};

namespace {

// Never destroyed: its threads wait on it until the process ends. A child
// of fork() leaves its parent's behind (its threads are not in the child,
// and its lock may be held) and makes its own.
std::atomic<WorkerPool*> the_pool{nullptr};

#ifndef _WIN32
void ForgetThePoolInTheChild() { the_pool.store(nullptr, std::memory_order_relaxed); }
#endif

WorkerPool& ThePool() {
  WorkerPool* pool = the_pool.load(std::memory_order_acquire);
  if (pool != nullptr) return *pool;
#ifndef _WIN32
  static const bool registered = ::pthread_atfork(nullptr, nullptr, ForgetThePoolInTheChild) == 0;
  (void)registered;
#endif
  auto* fresh = new WorkerPool;
  if (the_pool.compare_exchange_strong(pool, fresh, std::memory_order_acq_rel)) return *fresh;
  delete fresh;  // another thread made it first
  return *pool;
}

}  // namespace

WorkerLoan::WorkerLoan(int threads, Work work, void* context, Wake wake, bool watch) {
  assert(threads >= 0);
  if (threads == 0) return;
  state_.Lender = &ThePool();
  state_.Run = work;
  state_.Context = context;
  state_.Unclaimed = threads;
  state_.Chain = wake == Wake::One;
  state_.Watch = watch;
  state_.Lender->Lend(state_);
}

void WorkerLoan::Return() noexcept {
  if (state_.Lender == nullptr) return;
  state_.Lender->Return(state_);
  state_.Lender = nullptr;
}

int PoolThreadsStarted() noexcept { return threads_started.load(std::memory_order_relaxed); }

int PoolThreadsAwake() noexcept {
  const WorkerPool* pool = the_pool.load(std::memory_order_acquire);
  return pool == nullptr ? 0 : pool->Watching();
}

}  // namespace tmstack

#if defined(__SANITIZE_THREAD__)
#define TMSTACK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TMSTACK_THREAD_SANITIZER 1
#endif
#endif

#ifdef TMSTACK_THREAD_SANITIZER
// The pool's threads wait for loans until the process ends. ThreadSanitizer
// would sleep a second at every exit with threads alive (atexit_sleep_ms),
// which a run's prompt stop on a signal cannot afford.
extern "C" const char* __tsan_default_options() { return "atexit_sleep_ms=0"; }
#endif

namespace tmstack {}  // namespace tmstack
