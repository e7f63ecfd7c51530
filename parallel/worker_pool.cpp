#include <tmstack/parallel/worker_pool.hpp>

#include <algorithm>
#include <cassert>
#include <condition_variable>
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
class Pool;
}

struct WorkerLoan::State {
  Pool* Lender;
  Work Run;
  void* Context;
  int Unclaimed;  // threads that may still take the loan (under the pool's lock)
  bool Chain;     // Wake::One: a thread that takes it wakes the next
  bool Watch;     // its threads watch for the next loan after it
  bool Listed = false;
  State* Next = nullptr;  // the pool's open loans, oldest first
  // Threads inside Run, or handed the loan and on their way to it.
  std::atomic<int> Running{0};
};

namespace {

using Clock = std::chrono::steady_clock;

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
std::atomic<int> threads_awake{0};

// A pool thread's place for a loan handed to it while it watches.
struct alignas(64) Mailbox {
  std::atomic<WorkerLoan::State*> Loan{nullptr};
};

class Pool {
 public:
  Pool() { watching_.reserve(static_cast<std::size_t>(std::max(keep_ - 1, 0))); }

  void Lend(WorkerLoan::State& loan) {
    int wake = 0;
    int start = 0;
    {
      std::unique_lock lock(mutex_, std::defer_lock);
      Acquire(lock);
      // The watching threads first: handed the loan, no wake-up needed.
      while (loan.Unclaimed > 0 && !watching_.empty()) {
        Mailbox* const thread = watching_.back();
        watching_.pop_back();
        --loan.Unclaimed;
        loan.Running.fetch_add(1, std::memory_order_relaxed);
        thread->Loan.store(&loan, std::memory_order_release);
      }
      if (loan.Unclaimed > 0) {
        State** end = &first_;
        while (*end != nullptr) end = &(*end)->Next;
        *end = &loan;
        loan.Listed = true;
        unclaimed_ += loan.Unclaimed;
        wake = std::min(loan.Unclaimed, idle_);
        start = std::max(0, unclaimed_ - idle_ - starting_);
        if (loan.Chain) {
          // Never more threads than the pool keeps, for work this short.
          wake = std::min(wake, 1);
          start = wake > 0 || live_ >= keep_ ? 0 : std::min(start, 1);
        }
        starting_ += start;
        live_ += start;
      }
    }
    for (; wake > 0; --wake) wake_.notify_one();
    if (start > 0) Start(start);
  }

  void Return(WorkerLoan::State& loan) {
    if (loan.Listed) {
      std::unique_lock lock(mutex_, std::defer_lock);
      Acquire(lock);
      unclaimed_ -= loan.Unclaimed;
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

 private:
  using State = WorkerLoan::State;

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
      live_ -= count - started;
    }
  }

  // An open loan that a thread may take, claimed for it (under the lock).
  State* Claim() {
    State* loan = first_;
    while (loan != nullptr && loan->Unclaimed == 0) loan = loan->Next;
    if (loan == nullptr) return nullptr;
    --loan->Unclaimed;
    --unclaimed_;
    loan->Running.fetch_add(1, std::memory_order_relaxed);
    if (loan->Chain && loan->Unclaimed > 0 && idle_ > 0) wake_.notify_one();
    return loan;
  }

  // Runs a loan taken by this thread, without the lock; whether the thread
  // is to watch for the next one.
  bool RunLoan(State* loan, std::unique_lock<std::mutex>& lock) {
    if (lock.owns_lock()) lock.unlock();
    const bool watch = loan->Watch;
    loan->Run(loan->Context);
    // The loan may be gone once Running is 0: only the pool is touched after.
    if (loan->Running.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
        returning_.load(std::memory_order_seq_cst) > 0) {
      Acquire(lock);
      lock.unlock();
      done_.notify_all();
    }
    Acquire(lock);
    return watch;
  }

  // Whether one more thread may watch for loans rather than sleep: the
  // watchers leave the lender a processor, and the pool is not larger than
  // its processors.
  bool MayWatch() const { return live_ <= keep_ && static_cast<int>(watching_.size()) < keep_ - 1; }

