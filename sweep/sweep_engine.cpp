#include <tmstack/sweep/sweep_engine.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include <tmstack/numeric/places.hpp>
#include <tmstack/numeric/run_time_error.hpp>
#include <tmstack/parallel/block_plan.hpp>
#include <tmstack/parallel/in_order_blocks.hpp>
#include <tmstack/parallel/processor_count.hpp>
#include <tmstack/parallel/worker_pool.hpp>

namespace tmstack {

// The evaluator's continuation of a sweep, which only the engine may use.
struct SweepReplay {
  static void ResumeAfter(StackEvaluator& evaluator, Real angle, std::int32_t next_point) {
    evaluator.ResumeAfter(angle, next_point);
  }
  static void NumberNextPoint(StackEvaluator& evaluator, std::int32_t next_point) {
    evaluator.NumberNextPoint(next_point);
  }
};

namespace {

// The lanes report nothing; an evaluator made only for them needs a sink.
class NoSink final : public ZeroDivisorSink {
 public:
  void ZeroDivisor(std::int32_t /*point*/) override {}
};

// The blocks computed ahead of the calling thread: half a MiB of slots per
// thread, at most 6 MiB in all, at least eight blocks per thread, never more
// than there are blocks; one thread computes each block just before putting
// it: one slot.
int SlotCount(int threads, std::size_t slot_bytes, std::int64_t blocks) {
  if (threads <= 1) return 1;
  const auto bytes = static_cast<std::int64_t>(std::max<std::size_t>(slot_bytes, 1));
  const std::int64_t by_memory = std::min(threads * ((1 << 19) / bytes), (6 << 20) / bytes);
  const std::int64_t wanted = std::max<std::int64_t>(8 * std::int64_t{threads}, by_memory);
  return static_cast<int>(std::clamp<std::int64_t>(wanted, 1, std::max<std::int64_t>(blocks, 1)));
}

// A few values inline, more on the heap: a one-job sweep on one thread
// allocates nothing for them.
template <class T, std::size_t N>
class FewValues {
 public:
  void Assign(std::size_t count, T value) {
    if (count > N) {
      heap_ = std::make_unique_for_overwrite<T[]>(count);
      data_ = heap_.get();
    } else {
      data_ = inline_.data();
    }
    std::fill_n(data_, count, value);
    size_ = count;
  }
  T* begin() const { return data_; }
  T* end() const { return data_ + size_; }
  T& operator[](std::size_t i) const { return data_[i]; }

 private:
  std::array<T, N> inline_;
  std::unique_ptr<T[]> heap_;
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

// What a job's point costs, as a multiple of a plain point of as many media.
int PointCostOf(const SweepJob& job) {
  return job.Physics != nullptr ? std::max(job.Physics->PointCost(), 1) : 1;
}

struct Layout {
  FewValues<std::int64_t, 2> FirstBlock;  // per job, and the total at the end
  // points x media x a point's cost: a sweep of derivatives is worth
  // threads at as many times fewer points as its points cost.
  std::int64_t Work = 0;
  std::int64_t Points = 0;                  // of every job
  std::int64_t BlockPoints = BLOCK_POINTS;  // at most BLOCK_POINTS

  explicit Layout(std::span<const SweepJob> jobs) {
    FirstBlock.Assign(jobs.size() + 1, 0);
    for (const SweepJob& job : jobs) {
      const std::int64_t points = std::max<std::int64_t>(job.Points, 0);
      const int media = job.Physics != nullptr     ? job.Physics->MediaCount()
                        : job.Continues != nullptr ? job.Continues->MediaCount()
                                                   : CheckedStack(*job.NewStack).MediaCount;
      Work += points * media * PointCostOf(job);
      Points += points;
    }
    Cut(jobs, BLOCK_POINTS);
  }

