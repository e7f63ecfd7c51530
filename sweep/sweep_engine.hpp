#pragma once
// The sweep: each job's stack evaluated at its angles in order, the jobs one
// after the other, on a pool of threads, with the results handed to the
// caller's output strictly in sweep order. Every caller (the program, the
// span call, the Python module) supplies only what it does with the values.
//
//   ListAngles angles(list);                       // or the caller's rule
//   SweepJob job{.Continues = &evaluator, .Angles = &angles, .Points = n};
//   RunSweep({&job, 1}, output, {});
//
// How: the jobs' points are cut into blocks of BLOCK_POINTS (a job's last
// block the rest; blocks never span two jobs), and the in-order blocks'
// pool (parallel/in_order_blocks.hpp) computes them ahead of the calling thread,
// each with the evaluator's clean-block entry (StackEvaluator::
// EvaluateClean: the lanes). The calling thread takes the blocks in order: a
// clean one goes to the output as it is (Keep on the computing thread, then
// PutBlock); any other block (a zero divisor, an error, a value that is not
// finite, or one the output could not keep) is evaluated again here, one
// point at a time with At, from the state the point before it left.
//
// Why that is the one-by-one sweep, byte for byte: a point is clean when it
// meets no zero divisor and every value is finite. A clean point writes every
// value of the evaluator's state afresh (the layer terms, r, tau, t), so its
// results do not depend on the points before it, and the lanes compute each
// lane with the same IEEE operation, or the same library call, as At does
// (optics/lane_mode.hpp): a clean block's values are At's. A block that is
// not clean is replayed with At itself, after the state is set to what the
// point before it left: that point is either the last of a clean block
// (whose state At recomputes from its angle alone, without a report: it is
// clean) or the last of a replayed block (whose state the evaluator still
// holds). Zero divisors are reported only by At, so only in replays, on the
// calling thread, in order, with the number of their point; a failure is
// met by At at its point, in order, after every earlier point was put. So
// the output receives what a loop of At over every point would give.
// A point that fails has no values; with OnFailure::Stop the sweep ends
// there (the error propagates, after PutFailure), with OnFailure::GoOn it
// goes on with the next point from the state the failing one left, as that
// loop would if it caught the error, and the replay of a block then
// continues past its failing points (each block is replayed at most once,
// so the work stays linear in the points whatever fails).
//
// Threads: one per processor the process may use (or SweepSettings::Threads),
// fewer for a short sweep (parallel/block_plan.hpp: none below about 8192
// points x media, each point weighed by its evaluator's PointCost), and
// fewer when the system cannot start them all.
// Failures of the output's calls on the calling thread (a write, a stop
// request) end the sweep at once: the pool's threads are joined and the
// exception propagates.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include <tmstack/numeric/real.hpp>
#include <tmstack/numeric/run_time_error.hpp>
#include <tmstack/optics/physics_evaluator.hpp>
#include <tmstack/optics/stack.hpp>
#include <tmstack/optics/stack_evaluator.hpp>

namespace tmstack {

// A job's angles: Angle(i) for i = 0 ... Points - 1, on any thread. May throw
// a RunTimeError (the program's start + i step can overflow): that point
// then fails.
class SweepAngles {
 public:
  virtual Real Angle(std::int64_t i) const = 0;
  // Angle(first + k) into out[k], for a block at once.
  virtual void Fill(std::int64_t first, std::span<Real> out) const {
    for (std::size_t k = 0; k < out.size(); ++k)
      out[k] = Angle(first + static_cast<std::int64_t>(k));
  }

 protected:
  ~SweepAngles() = default;
};

// Angles from a list.
class ListAngles final : public SweepAngles {
 public:
  explicit ListAngles(std::span<const Real> angles) : angles_(angles) {}
  Real Angle(std::int64_t i) const override { return angles_[static_cast<std::size_t>(i)]; }
  void Fill(std::int64_t first, std::span<Real> out) const override {
    const auto from = angles_.subspan(static_cast<std::size_t>(first), out.size());
    std::copy(from.begin(), from.end(), out.begin());
  }

