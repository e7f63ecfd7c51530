#include <tmstack/parallel/worker_pool.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include <tmstack/parallel/processor_count.hpp>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tmstack {
namespace {

using namespace std::chrono_literals;

// A loan's work that counts the threads inside it and waits, up to a
// generous limit, until `expected` are in at once.
struct Gathering {
  int expected = 0;
  std::atomic<int> inside{0};
  std::atomic<int> entered{0};
  std::atomic<int> most{0};

  static void Work(void* context) {
    auto& g = *static_cast<Gathering*>(context);
    const int now = ++g.inside;
    ++g.entered;
    for (int seen = g.most; now > seen && !g.most.compare_exchange_weak(seen, now);) {
    }
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (g.most < g.expected && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(100us);
    --g.inside;
  }
};

// Threads the loans may take without the pool ending any after its loan.
int Kept() { return std::min(3, UsableProcessorCountOnce()); }

// Lends `threads` threads to a gathering of as many, and returns the loan
// once they are all in (or after a generous limit).
void LendTo(Gathering& gathering, int threads, WorkerLoan::Wake wake = WorkerLoan::Wake::All,
            bool watch = false) {
  gathering.expected = threads;
  WorkerLoan loan(threads, Gathering::Work, &gathering, wake, watch);
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (gathering.entered < threads && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(100us);
}

TEST(WorkerPool, LendsAtMostTheThreadsAskedForAndKeepsThemForTheNextLoan) {
  const int threads = Kept();
  int started = -1;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    Gathering gathering;
    LendTo(gathering, threads);
    // Returned: every thread that took the loan is out of it, and none comes later.
    EXPECT_EQ(gathering.inside, 0);
    EXPECT_EQ(gathering.entered, threads);
    EXPECT_EQ(gathering.most, threads);
    std::this_thread::sleep_for(2ms);
    EXPECT_EQ(gathering.entered, threads);
    if (round == 0) started = PoolThreadsStarted();
    EXPECT_EQ(PoolThreadsStarted(), started) << "a later loan started threads";
  }
  EXPECT_GE(started, threads);
}

// A lender that wakes one sleeping thread still gets every thread it asked
// for while the loan is open: each that takes it wakes the next. The threads
// asleep first (after a loan without watch, or well past SPIN_TIME after
// one with it) or watching (just after one with it): every one is handed
// the loan or woken, none is left asleep.
TEST(WorkerPool, WakingOneThreadBringsTheOthersWhileTheLoanIsOpen) {
  const int threads = Kept();
  for (const auto& [watch, pause] : {std::pair{false, 0ms}, {true, 20ms}, {true, 0ms}}) {
    SCOPED_TRACE(::testing::Message() << "watch " << watch << ", " << pause.count() << " ms");
    Gathering warm;
    LendTo(warm, threads, WorkerLoan::Wake::All, watch);
    std::this_thread::sleep_for(pause);
    Gathering gathering;
    LendTo(gathering, threads, WorkerLoan::Wake::One, true);
    EXPECT_EQ(gathering.entered, threads);
    EXPECT_EQ(gathering.most, threads);
    EXPECT_EQ(gathering.inside, 0);
  }
}

TEST(WorkerPool, AReturnedLoanThatNoThreadTookIsNotDoneLater) {
  Gathering gathering;
  {
    WorkerLoan loan(2, Gathering::Work, &gathering);
    loan.Return();
    loan.Return();  // twice is once
  }
  const int entered = gathering.entered;
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(gathering.entered, entered);
  EXPECT_EQ(gathering.inside, 0);
  WorkerLoan none(0, Gathering::Work, &gathering);  // no threads: nothing to wait for
}

// Lenders on two threads at once, each lending loan after loan to the
// watching threads (claimed without the pool's lock): no loan has more
// threads than it asked for, none is inside work after Return, and none
// comes to a loan once it is returned.
TEST(WorkerPool, LendersAtOnceShareTheWatchingThreadsLoanByLoan) {
  constexpr int LOANS = 2000;
  struct Count {
    std::atomic<int> inside{0};
    std::atomic<int> entered{0};
    static void Work(void* context) {
      auto& count = *static_cast<Count*>(context);
      ++count.inside;
      ++count.entered;
      --count.inside;
    }
  };
  const int threads = std::max(1, Kept() - 1);
  std::vector<Count> counts(std::size_t{2} * LOANS);
  std::atomic<int> faults{0};
  const auto lend = [&](int first) {
    for (int n = first; n < first + LOANS; ++n) {
      {
        WorkerLoan loan(threads, Count::Work, &counts[static_cast<std::size_t>(n)],
                        WorkerLoan::Wake::One, true);
      }
      const Count& count = counts[static_cast<std::size_t>(n)];
      if (count.inside != 0 || count.entered > threads) ++faults;
    }
  };
  std::thread other(lend, LOANS);
  lend(0);
  other.join();
  EXPECT_EQ(faults, 0);
  int entered = 0;
  for (const Count& count : counts) entered += count.entered;
  std::this_thread::sleep_for(5ms);
  int later = 0;
  for (const Count& count : counts) later += count.entered;
  EXPECT_EQ(later, entered) << "a thread came to a returned loan";
  EXPECT_GT(entered, 0) << "no loan was taken by a pool thread";
}

#if defined(__SANITIZE_THREAD__)
#define TMSTACK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TMSTACK_THREAD_SANITIZER 1
#endif
#endif

TEST(WorkerPool, AChildOfForkHasThreadsOfItsOwn) {
#if defined(_WIN32)
  GTEST_SKIP() << "no fork";
#elif defined(TMSTACK_THREAD_SANITIZER)
  GTEST_SKIP() << "ThreadSanitizer stops a child that starts threads after fork";
#else
  const int threads = Kept();
  Gathering before;
  LendTo(before, threads);  // the parent's pool has threads
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The parent's threads are not here: a loan is taken by new ones.
    Gathering after;
    LendTo(after, threads);
    _exit(after.entered == threads ? 0 : 1);
  }
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + 30s;
  pid_t done = 0;
  while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  if (done == 0) kill(child, SIGKILL), waitpid(child, &status, 0);
  ASSERT_EQ(done, child) << "the child hangs";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "its loan found no threads";
#endif
}

}  // namespace
}  // namespace tmstack