  // A pool thread, for the rest of the process.
  void Serve() {
    Mailbox self;
    std::unique_lock lock(mutex_, std::defer_lock);
    Acquire(lock);
    --starting_;
    bool watched = true;  // since the last loan (or no watch after it): the next wait is asleep
    for (;;) {
      if (State* loan = Claim()) {
        watched = !RunLoan(loan, lock);
        if (live_ > keep_ && unclaimed_ == 0) {
          // Started for more loans at once than the pool keeps threads for:
          // its stack goes back to the system.
          --live_;
          return;
        }
        continue;
      }
      if (!watched && MayWatch()) {
        watched = true;
        watching_.push_back(&self);
        threads_awake.fetch_add(1, std::memory_order_relaxed);
        lock.unlock();
        Watch([&] { return self.Loan.load(std::memory_order_relaxed) != nullptr; });
        threads_awake.fetch_sub(1, std::memory_order_relaxed);
        State* handed = self.Loan.exchange(nullptr, std::memory_order_acquire);
        if (handed == nullptr) {
          Acquire(lock);
          // Handed over between the last look and the lock, or still listed.
          handed = self.Loan.exchange(nullptr, std::memory_order_acquire);
          if (handed == nullptr) {
            watching_.erase(std::find(watching_.begin(), watching_.end(), &self));
            continue;  // an open loan first, else to sleep
          }
        }
        watched = !RunLoan(handed, lock);
        continue;
      }
      ++idle_;
      wake_.wait(lock);
      --idle_;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;  // a loan is open
  std::condition_variable done_;  // a loan's last thread is out of it
  State* first_ = nullptr;
  int unclaimed_ = 0;               // of all listed loans
  int idle_ = 0;                    // threads asleep, waiting for a loan
  int starting_ = 0;                // threads started that have not yet looked for one
  int live_ = 0;                    // threads started that have not ended
  std::vector<Mailbox*> watching_;  // threads watching their mailbox, under the lock
  std::atomic<int> returning_{0};   // lenders asleep in Return
  // Threads kept for later loans, waiting: as many as a sweep on every
  // processor lends (and one more); more are started when more are wanted at
  // once, and end after their loan.
  const int keep_ = UsableProcessorCountOnce();
};

// Never destroyed: its threads wait on it until the process ends. A child
// of fork() leaves its parent's behind (its threads are not in the child,
// and its lock may be held) and makes its own.
std::atomic<Pool*> the_pool{nullptr};

#ifndef _WIN32
void ForgetThePoolInTheChild() { the_pool.store(nullptr, std::memory_order_relaxed); }
#endif

Pool& ThePool() {
  Pool* pool = the_pool.load(std::memory_order_acquire);
  if (pool != nullptr) return *pool;
#ifndef _WIN32
  static const bool registered = ::pthread_atfork(nullptr, nullptr, ForgetThePoolInTheChild) == 0;
  (void)registered;
#endif
  auto* fresh = new Pool;
  if (the_pool.compare_exchange_strong(pool, fresh, std::memory_order_acq_rel)) return *fresh;
  delete fresh;  // another thread made it first
  return *pool;
}

}  // namespace

WorkerLoan::WorkerLoan(int threads, Work work, void* context, Wake wake, bool watch)
    : state_(nullptr) {
  assert(threads >= 0);
  if (threads == 0) return;
  try {
    state_ = new State{.Lender = &ThePool(),
                       .Run = work,
                       .Context = context,
                       .Unclaimed = threads,
                       .Chain = wake == Wake::One,
                       .Watch = watch};
  } catch (const std::bad_alloc&) {
    return;  // no threads: the caller does the work
  }
  state_->Lender->Lend(*state_);
}

void WorkerLoan::Return() noexcept {
  if (state_ == nullptr) return;
  state_->Lender->Return(*state_);
  delete state_;
  state_ = nullptr;
}

int PoolThreadsStarted() noexcept { return threads_started.load(std::memory_order_relaxed); }

int PoolThreadsAwake() noexcept { return threads_awake.load(std::memory_order_relaxed); }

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
