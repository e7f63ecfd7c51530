#pragma once
// How many processors this process may run on: the processors of its
// affinity mask (taskset, cgroups' cpusets, a job object's mask on Windows),
// not the machine's total, so that a run pinned to two cores starts two
// threads, not fifteen.
//
//   taskset -c 0,1 tmstack   ->  UsableProcessorCount() == 2
//
// Never fails: 1 when the system cannot say.

namespace tmstack {

int UsableProcessorCount() noexcept;

// UsableProcessorCount() as it was at this function's first call in the
// process: the sweeps' default, read once, as asking the system costs more
// than a short sweep's arithmetic. A later change of the affinity mask is
// not seen.
int UsableProcessorCountOnce() noexcept;

}  // namespace tmstack