 private:
  std::span<const Real> angles_;
};

// One sweep: either a new one of NewStack (points numbered from 0, zero
// divisors to Sink, or not reported without one; an evaluator made with Pol
// and Wanted), or the continuation of Continues's sweep (its state, its
// numbers, its sink; the engine calls its At on the calling thread and its
// EvaluateClean on any, and leaves it as the loop of At would), or
// Physics's values (which depend on the angle alone: every block is one
// call of its EvaluateBlock, on any thread; Pol, Wanted and KeepSums are
// not read).
struct SweepJob {
  const AngleEvaluator* Physics = nullptr;
  StackEvaluator* Continues = nullptr;
  const Stack* NewStack = nullptr;  // 1 ... MAX_LAYERS media; 201 before anything otherwise
  ZeroDivisorSink* Sink = nullptr;
  Polarisation Pol = Polarisation::P;
  Quantities Wanted = Quantities::Reflection;
  const SweepAngles* Angles = nullptr;
  std::int64_t Points = 0;
  // With Quantities::Reflection: a clean block's lanes also keep each
  // point's TransmissionSums (optics/reflection.hpp) for the output's
  // KeepSums; a block it refuses is replayed.
  bool KeepSums = false;
};

// A block of one job: points First ... First + Size - 1.
struct SweepBlock {
  std::size_t Job;
  std::int64_t First;
  std::size_t Size;
};

// What the caller does with the values. Slots hold clean blocks between the
// thread that computed them and the calling thread.
class SweepOutput {
 public:
  // The memory of one slot, for the rule on how many blocks are computed
  // ahead; then MakeSlots(count) once, before any thread starts: slots
  // 0 ... count - 1.
  virtual std::size_t SlotBytes() const = 0;
  virtual void MakeSlots(int count) = 0;
  // On any thread: a clean block's angles and values into slot `slot`, which
  // nobody else touches meanwhile. May be called twice for a block (into
  // different slots), so it writes nothing but its slot. False: the block is
  // replayed point by point instead (its values do not fit the slot).
  virtual bool Keep(int slot, const SweepBlock& block, std::span<const Real> angles,
                    std::span<const Amplitudes> values) = 0;
  // For Physics jobs: how many values a point has beyond its Amplitudes, as
  // the job's evaluator defines them (its absorbed fractions, its
  // derivatives; 0, none wanted). Then before Keep, the same way: where the
  // block's go (block.Size x that many, point after point, in slot `slot`).
  virtual std::size_t ExtrasPerPoint() const { return 0; }
  virtual std::span<Real> ExtrasSlot(int /*slot*/, const SweepBlock& /*block*/) { return {}; }
  // Or, where the output lets the engine write them in place, from any
  // thread: where the block's extras belong (block.Size x that many). The
  // engine then writes each block's there once, by whichever thread claims
  // it first, in place of ExtrasSlot and the hand-over on the calling
  // thread: a point's derivatives are hundreds of bytes, and one thread
  // copying (and first touching) every one of them took longer than the
  // pool computing them. They are whole when RunSweep returns, not at
  // PutBlock. Empty: through the slots.
  virtual std::span<Real> ExtrasInPlace(const SweepBlock& /*block*/) { return {}; }
  // Or, where the output takes a Physics job's blocks from any thread (each
  // block once, in any order, into memory of its own): true, and a sweep of
  // Physics jobs alone gives each block to PutInPlace on the thread that
  // computed it, with its extras (those of ExtrasInPlace, or else ones for
  // the output to copy), in place of Keep, the slots and PutBlock. No block
  // then waits for the ones before it, blocks may be smaller than
  // BLOCK_POINTS, and a shorter sweep takes the pool's awake threads
  // (parallel/block_plan.hpp, PlanLooseBlocks). A block whose angles fail is
  // put point by point (PutPoint, PutFailure) on the calling thread after
  // the others, in order; with OnFailure::Stop the blocks after it may have
  // been put already. The values are whole when RunSweep returns.
  virtual bool InPlace() const { return false; }
  virtual void PutInPlace(const SweepBlock& /*block*/, std::span<const Amplitudes> /*values*/,
                          std::span<const Real> /*extras*/) {}
  // Or, for a block without extras whose evaluator stores planar values
  // (AngleEvaluator::StoresPlanar), where they go in the results' arrays
  // (all null: through PutInPlace); then PutPlanar once they are there,
  // with whether every R and T of the block is finite.
  virtual PlanarValues PlanarInPlace(const SweepBlock& /*block*/) { return {}; }
  virtual void PutPlanar(const SweepBlock& /*block*/, bool /*finite*/) {}
  // After Keep, for a job with KeepSums, the same way: the block's sums.
  virtual bool KeepSums(int /*slot*/, const SweepBlock& /*block*/,
                        std::span<const TransmissionSums> /*sums*/) {
    return false;
  }

