#include <tmstack/parallel/worker_pool.hpp>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <tmstack/parallel/processor_count.hpp>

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
  int Unclaimed;  // threads that may still take the loan
  int Running = 0;
  State* Next = nullptr;  // the pool's open loans, oldest first
  std::condition_variable Done;
};

namespace {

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

class Pool {
 public:
  void Lend(WorkerLoan::State& loan) {
    int wake = 0;
    int start = 0;
    {
      const std::lock_guard lock(mutex_);
      State** end = &first_;
      while (*end != nullptr) end = &(*end)->Next;
      *end = &loan;
      unclaimed_ += loan.Unclaimed;
      wake = std::min(loan.Unclaimed, idle_);
      start = std::max(0, unclaimed_ - idle_ - starting_);
      starting_ += start;
      live_ += start;
    }
    for (; wake > 0; --wake) wake_.notify_one();
    if (start > 0) Start(start);
  }

  void Return(WorkerLoan::State& loan) {
    std::unique_lock lock(mutex_);
    unclaimed_ -= loan.Unclaimed;
    loan.Unclaimed = 0;
    loan.Done.wait(lock, [&] { return loan.Running == 0; });
    State** at = &first_;
    while (*at != &loan) at = &(*at)->Next;
    *at = loan.Next;
  }

 private:
  using State = WorkerLoan::State;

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
      const std::lock_guard lock(mutex_);
      starting_ -= count - started;
      live_ -= count - started;
    }
  }

  // A pool thread, for the rest of the process.
  void Serve() {
    std::unique_lock lock(mutex_);
    --starting_;
    for (;;) {
      State* loan = first_;
      while (loan != nullptr && loan->Unclaimed == 0) loan = loan->Next;
      if (loan == nullptr) {
        ++idle_;
        wake_.wait(lock);
        --idle_;
        continue;
      }
      --loan->Unclaimed;
      --unclaimed_;
      ++loan->Running;
      lock.unlock();
      loan->Run(loan->Context);
      lock.lock();
      if (--loan->Running == 0 && loan->Unclaimed == 0) loan->Done.notify_one();
      if (live_ > keep_ && unclaimed_ == 0) {
        // Started for more loans at once than the pool keeps threads for:
        // its stack goes back to the system.
        --live_;
        return;
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;  // a loan is open
  State* first_ = nullptr;
  int unclaimed_ = 0;  // of all open loans
  int idle_ = 0;       // threads waiting for a loan
  int starting_ = 0;   // threads started that have not yet looked for one
  int live_ = 0;       // threads started that have not ended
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

WorkerLoan::WorkerLoan(int threads, Work work, void* context) : state_(nullptr) {
  assert(threads >= 0);
  if (threads == 0) return;
  try {
    state_ = new State{.Lender = &ThePool(), .Run = work, .Context = context, .Unclaimed = threads, .Done = {}};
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

namespace tmstack {

}  // namespace tmstack