  // Blocks of `points` points (a job's last one the rest).
  void Cut(std::span<const SweepJob> jobs, std::int64_t points) {
    BlockPoints = points;
    std::int64_t blocks = 0;
    for (std::size_t n = 0; n < jobs.size(); ++n) {
      FirstBlock[n] = blocks;
      blocks += (std::max<std::int64_t>(jobs[n].Points, 0) + points - 1) / points;
    }
    FirstBlock[jobs.size()] = blocks;
  }
  std::int64_t Blocks() const { return *(FirstBlock.end() - 1); }

  SweepBlock Locate(std::span<const SweepJob> jobs, std::int64_t block) const {
    auto* const after = std::upper_bound(FirstBlock.begin(), FirstBlock.end() - 1, block);
    const auto job = static_cast<std::size_t>(after - FirstBlock.begin() - 1);
    const std::int64_t first = (block - FirstBlock[job]) * BlockPoints;
    const auto size = static_cast<std::size_t>(std::min(BlockPoints, jobs[job].Points - first));
    return {job, first, size};
  }
};

int PlannedThreads(const Layout& layout, const SweepSettings& settings) {
  if (settings.Threads > 0) return PlanThreads(layout.Work, layout.Blocks(), settings.Threads);
  // The processors are read only for a sweep worth threads, and only once.
  const int worth = PlanThreads(layout.Work, layout.Blocks(), std::numeric_limits<int>::max());
  return worth <= 1 ? 1 : std::min(worth, UsableProcessorCountOnce());
}

// The loose sweep's claims have a cache line to themselves: the padding
// around them is wanted.
class Engine {  // NOLINT(clang-analyzer-optin.performance.Padding)
 public:
  Engine(std::span<const SweepJob> jobs, SweepOutput& output, const SweepSettings& settings)
      : jobs_(jobs), output_(output), settings_(settings), layout_(jobs) {}

  // Where memory is short (a limit on the process's memory), with half as
  // many slots, and so on: fewer slots only let the threads compute less far
  // ahead. Until the output has started nothing has happened that a second
  // try would repeat; memory that runs out after it, or not one slot's, is
  // fatal error 203.
  void Run() {
    if (Loose()) {
      try {
        return RunLoose();
      } catch (const std::bad_alloc&) {
        Fail(ERROR_HEAP_OVERFLOW, SWEEP_MEMORY_PLACE);
      }
    }
    const int threads = PlannedThreads(layout_, settings_);
    bool started = false;
    for (int slots = SlotCount(threads, output_.SlotBytes(), layout_.Blocks()); slots >= 1;
         slots /= 2) {
      try {
        output_.MakeSlots(slots + 1);
        clean_.Assign(static_cast<std::size_t>(slots) + 1, 0);
        if (output_.ExtrasPerPoint() != 0)
          claims_ =
              std::make_unique<std::atomic<bool>[]>(static_cast<std::size_t>(layout_.Blocks()));
        RunInOrderBlocks(
            layout_.Blocks(), threads, slots,
            [this](std::int64_t block, int slot) { Compute(block, slot); },
            [this](std::int64_t block, int slot) { Consume(block, slot); },
            [this, &started] {
              started = true;
              output_.Started();
            });
        FinishJob();
        return;
      } catch (const std::bad_alloc&) {
        if (started) break;
      }
    }
    Fail(ERROR_HEAP_OVERFLOW, SWEEP_MEMORY_PLACE);
  }

 private:
  // Physics jobs alone, into an output that takes blocks in place.
  bool Loose() const {
    return output_.InPlace() && layout_.Blocks() > 0 &&
           std::all_of(jobs_.begin(), jobs_.end(),
                       [](const SweepJob& job) { return job.Physics != nullptr; });
  }

