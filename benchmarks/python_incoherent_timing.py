#!/usr/bin/env python3
"""reflect on every processor, 32767 angles, medians of several runs:
  1. an incoherent 1 mm substrate (and air behind it) under a 9-media
     coherent stack, against the coherent stack alone (the substrate its
     exit medium): R and T;
  2. absorbed of a 10-media coherent stack: its first use (one more
     evaluation, with the fractions) and the call and the first use
     together, against R and T alone; and the core's evaluation with the
     fractions against it without them, the cost of evaluating them with
     every call.
Not part of the bench preset:
  PYTHONPATH=build/default/python python3 benchmarks/python_incoherent_timing.py"""
import statistics
import time

import numpy as np

import tmstack
from timing import median_alive
from tmstack import _core

RUNS = 31


def median(run):
    return median_alive(run, RUNS)


ANGLES = np.linspace(0, 89.9, 32767)
COATING = [1.0, 1.38, 2.1, 1.46, 2.1 + 0.01j, 1.46, 2.1, 1.38]
LAYERS = [0.1, 0.2, 0.1, 0.05, 0.3, 0.1, 0.12]
SUBSTRATE = 1.52 + 1e-6j


def powers(**kwargs):
    res = tmstack.reflect(wavelength=0.55, angles=ANGLES, **kwargs)
    return res.R, res.T


coherent = median(lambda: powers(index=COATING + [SUBSTRATE], thickness=LAYERS))
incoherent = median(lambda: powers(index=COATING + [SUBSTRATE, 1.0], thickness=LAYERS + [1000.0],
                                   incoherent=[len(COATING)]))
print(f"incoherent substrate / coherent stack, R and T: {incoherent / coherent:.2f} "
      f"({incoherent * 1e3:.2f} ms / {coherent * 1e3:.2f} ms)")

ten = dict(index=COATING + [1.52, 1.0], thickness=LAYERS + [0.2])
alone = median(lambda: powers(**ten))
first_use = []


def call_and_first_use():
    res = tmstack.reflect(wavelength=0.55, angles=ANGLES, **ten)
    start = time.perf_counter()
    res.absorbed
    first_use.append(time.perf_counter() - start)
    return res


both = median(call_and_first_use)
use = statistics.median(first_use[1:])
print(f"absorbed, 10 media: first use / R and T alone {use / alone:.2f}, call and first use / "
      f"R and T alone {both / alone:.2f} ({use * 1e3:.2f}, {both * 1e3:.2f} ms / "
      f"{alone * 1e3:.2f} ms)")

table = np.array([ten["index"]], dtype=complex)
thickness = np.array([0.0] + ten["thickness"] + [0.0])
wavelength = np.array([0.55])
without = median(lambda: _core.physics(table, thickness, wavelength, ANGLES, False))
with_fractions = median(lambda: _core.physics(table, thickness, wavelength, ANGLES, False, 0,
                                              True))
print(f"the core with the fractions / without: {with_fractions / without:.2f} "
      f"({with_fractions * 1e3:.2f} ms / {without * 1e3:.2f} ms)")
