#pragma once
// The process's pool of worker threads, lent to pieces of work: started on
// first need, one more whenever more are wanted at once than are idle, and
// kept for the next loan (as many as the process has processors; the others
// end after their loan), because starting and joining threads costs more
// than a short sweep's arithmetic.
//
//   WorkerLoan loan(3, work, &context);  // up to 3 pool threads each call work(&context)
//   ...                                  // the caller's own share meanwhile
//   loan.Return();                       // waits for those that took it; no other does
//
// A loan is a request, not a promise: the work must be done whether or not
// any thread takes it (the caller does its own share, and the rest when the
// threads come late), and each thread that takes it calls work once. Return
// (or the destructor) waits for the threads inside work, and no thread takes
// the loan after it: so at most `threads` pool threads run work, and none
// after Return.
//
// Awake threads: after a loan made with `watch` a thread watches for the
// next loan for a short while (SPIN_TIME, with the processor's pause
// instruction) before it sleeps, and a lender hands its loan to such
// threads directly, without waking anyone and without the pool's lock: it
// claims them in one word of the pool and writes the loan into each one's
// own cache line, so back-to-back short loans (a fit's calls) cost the
// lender a few cache lines, not a wake-up of a sleeping thread (tens of
// microseconds on a virtual machine). Only as many threads watch as leave
// the lender a processor (none on one processor, at most 64), none while
// the pool has more threads than processors, and a thread that finds it was
// off its processor meanwhile (the machine is busy) sleeps at once. Return
// of such a loan too watches for the threads inside work for that while
// before it sleeps. A loan without `watch` (a process's one long sweep)
// leaves its threads asleep after it, as they were before it.
//
// Signals: the pool's threads are started with every signal blocked, so that
// a signal reaches a thread that the caller runs (the one that writes), as in
// a process without the pool.
// fork(): the child has none of the parent's threads; its pool starts afresh
// (a pthread_atfork handler forgets the parent's, whose lock another thread
// may have held at the fork).
// A thread the system cannot start (no memory, a limit) leaves the loan with
// fewer threads.

#include <atomic>
#include <chrono>

namespace tmstack {

class WorkerPool;

inline constexpr std::chrono::microseconds SPIN_TIME{200};

class WorkerLoan {
 public:
  using Work = void (*)(void* context);

  // Whom the lender wakes for the threads that are not awake: All, as many
  // sleeping threads as wanted (and starts more); One, a single one (and
  // starts at most one), which wakes the next while the loan is open, and so
  // on: for work so short that the lender does it sooner than it could wake
  // them all, and that is still worth the awake threads.
  enum class Wake { All, One };

  // threads >= 0. context must outlive the loan's Return. watch: the
  // threads that take the loan watch for the next one afterwards (and Return
  // watches for them), for a lender that lends again soon; without it they
  // sleep after it, and Return sleeps until they are out.
  WorkerLoan(int threads, Work work, void* context, Wake wake = Wake::All, bool watch = false);
  ~WorkerLoan() { Return(); }
  WorkerLoan(const WorkerLoan&) = delete;
  WorkerLoan& operator=(const WorkerLoan&) = delete;

  void Return() noexcept;

  // The loan as the pool sees it, inside the loan (a loan allocates
  // nothing): the fields the lender sets and reads, apart from the count
  // that the threads change as they come and go.
  struct State {
    WorkerPool* Lender = nullptr;
    Work Run = nullptr;
    void* Context = nullptr;
    int Unclaimed = 0;      // threads that may still take the loan
    bool Chain = false;     // Wake::One: a thread that takes it wakes the next
    bool Watch = false;     // its threads watch for the next loan after it
    bool Listed = false;    // among the pool's open loans, for sleeping threads
    State* Next = nullptr;  // the pool's open loans, oldest first
    // Threads inside Run, or handed the loan and on their way to it.
    alignas(64) std::atomic<int> Running{0};
  };

 private:
  State state_;
};

// How many threads the pools of this process have started so far.
int PoolThreadsStarted() noexcept;

// How many of the pool's threads are watching for a loan right now (a
// loan of that many takes them without a wake-up).
int PoolThreadsAwake() noexcept;

}  // namespace tmstack