  // Blocks claimed from one counter by whichever thread comes first (the
  // calling one too), each put in place by its thread; the calling thread
  // checks the output between its blocks (AfterBlock); the blocks whose
  // angles failed are put afterwards, in order.
  void RunLoose() {
    LoosePlan plan = PlanLooseBlocks(
        layout_.Points, layout_.Work,
        settings_.Threads > 0 ? settings_.Threads : std::numeric_limits<int>::max());
    // The processors are read only for a sweep worth threads; the blocks'
    // size is then planned for the threads there are.
    if (settings_.Threads <= 0 && plan.Threads > 1)
      plan =
          PlanLooseBlocks(layout_.Points, layout_.Work, LooseThreadsOn(UsableProcessorCountOnce()));
    const int threads = plan.Threads;
    if (threads > 1) layout_.Cut(jobs_, plan.BlockPoints);
    output_.Started();
    // The calling thread's first block is claimed before the loan, while
    // the line is its own: it starts on it at once, not after the claims
    // of the threads lent.
    const std::int64_t first = next_.fetch_add(1, std::memory_order_relaxed);
    {
      WorkerLoan loan(
          threads - 1, [](void* engine) { static_cast<Engine*>(engine)->ComputeLoose(false); },
          this, plan.WakeAll ? WorkerLoan::Wake::All : WorkerLoan::Wake::One,
          /*watch=*/true);
      try {
        ComputeLoose(true, first);
      } catch (...) {
        stop_.store(true, std::memory_order_relaxed);
        throw;  // the loan's destructor waits for its threads
      }
    }
    if (failure_) std::rethrow_exception(failure_);
    std::sort(failed_.begin(), failed_.end());
    for (const std::int64_t block : failed_) {
      ReplayPhysics(layout_.Locate(jobs_, block));
      output_.AfterBlock();
    }
  }

  // first: a block already claimed for this thread, or -1.
  void ComputeLoose(bool calling, std::int64_t first = -1) {
    for (;;) {
      if (stop_.load(std::memory_order_relaxed)) return;
      const std::int64_t block =
          first >= 0 ? std::exchange(first, -1) : next_.fetch_add(1, std::memory_order_relaxed);
      if (block >= layout_.Blocks()) return;
      if (calling) {
        ComputeInPlace(block);
        output_.AfterBlock();
        continue;
      }
      try {
        ComputeInPlace(block);
      } catch (...) {
        const std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        stop_.store(true, std::memory_order_relaxed);
      }
    }
  }

  void ComputeInPlace(std::int64_t block) {
    const SweepBlock where = layout_.Locate(jobs_, block);
    const SweepJob& job = jobs_[where.Job];
    std::array<Real, BLOCK_POINTS> angles;
    std::array<Amplitudes, BLOCK_POINTS> values;
    try {
      job.Angles->Fill(where.First, {angles.data(), where.Size});
    } catch (const RunTimeError&) {
      const std::lock_guard lock(mutex_);
      failed_.push_back(block);
      return;
    }
    const std::size_t per_point = output_.ExtrasPerPoint();
    if (per_point == 0 && job.Physics->StoresPlanar()) {
      const PlanarValues planar = output_.PlanarInPlace(where);
      if (planar.R != nullptr) {
        output_.PutPlanar(where, job.Physics->EvaluatePlanar({angles.data(), where.Size}, planar));
        return;
      }
    }
    std::span<Real> extras = output_.ExtrasInPlace(where);
    if (extras.empty() && per_point != 0) {
      // The thread's own memory for them, kept for its next block.
      thread_local std::vector<Real> scratch;
      scratch.resize(where.Size * per_point);
      extras = scratch;
    }
    const std::span<Amplitudes> block_values(values.data(), where.Size);
    job.Physics->EvaluateBlock({angles.data(), where.Size}, block_values, extras);
    output_.PutInPlace(where, block_values, extras);
  }

