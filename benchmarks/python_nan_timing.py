#!/usr/bin/env python3
"""errors=\"nan\" where every point fails (the program's evaluation), on
every processor and on one:
the time of R, and of T on first use. Not part of the bench preset:
  PYTHONPATH=build/default/python python3 benchmarks/python_nan_timing.py"""
import time

import numpy as np

import tmstack

for n in (8000, 32000):
    kw = dict(index=[1.5, 1e200 + 1e200j, 1.0], thickness=[0.05], wavelength=0.63,
              angles=np.linspace(0, 89, n), errors='nan', program=True)
    for threads in (None, 1):
        t = time.perf_counter(); res = tmstack.reflect(threads=threads, **kw); R = res.R
        print(n, threads, "R", round(time.perf_counter() - t, 3), "s", end="  ")
        t = time.perf_counter(); T = res.T
        print("T", round(time.perf_counter() - t, 3), "s")
