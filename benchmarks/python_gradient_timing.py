#!/usr/bin/env python3
"""reflect with gradient=True against the plain call, on every processor,
medians of several runs: a 3-media SPR curve at 400 angles (a fit's inner
call) and 10 media at 32767 angles, p-polarised; the call alone, and with
what a fit reads of it (R's derivatives with respect to the thicknesses, n
and k, formed at their first use).
Not part of the bench preset:
  PYTHONPATH=build/default/python python3 benchmarks/python_gradient_timing.py"""
import os

import numpy as np

import tmstack
from timing import median_alive

RUNS = 41

CASES = {
    "SPR, 400 angles x 3 media": dict(index=[1.515, 0.197 + 3.09j, 1.332], thickness=[0.048],
                                      wavelength=0.633, angles=np.linspace(60, 80, 400)),
    "32767 angles x 10 media": dict(
        index=[1.0, 1.38, 2.1, 1.46, 2.1 + 0.01j, 1.46, 2.1, 1.38, 1.52, 1.0],
        thickness=[0.1, 0.2, 0.1, 0.05, 0.3, 0.1, 0.12, 0.2], wavelength=0.55,
        angles=np.linspace(0, 89.9, 32767)),
}

print(f"{os.cpu_count()} processors, load average {os.getloadavg()[0]:.1f}")


def read(res):
    """What a fit reads of a call with the derivatives: R and its
    derivatives with respect to the thicknesses, n and k."""
    grad = res.grad.R
    return res.R, grad.thickness, grad.n, grad.k


for name, case in CASES.items():
    plain = median_alive(lambda: tmstack.reflect(**case).R, RUNS)
    gradient = median_alive(lambda: tmstack.reflect(**case, gradient=True), RUNS)
    used = median_alive(lambda: read(tmstack.reflect(**case, gradient=True)), RUNS)
    print(f"{name}: gradient=True {gradient * 1e3:.3f} ms (and R's derivatives read "
          f"{used * 1e3:.3f} ms), plain {plain * 1e3:.3f} ms, ratio {gradient / plain:.2f} "
          f"({used / plain:.2f})")