  // Any thread: the block in lanes, kept in its slot when clean.
  void Compute(std::int64_t block, int slot) {
    const SweepBlock where = layout_.Locate(jobs_, block);
    const SweepJob& job = jobs_[where.Job];
    char& clean = clean_[static_cast<std::size_t>(slot)];
    clean = 0;
    std::array<Real, BLOCK_POINTS> angles;
    // t and T are 0 where they are not wanted; the lanes leave them.
    std::array<Amplitudes, BLOCK_POINTS> values;
    if (job.Physics == nullptr && job.Wanted == Quantities::Reflection &&
        (job.Continues == nullptr || job.Continues->Wanted() == Quantities::Reflection))
      for (std::size_t i = 0; i < where.Size; ++i) values[i].t = {0, 0}, values[i].T = 0;
    try {
      job.Angles->Fill(where.First, {angles.data(), where.Size});
    } catch (const RunTimeError&) {
      return;  // the replay meets the failure in order
    }
    const std::span<const Real> block_angles(angles.data(), where.Size);
    const std::span<Amplitudes> block_values(values.data(), where.Size);
    std::array<TransmissionSums, BLOCK_POINTS> sums;
    const std::span<TransmissionSums> block_sums(sums.data(), job.KeepSums ? where.Size : 0);
    bool ok = false;
    if (job.Physics != nullptr) {
      const std::span<Real> in_place = output_.ExtrasInPlace(where);
      if (in_place.empty())
        job.Physics->EvaluateBlock(block_angles, block_values, output_.ExtrasSlot(slot, where));
      else
        EvaluateInPlace(block, *job.Physics, block_angles, block_values, in_place);
      ok = true;
    } else if (job.Continues != nullptr) {
      ok = job.Continues->EvaluateClean(block_angles, block_values, block_sums);
    } else {
      NoSink none;
      const StackEvaluator lanes(*job.NewStack, none, job.Pol, job.Wanted);
      ok = lanes.EvaluateClean(block_angles, block_values, block_sums);
    }
    if (ok && output_.Keep(slot, where, block_angles, block_values) &&
        (!job.KeepSums || output_.KeepSums(slot, where, block_sums)))
      clean = 1;
  }

  // A block's extras straight into the output's memory, by the first thread
  // that claims the block. A block may be computed twice (in_order_blocks.hpp:
  // the calling thread takes over a late one); the second computation gives
  // its values alone, and the sweep returns only once the late thread is done.
  void EvaluateInPlace(std::int64_t block, const AngleEvaluator& physics,
                       std::span<const Real> angles, std::span<Amplitudes> values,
                       std::span<Real> extras) {
    if (!claims_[static_cast<std::size_t>(block)].exchange(true, std::memory_order_relaxed))
      return physics.EvaluateBlock(angles, values, extras);
    std::vector<Real> elsewhere(extras.size());
    physics.EvaluateBlock(angles, values, elsewhere);
  }

  // The calling thread, in order.
  void Consume(std::int64_t block, int slot) {
    const SweepBlock where = layout_.Locate(jobs_, block);
    if (!started_ || where.Job != job_) StartJob(where.Job);
    if (clean_[static_cast<std::size_t>(slot)] != 0) {
      output_.PutBlock(slot, where);
      previous_clean_ = true;
    } else {
      Replay(where);
      previous_clean_ = false;
    }
    output_.AfterBlock();
  }

  void StartJob(std::size_t job) {
    FinishJob();
    job_ = job;
    started_ = true;
    const SweepJob& j = jobs_[job];
    previous_clean_ = false;
    if (j.Physics != nullptr) return;  // no state
    if (j.Continues != nullptr) {
      evaluator_ = j.Continues;
    } else {
      evaluator_ =
          &own_.emplace(*j.NewStack, j.Sink != nullptr ? *j.Sink : unreported_, j.Pol, j.Wanted);
    }
    first_point_ = evaluator_->NextPoint();
  }

  // A continued evaluator is left as the loop of At would leave it.
  void FinishJob() {
    started_ = false;
    if (evaluator_ == nullptr) return;
    const SweepJob& job = jobs_[job_];
    if (job.Continues != nullptr && previous_clean_ && job.Points > 0)
      SweepReplay::ResumeAfter(*evaluator_, job.Angles->Angle(job.Points - 1),
                               PointNumber(job.Points));
    evaluator_ = nullptr;
  }

  std::int32_t PointNumber(std::int64_t i) const {
    return static_cast<std::int32_t>(first_point_ + i);
  }