  // On the calling thread. Started: once the pool has started, before
  // anything is put. Then in sweep order, for each block, either
  // PutBlock (a kept block) or, for each of its points, PutPoint or
  // PutFailure; after each block AfterBlock (a stop check; it may throw).
  virtual void Started() {}
  virtual void PutBlock(int slot, const SweepBlock& block) = 0;
  virtual void PutPoint(const SweepBlock& block, std::int64_t i, Real angle,
                        const Amplitudes& values) = 0;
  // After PutPoint of a Physics job's point, when extras are wanted.
  virtual void PutExtras(const SweepBlock& /*block*/, std::int64_t /*i*/,
                         std::span<const Real> /*extras*/) {}
  virtual void PutFailure(const SweepBlock& /*block*/, std::int64_t /*i*/,
                          const RunTimeError& /*error*/) {}
  virtual void AfterBlock() {}

 protected:
  ~SweepOutput() = default;
};

enum class OnFailure { Stop, GoOn };

struct SweepSettings {
  int Threads = 0;  // at most this many threads, the calling one included; 0: one per processor
  OnFailure Failures = OnFailure::Stop;
};

// How many threads RunSweep uses for these jobs, the calling one included
// (before any that the system cannot start).
int SweepThreads(std::span<const SweepJob> jobs, const SweepSettings& settings);

void RunSweep(std::span<const SweepJob> jobs, SweepOutput& output, const SweepSettings& settings);

// An output whose slots keep the values themselves: Store receives every
// point's values in sweep order, on the calling thread; with extras wanted
// (KeepExtras, before the sweep), StoreExtras theirs.
class SweepValues : public SweepOutput {
 public:
  std::size_t SlotBytes() const override;
  void MakeSlots(int count) override;
  std::size_t ExtrasPerPoint() const override { return extras_per_point_; }
  std::span<Real> ExtrasSlot(int slot, const SweepBlock& block) override;
  void PutExtras(const SweepBlock& block, std::int64_t i, std::span<const Real> extras) override;
  bool Keep(int slot, const SweepBlock& block, std::span<const Real> angles,
            std::span<const Amplitudes> values) override;
  bool KeepSums(int slot, const SweepBlock& block, std::span<const TransmissionSums> sums) override;
  void PutBlock(int slot, const SweepBlock& block) override;
  void PutPoint(const SweepBlock& block, std::int64_t i, Real angle,
                const Amplitudes& values) override;

  virtual void Store(std::size_t job, std::int64_t i, const Amplitudes& values) = 0;
  // A kept block's values, points first ... first + values.size() - 1: Store
  // of each, unless the output stores a block at once (a loop the compiler
  // sees whole, where a call a point costs a short sweep a tenth of its time).
  virtual void StoreBlock(std::size_t job, std::int64_t first, std::span<const Amplitudes> values) {
    for (std::size_t i = 0; i < values.size(); ++i)
      Store(job, first + static_cast<std::int64_t>(i), values[i]);
  }
  // For a job with KeepSums, after Store of a kept block's points: their sums
  // (points first ... first + sums.size() - 1). Replayed points have none.
  virtual void StoreSums(std::size_t /*job*/, std::int64_t /*first*/,
                         std::span<const TransmissionSums> /*sums*/) {}
  // Points first ... first + extras.size() / ExtrasPerPoint() - 1, in sweep order.
  virtual void StoreExtras(std::size_t /*job*/, std::int64_t /*first*/,
                           std::span<const Real> /*extras*/) {}
  // With in-place extras (KeepExtras): each job's own memory for them, from
  // point 0 on (never null), which the engine writes from any thread;
  // StoreExtras then receives only the points put one at a time.
  virtual Real* ExtrasOf(std::size_t /*job*/) { return nullptr; }
  std::span<Real> ExtrasInPlace(const SweepBlock& block) override;

 protected:
  SweepValues();
  ~SweepValues();
  void KeepExtras(std::size_t count, bool in_place = false) {
    extras_per_point_ = count;
    extras_in_place_ = in_place;
  }

 private:
  struct Slot;
  std::unique_ptr<Slot[]> slots_;
  std::size_t slot_count_ = 0;
  std::size_t extras_per_point_ = 0;
  std::size_t extras_count_ = 0;
  bool extras_in_place_ = false;
  // Not zeroed: each slot is written before it is read, by the threads that
  // compute into it (which so share the first touch of its pages).
  std::unique_ptr<Real[]> extras_;
};

}  // namespace tmstack
