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
// Signals: the pool's threads are started with every signal blocked, so that
// a signal reaches a thread that the caller runs (the one that writes), as in
// a process without the pool.
// fork(): the child has none of the parent's threads; its pool starts afresh
// (a pthread_atfork handler forgets the parent's, whose lock another thread
// may have held at the fork).
// A thread the system cannot start (no memory, a limit) leaves the loan with
// fewer threads.

namespace tmstack {

class WorkerLoan {
 public:
  using Work = void (*)(void* context);

  // threads >= 0. context must outlive the loan's Return.
  WorkerLoan(int threads, Work work, void* context);
  ~WorkerLoan() { Return(); }
  WorkerLoan(const WorkerLoan&) = delete;
  WorkerLoan& operator=(const WorkerLoan&) = delete;

  void Return() noexcept;

  struct State;

 private:
  State* state_;
};

// How many threads the pools of this process have started so far.
int PoolThreadsStarted() noexcept;

}  // namespace tmstack