  // The block one point at a time, from the state the point before it left.
  void Replay(const SweepBlock& where) {
    const SweepJob& job = jobs_[where.Job];
    if (job.Physics != nullptr) return ReplayPhysics(where);
    if (previous_clean_)
      SweepReplay::ResumeAfter(*evaluator_, job.Angles->Angle(where.First - 1),
                               PointNumber(where.First));
    const std::int64_t end = where.First + static_cast<std::int64_t>(where.Size);
    for (std::int64_t i = where.First; i < end; ++i) {
      Real angle = 0;
      std::optional<Amplitudes> values;
      try {
        angle = job.Angles->Angle(i);
        values = evaluator_->At(angle);
      } catch (const RunTimeError& error) {
        output_.PutFailure(where, i, error);
        if (settings_.Failures == OnFailure::Stop) throw;
        SweepReplay::NumberNextPoint(*evaluator_, PointNumber(i + 1));
        continue;
      }
      output_.PutPoint(where, i, angle, *values);
    }
  }

  // A physics block the output could not keep, or whose angles failed: its
  // values depend on the angles alone.
  void ReplayPhysics(const SweepBlock& where) {
    const SweepJob& job = jobs_[where.Job];
    const std::int64_t end = where.First + static_cast<std::int64_t>(where.Size);
    for (std::int64_t i = where.First; i < end; ++i) {
      Real angle = 0;
      try {
        angle = job.Angles->Angle(i);
      } catch (const RunTimeError& error) {
        output_.PutFailure(where, i, error);
        if (settings_.Failures == OnFailure::Stop) throw;
        continue;
      }
      Amplitudes values;
      std::vector<Real> extras(output_.ExtrasPerPoint());
      job.Physics->EvaluateBlock({&angle, 1}, {&values, 1}, extras);
      output_.PutPoint(where, i, angle, values);
      if (!extras.empty()) output_.PutExtras(where, i, extras);
    }
  }

  std::span<const SweepJob> jobs_;
  SweepOutput& output_;
  const SweepSettings& settings_;
  Layout layout_;
  // The loose blocks: the stop, which every thread reads between its
  // blocks; the claims, which every thread changes, on a line of their own
  // (a claim would otherwise take the stop's and the layout's line from
  // the others each time); the failures.
  std::atomic<bool> stop_{false};
  alignas(64) std::atomic<std::int64_t> next_{0};
  alignas(64) std::mutex mutex_;
  std::vector<std::int64_t> failed_;  // blocks whose angles failed
  std::exception_ptr failure_;        // a pool thread's
  FewValues<char, 2> clean_;          // per slot: the block in it was kept
  // Per block, with extras: a thread writes them in place.
  std::unique_ptr<std::atomic<bool>[]> claims_;
  // The calling thread's sweep of job_.
  std::size_t job_ = 0;
  bool started_ = false;
  StackEvaluator* evaluator_ = nullptr;
  // Where a new sweep's zero divisors go when its job names no sink.
  struct Unreported final : ZeroDivisorSink {
    void ZeroDivisor(std::int32_t /*point*/) override {}
  } unreported_;
  std::optional<StackEvaluator> own_;  // after the sink it may hold
  std::int64_t first_point_ = 0;
  bool previous_clean_ = false;
};

}  // namespace

int SweepThreads(std::span<const SweepJob> jobs, const SweepSettings& settings) {
  return PlannedThreads(Layout(jobs), settings);
}

void RunSweep(std::span<const SweepJob> jobs, SweepOutput& output, const SweepSettings& settings) {
  Engine(jobs, output, settings).Run();
}

struct SweepValues::Slot {
  std::array<Amplitudes, BLOCK_POINTS> Values;
  std::array<TransmissionSums, BLOCK_POINTS> Sums;
  bool HasSums;
};

namespace {

// The slots' memory of the calling thread's last sweep, kept for its next:
// megabytes allocated, touched page by page and handed back to the system at
// every call cost more than a short sweep's arithmetic. One array of each
// kind is kept a thread, without a lock to wait for (a child of fork() goes
// on whatever its parent's other threads held).
template <class T>
class KeptArray {
 public:
  static std::unique_ptr<T[]> Take(std::size_t count) {
    Kept& kept = kept_;
    if (kept.Array && kept.Count >= count) return std::move(kept.Array);
    return std::make_unique_for_overwrite<T[]>(count);
  }
  // Keeps the larger of the two.
  static void Give(std::unique_ptr<T[]> array, std::size_t count) {
    if (!array) return;
    Kept& kept = kept_;
    if (!kept.Array || kept.Count < count) kept.Array = std::move(array), kept.Count = count;
  }

