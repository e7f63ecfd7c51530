#include <tmstack/parallel/in_order_blocks.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tmstack {
namespace {

// Some blocks take longer than others, so that they finish out of order.
void Jitter(std::int64_t block) {
  if (block % 7 == 3) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

struct Slot {
  std::int64_t block = -1;
  std::int64_t value = 0;
};

std::int64_t ValueOf(std::int64_t block) { return block * 2654435761 % 1000003; }

struct Probe {
  explicit Probe(int slot_count) : slots(static_cast<std::size_t>(slot_count) + 1) {}
  std::vector<Slot> slots;  // the window and the spare slot
  std::atomic<std::int64_t> consumed_count{0};
  std::atomic<std::int64_t> most_ahead{0};  // of a block started over the consumer
  std::atomic<std::int64_t> computed{0};
  std::vector<std::int64_t> consumed;

  void Compute(std::int64_t block, int slot) {
    const std::int64_t ahead = block - consumed_count;
    for (std::int64_t seen = most_ahead;
         ahead > seen && !most_ahead.compare_exchange_weak(seen, ahead);) {
    }
    ++computed;
    Jitter(block);
    slots[static_cast<std::size_t>(slot)] = {block, ValueOf(block)};
  }
  void Consume(std::int64_t block, int slot) {
    const Slot& s = slots[static_cast<std::size_t>(slot)];
    // The slot still holds this block's results: no later block wrote into
    // it before its turn.
    EXPECT_EQ(s.block, block);
    EXPECT_EQ(s.value, ValueOf(block));
    consumed.push_back(block);
    ++consumed_count;
  }
};

TEST(InOrderBlocks, EveryBlockInOrderWithinTheWindow) {
  struct Case {
    std::int64_t blocks;
    int threads;
    int slots;
  };
  for (const Case c : {Case{0, 4, 4}, Case{1, 4, 16}, Case{500, 1, 1}, Case{500, 2, 8},
                       Case{500, 8, 3}, Case{2000, 15, 60}, Case{97, 32, 128}}) {
    Probe probe(c.slots);
    RunInOrderBlocks(
        c.blocks, c.threads, c.slots,
        [&](std::int64_t block, int slot) { probe.Compute(block, slot); },
        [&](std::int64_t block, int slot) { probe.Consume(block, slot); });
    ASSERT_EQ(static_cast<std::int64_t>(probe.consumed.size()), c.blocks);
    for (std::int64_t b = 0; b < c.blocks; ++b) ASSERT_EQ(probe.consumed[b], b);
    // Each at least once; a late block again by the consumer.
    EXPECT_GE(probe.computed, c.blocks);
    EXPECT_LT(probe.most_ahead, c.slots) << c.threads << " threads";
  }
}

// A thread that stalls on a block (as when another process takes its
// processor) does not hold the others up: the consumer computes that block
// itself, into the spare slot, and goes on.
TEST(InOrderBlocks, ALateBlockIsComputedAgainByTheConsumer) {
  constexpr int SLOTS = 8;
  // Which thread claims block 5 is up to the scheduler: the scene is set
  // when a pool thread does, tried until one has.
  bool staged = false;
  for (int attempt = 0; attempt < 20 && !staged; ++attempt) {
    std::atomic<bool> stalling{false};
    std::vector<int> slot_of(64, -1);
    std::vector<Slot> slots(SLOTS + 1);
    const auto caller = std::this_thread::get_id();
    RunInOrderBlocks(
        64, 2, SLOTS,
        [&](std::int64_t block, int slot) {
          const bool on_caller = std::this_thread::get_id() == caller;
          if (on_caller && block < 5) {
            // Leaves block 5 to the pool thread.
            for (int i = 0; i < 1000 && !stalling; ++i)
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          if (!on_caller && block == 5) {
            stalling = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
          }
          slots[static_cast<std::size_t>(slot)] = {block, ValueOf(block)};
        },
        [&](std::int64_t block, int slot) {
          EXPECT_EQ(slots[static_cast<std::size_t>(slot)].block, block);
          slot_of[static_cast<std::size_t>(block)] = slot;
        });
    if (!stalling) continue;
    staged = true;
    EXPECT_EQ(slot_of[5], SLOTS);
    EXPECT_EQ(slot_of[6], 6);
  }
  EXPECT_TRUE(staged);
}

TEST(InOrderBlocks, OneThreadAlternatesOnTheCallingThread) {
  std::vector<std::int64_t> calls;
  const auto caller = std::this_thread::get_id();
  RunInOrderBlocks(
      3, 1, 1,
      [&](std::int64_t block, int) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        calls.push_back(block);
      },
      [&](std::int64_t block, int) { calls.push_back(-block - 1); });
  EXPECT_EQ(calls, (std::vector<std::int64_t>{0, -1, 1, -2, 2, -3}));
}

// The consumer stops the run at block 40: nothing after it is consumed, the
// threads are joined before the exception arrives, and no block beyond the
// window is started.
TEST(InOrderBlocks, AnExceptionFromConsumeStopsTheRun) {
  constexpr int SLOTS = 12;
  std::atomic<std::int64_t> last_started{0};
  std::atomic<bool> returned{false};
  std::int64_t last = -1;
  EXPECT_THROW(RunInOrderBlocks(
                   100000, 8, SLOTS,
                   [&](std::int64_t block, int) {
                     EXPECT_FALSE(returned);
                     for (std::int64_t seen = last_started;
                          block > seen && !last_started.compare_exchange_weak(seen, block);) {
                     }
                     Jitter(block);
                   },
                   [&](std::int64_t block, int) {
                     last = block;
                     if (block == 40) throw std::runtime_error("stop");
                   }),
               std::runtime_error);
  returned = true;
  EXPECT_EQ(last, 40);
  EXPECT_LT(last_started, 40 + SLOTS);
}

// Block 30 fails on a pool thread, later blocks succeed: blocks 0 ... 29
// are consumed and then block 30's exception arrives, whichever thread
// computed it and whenever.
TEST(InOrderBlocks, TheFirstFailingBlockInOrderWins) {
  for (int threads : {1, 2, 8}) {
    std::vector<std::int64_t> consumed;
    try {
      RunInOrderBlocks(
          200, threads, 16,
          [&](std::int64_t block, int) {
            Jitter(block);
            if (block == 30 || block == 35) throw std::runtime_error(std::to_string(block));
          },
          [&](std::int64_t block, int) { consumed.push_back(block); });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "30");
    }
    ASSERT_EQ(consumed.size(), 30u) << threads << " threads";
    EXPECT_EQ(consumed.back(), 29);
  }
}

// prepare runs once on the calling thread before anything is consumed,
// while the pool already computes (it waits here for a block to be
// computed, which only a pool thread can do then); with one thread, before
// the first block; and with no blocks at all.
TEST(InOrderBlocks, PrepareRunsFirstWhileThePoolComputes) {
  for (int threads : {1, 4}) {
    std::vector<std::int64_t> events;  // -1 for prepare, then the blocks consumed
    std::atomic<std::int64_t> computed{0};
    const std::thread::id caller = std::this_thread::get_id();
    RunInOrderBlocks(
        50, threads, 8, [&](std::int64_t, int) { ++computed; },
        [&](std::int64_t block, int) { events.push_back(block); },
        [&] {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          if (threads > 1) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (computed == 0 && std::chrono::steady_clock::now() < until)
              std::this_thread::yield();
            EXPECT_GT(computed, 0) << "nothing computed while preparing";
          } else {
            EXPECT_EQ(computed, 0);
          }
          events.push_back(-1);
        });
    ASSERT_EQ(events.size(), 51u);
    EXPECT_EQ(events.front(), -1);
    EXPECT_EQ(events.back(), 49);
  }
  int prepared = 0;
  RunInOrderBlocks(
      0, 4, 8, [](std::int64_t, int) { ADD_FAILURE(); }, [](std::int64_t, int) { ADD_FAILURE(); },
      [&] { ++prepared; });
  EXPECT_EQ(prepared, 1);
}

// A failure in prepare ends the run as one in consume does: nothing is
// consumed, and the threads are joined before the exception arrives.
TEST(InOrderBlocks, AnExceptionFromPrepareStopsTheRun) {
  std::atomic<bool> returned{false};
  int consumed = 0;
  EXPECT_THROW(RunInOrderBlocks(
                   100000, 8, 12,
                   [&](std::int64_t block, int) {
                     EXPECT_FALSE(returned);
                     Jitter(block);
                   },
                   [&](std::int64_t, int) { ++consumed; },
                   [] { throw std::runtime_error("cannot create"); }),
               std::runtime_error);
  returned = true;
  EXPECT_EQ(consumed, 0);
}

}  // namespace
}  // namespace tmstack
