#!/usr/bin/env python3
"""Times the fixed cost of one tmstack.reflect call, where the arithmetic is
a small part: one angle through 3 media (the SPR example's stack), as a fit
or an optimiser calls it thousands of times; and, for comparison, 100 angles,
the program's evaluation, and the core's own entry without the package's
argument handling.

Each figure is the median of REPEATS timeit runs of NUMBER calls each, in
microseconds a call, with the process pinned to one processor (the least
busy of those it may use over half a second, from /proc/stat; a process that
moves between processors measures up to several times slower on a loaded
machine). Then, with the process's processors again, for a long sweep with threads=1 and threads=2, the
process's processor time over the wall time: how many processors the call
kept busy (at most the count asked for).
Usage: python_call_overhead.py [REPEATS [NUMBER]]   (PYTHONPATH must hold the package)
"""

from __future__ import annotations

import os
import statistics
import sys
import time
import timeit

import numpy as np

import tmstack
from tmstack import _core

STACK = dict(index=[1.5, 0.2 + 3.4j, 1.0], thickness=[0.05], wavelength=0.63)


def median_us(call, repeats, number):
    times = timeit.repeat(call, repeat=repeats, number=number)
    return statistics.median(times) / number * 1e6


def least_busy(processors):
    """The processor of `processors` least busy over half a second."""
    def idle_and_total():
        counts = {}
        with open("/proc/stat") as stat:
            for line in stat:
                name, *fields = line.split()
                if name.startswith("cpu") and name[3:].isdigit():
                    ticks = [int(f) for f in fields]
                    counts[int(name[3:])] = (ticks[3] + ticks[4], sum(ticks))
        return counts
    before = idle_and_total()
    time.sleep(0.5)
    after = idle_and_total()
    def busy(cpu):
        idle = after[cpu][0] - before[cpu][0]
        return 1 - idle / max(1, after[cpu][1] - before[cpu][1])
    return min(processors, key=busy)


def busy_processors(call, repeats=5):
    """The median over repeats of processor time / wall time of one call."""
    ratios = []
    for _ in range(repeats):
        wall, cpu = time.perf_counter(), time.process_time()
        call()
        ratios.append((time.process_time() - cpu) / (time.perf_counter() - wall))
    return statistics.median(ratios)


def main(repeats: int, number: int) -> None:
    one = np.array([45.0])
    hundred = np.arange(40, 50, 0.1)
    table = np.array([[1.5, 0.2 + 3.4j, 1.0]])
    d = np.array([0.0, 0.05, 0.0])
    lam = np.array([0.63])
    cases = [
        ("reflect, one angle (a float), p", lambda: tmstack.reflect(angles=45.0, **STACK)),
        ("reflect, one angle (an array), p", lambda: tmstack.reflect(angles=one, **STACK)),
        ("reflect, one angle, s", lambda: tmstack.reflect(angles=45.0, pol="s", **STACK)),
        ("reflect, one angle, threads=1",
         lambda: tmstack.reflect(angles=45.0, threads=1, **STACK)),
        ("reflect, 100 angles, p", lambda: tmstack.reflect(angles=hundred, **STACK)),
        ("reflect, one angle, program=True, R",
         lambda: tmstack.reflect(angles=45.0, program=True, **STACK).R),
        ("_core.physics, one angle (no argument handling)",
         lambda: _core.physics(table, d, lam, one, False, 0, False, None, [])),
    ]
    width = max(len(name) for name, _ in cases)
    processors = os.sched_getaffinity(0)
    pinned = least_busy(processors)
    print(f"pinned to processor {pinned}")
    os.sched_setaffinity(0, {pinned})
    median_us(cases[0][1], 5, number)  # the processor up to speed, the caches warm
    for name, call in cases:
        print(f"{name:<{width}}  {median_us(call, repeats, number):8.2f} us")
    os.sched_setaffinity(0, processors)

    long_sweep = np.linspace(0, 89, 2_000_000)
    for threads in (1, 2):
        busy = busy_processors(
            lambda: tmstack.reflect(angles=long_sweep, threads=threads, **STACK))
        print(f"{'2e6 angles, threads=' + str(threads) + ': processors busy':<{width}}  "
              f"{busy:8.2f}")


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 51,
         int(sys.argv[2]) if len(sys.argv) > 2 else 2000)
