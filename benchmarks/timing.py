"""The Python benchmarks' timing: medians of wall-clock repetitions
(time.perf_counter), for the scripts beside this file."""

from __future__ import annotations

import math
import statistics
import time


def median_seconds(call, repeats, inner=1, min_seconds=0.0):
    """Median over the repetitions of one call's time, a repetition making
    inner calls; with min_seconds, as many as make it last that long (one
    call timed first), so that short calls are not clock noise."""
    if min_seconds > 0:
        start = time.perf_counter()
        call()
        inner = max(1, math.ceil(min_seconds / max(time.perf_counter() - start, 1e-9)))
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        for _ in range(inner):
            call()
        times.append((time.perf_counter() - start) / inner)
    return statistics.median(times)


def median_alive(run, runs):
    """As a loop of res = run() does it: each result lives until the next
    call has returned (which of the allocator's pages the next results get
    depends on it); after one call to warm the pool's threads and the
    allocator."""
    kept = [run()]
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        kept.append(run())
        times.append(time.perf_counter() - start)
        del kept[0]
    return statistics.median(times)