 private:
  struct Kept {
    std::unique_ptr<T[]> Array;
    std::size_t Count = 0;
  };
  static inline thread_local Kept kept_;
};

}  // namespace

SweepValues::SweepValues() = default;
SweepValues::~SweepValues() {
  KeptArray<Slot>::Give(std::move(slots_), slot_count_);
  KeptArray<Real>::Give(std::move(extras_), extras_count_);
}

std::size_t SweepValues::SlotBytes() const {
  return sizeof(Slot) + (extras_in_place_ ? 0 : BLOCK_POINTS * extras_per_point_ * sizeof(Real));
}

void SweepValues::MakeSlots(int count) {
  // A second call (fewer slots, memory being short) frees the first's first.
  KeptArray<Slot>::Give(std::move(slots_), slot_count_);
  KeptArray<Real>::Give(std::move(extras_), extras_count_);
  slot_count_ = static_cast<std::size_t>(count);
  slots_ = KeptArray<Slot>::Take(slot_count_);
  extras_count_ = extras_in_place_ ? 0 : slot_count_ * BLOCK_POINTS * extras_per_point_;
  if (extras_count_ != 0) extras_ = KeptArray<Real>::Take(extras_count_);
}

std::span<Real> SweepValues::ExtrasSlot(int slot, const SweepBlock& block) {
  if (extras_per_point_ == 0 || extras_in_place_) return {};
  return {extras_.get() + static_cast<std::size_t>(slot) * BLOCK_POINTS * extras_per_point_,
          block.Size * extras_per_point_};
}

std::span<Real> SweepValues::ExtrasInPlace(const SweepBlock& block) {
  if (extras_per_point_ == 0 || !extras_in_place_) return {};
  Real* const job = ExtrasOf(block.Job);
  if (job == nullptr) return {};
  return {job + static_cast<std::size_t>(block.First) * extras_per_point_,
          block.Size * extras_per_point_};
}

void SweepValues::PutExtras(const SweepBlock& block, std::int64_t i, std::span<const Real> extras) {
  StoreExtras(block.Job, i, extras);
}

bool SweepValues::Keep(int slot, const SweepBlock& block, std::span<const Real> /*angles*/,
                       std::span<const Amplitudes> values) {
  Slot& kept = slots_[static_cast<std::size_t>(slot)];
  std::copy_n(values.begin(), block.Size, kept.Values.begin());
  kept.HasSums = false;
  return true;
}

bool SweepValues::KeepSums(int slot, const SweepBlock& block,
                           std::span<const TransmissionSums> sums) {
  Slot& kept = slots_[static_cast<std::size_t>(slot)];
  std::copy_n(sums.begin(), block.Size, kept.Sums.begin());
  kept.HasSums = true;
  return true;
}

void SweepValues::PutBlock(int slot, const SweepBlock& block) {
  const Slot& kept = slots_[static_cast<std::size_t>(slot)];
  StoreBlock(block.Job, block.First, {kept.Values.data(), block.Size});
  if (kept.HasSums) StoreSums(block.Job, block.First, {kept.Sums.data(), block.Size});
  if (extras_per_point_ != 0 && !extras_in_place_)
    StoreExtras(block.Job, block.First, ExtrasSlot(slot, block));
}

void SweepValues::PutPoint(const SweepBlock& block, std::int64_t i, Real /*angle*/,
                           const Amplitudes& values) {
  Store(block.Job, i, values);
}

}  // namespace tmstack
