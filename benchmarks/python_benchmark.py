#!/usr/bin/env python3
"""Times tmstack.reflect against a numpy characteristic-matrix model written
as a user would (tests/python/numpy_model.py), in the same run:

- the committed 32767-angle, 10-media stack (benchmarks/sweep32767/a.txt):
  with the program's evaluation (program=True) reflect's R (p), reflect's R,
  T and t (p), s's R; the physics evaluation (the default, r, t, R and T in
  one pass); and the numpy model (all of r, t, R, T: what it computes
  anyway), with the ratios to p's R;
- one call of 100 angles through 3 media (the SPR example), as a fit makes
  hundreds of them.

Medians of repeated runs (wall clock, time.perf_counter); reflect on every
usable processor, and once on one thread.
Usage: python_benchmark.py [REPEATS]   (PYTHONPATH must hold the package)
"""

from __future__ import annotations

import sys
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))
import tmstack  # noqa: E402
from numpy_model import stack_model  # noqa: E402
from timing import median_seconds  # noqa: E402


def main(repeats: int) -> None:
    p = tmstack.read_params(ROOT / "benchmarks" / "sweep32767" / "a.txt")
    angles = p.angles()
    stack = dict(index=p.index, thickness=p.thickness, wavelength=p.wavelength, program=True)

    reflect_R = median_seconds(lambda: tmstack.reflect(angles=angles, **stack).R, repeats)
    reflect_1 = median_seconds(lambda: tmstack.reflect(angles=angles, threads=1, **stack).R,
                               repeats)
    def everything(pol):
        res = tmstack.reflect(angles=angles, pol=pol, **stack)
        return res.R, res.T, res.t

    reflect_T = median_seconds(lambda: everything("p"), repeats)
    reflect_s = median_seconds(lambda: tmstack.reflect(angles=angles, pol="s", **stack).R,
                               repeats)
    physics = median_seconds(
        lambda: tmstack.reflect(angles=angles, index=p.index, thickness=p.thickness,
                                wavelength=p.wavelength).R, repeats)
    model = median_seconds(lambda: stack_model(p.index, p.thickness, p.wavelength, angles),
                           repeats)
    print(f"{len(angles)} angles x {len(p.index)} media (benchmarks/sweep32767), "
          f"median of {repeats}:")
    print(f"  tmstack.reflect, R (p)        {reflect_R * 1e3:8.2f} ms")
    print(f"  tmstack.reflect, R, T, t (p)  {reflect_T * 1e3:8.2f} ms  "
          f"({reflect_T / reflect_R:.2f} x R (p))")
    print(f"  tmstack.reflect, R (s)        {reflect_s * 1e3:8.2f} ms  "
          f"({reflect_s / reflect_R:.2f} x R (p))")
    print(f"  the same R on one thread      {reflect_1 * 1e3:8.2f} ms")
    print(f"  physics (default), R, T, t (p){physics * 1e3:8.2f} ms  "
          f"({physics / reflect_R:.2f} x R (p))")
    print(f"  numpy model (r, t, R, T)      {model * 1e3:8.2f} ms")
    print(f"  numpy model / reflect R:      {model / reflect_R:8.1f} x")

    small = dict(index=[1.5, 0.2 + 3.4j, 1.0], thickness=[0.05], wavelength=0.63,
                 angles=np.arange(40, 50, 0.1), program=True)
    call = median_seconds(lambda: tmstack.reflect(**small).R, repeats, inner=200)
    call_model = median_seconds(
        lambda: stack_model(small["index"], small["thickness"], small["wavelength"],
                            small["angles"]), repeats, inner=200)
    call_physics = median_seconds(
        lambda: tmstack.reflect(**dict(small, program=False)).R, repeats, inner=200)
    print(f"100 angles x 3 media, one call, median of {repeats} x 200:")
    print(f"  tmstack.reflect, R (p)        {call * 1e6:8.1f} us")
    print(f"  physics (default)             {call_physics * 1e6:8.1f} us")
    print(f"  numpy model                   {call_model * 1e6:8.1f} us")


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 21)
