#include <tmstack/parallel/worker_pool.hpp>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <cstdlib>
#include <iterator>
#include <list>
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

std::atomic<int> threads_started{0};  // by the pools of the process

class Pool {
 public:
  void Lend(WorkerLoan::State& loan) {
    int wake = 0;
    {
      const std::lock_guard lock(mutex_);
      if (retired_) {
        loan.Unclaimed = 0;  // the process is ending: the caller does the work
        return;
      }
      State** end = &first_;
      while (*end != nullptr) end = &(*end)->Next;
      *end = &loan;
      unclaimed_ += loan.Unclaimed;
      wake = std::min(loan.Unclaimed, idle_);
      Start(std::max(0, unclaimed_ - idle_ - starting_));
    }
    for (; wake > 0; --wake) wake_.notify_one();
  }

  void Return(WorkerLoan::State& loan) {
    std::unique_lock lock(mutex_);
    unclaimed_ -= loan.Unclaimed;
    loan.Unclaimed = 0;
    loan.Done.wait(lock, [&] { return loan.Running == 0; });
    State** at = &first_;
    while (*at != nullptr && *at != &loan) at = &(*at)->Next;
    if (*at != nullptr) *at = loan.Next;
  }

  // At the process's exit: the idle threads end and are joined (a process
  // that ends with threads waiting is no different, but a checker of the
  // threads, as ThreadSanitizer, waits a second for them); a thread inside
  // a loan, of a sweep that goes on during the exit, is left to it.
  void Retire() {
    std::list<Worker> ending;
    {
      const std::lock_guard lock(mutex_);
      retired_ = true;
      for (auto worker = workers_.begin(); worker != workers_.end();) {
        const auto next = std::next(worker);
        if (worker->Idle) ending.splice(ending.end(), workers_, worker);
        worker = next;
      }
      for (Worker& worker : ending) worker.Joined = true;
    }
    wake_.notify_all();
    for (Worker& worker : ending) worker.Thread.join();
  }

 private:
  using State = WorkerLoan::State;
  struct Worker {
    std::thread Thread;
    bool Idle = false;
    bool Joined = false;  // by Retire
  };

  // With the lock held (a new thread waits for it before it looks for a loan).
  void Start(int count) {
    try {
      [[maybe_unused]] const SignalsHeldForNewThreads held;  // empty on Windows
      for (; count > 0; --count) {
        const auto worker = workers_.emplace(workers_.end());
        try {
          worker->Thread = std::thread([this, worker] { Serve(worker); });
        } catch (...) {
          workers_.erase(worker);
          throw;
        }
        ++starting_;
        threads_started.fetch_add(1, std::memory_order_relaxed);
      }
    } catch (const std::system_error&) {
      // Fewer threads: the loans are done by those there are and their callers.
    } catch (const std::bad_alloc&) {
      // The same when there is no memory for another thread's state.
    }
  }

  // A pool thread, for the rest of the process.
  void Serve(std::list<Worker>::iterator me) {
    std::unique_lock lock(mutex_);
    --starting_;
    for (;;) {
      State* loan = first_;
      while (loan != nullptr && loan->Unclaimed == 0) loan = loan->Next;
      if (retired_) break;
      if (loan == nullptr) {
        ++idle_;
        me->Idle = true;
        wake_.wait(lock);
        me->Idle = false;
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
      // Started for more loans at once than the pool keeps threads for: its
      // stack goes back to the system.
      if (unclaimed_ == 0 && workers_.size() > static_cast<std::size_t>(keep_)) break;
    }
    if (me->Joined) return;
    me->Thread.detach();
    workers_.erase(me);
  }

  std::mutex mutex_;
  std::condition_variable wake_;  // a loan is open, or the pool retires
  State* first_ = nullptr;
  int unclaimed_ = 0;  // of all open loans
  int idle_ = 0;       // threads waiting for a loan
  int starting_ = 0;   // threads started that have not yet looked for one
  bool retired_ = false;
  std::list<Worker> workers_;  // the threads, but those Retire joins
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

void RetireThePool() {
  if (Pool* pool = the_pool.load(std::memory_order_acquire)) pool->Retire();
}

Pool& ThePool() {
  Pool* pool = the_pool.load(std::memory_order_acquire);
  if (pool != nullptr) return *pool;
  static const bool registered = [] {
#ifndef _WIN32
    ::pthread_atfork(nullptr, nullptr, ForgetThePoolInTheChild);
#endif
    return std::atexit(RetireThePool) == 0;
  }();
  (void)registered;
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
