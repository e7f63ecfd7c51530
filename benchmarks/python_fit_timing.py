#!/usr/bin/env python3
"""Times tmstack.fit with the exact Jacobian against scipy's 2-point
differences on the examples' fits: the gold film's d, n, k (and with an
angle offset, a scale and a background: six parameters), and the oxide's
d, a, b from psi and Delta. Prints each fit's wall time (the best of
REPEATS runs of 10 fits, time.perf_counter) and its model calls.

Usage: python_fit_timing.py [REPEATS]   (PYTHONPATH must hold the package)
"""

from __future__ import annotations

import sys
import time
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "examples" / "python"))
import ellipsometry_fit as oxide  # noqa: E402
import spr_fit as gold  # noqa: E402
import tmstack  # noqa: E402
from tmstack import Data, Parameter, Stack  # noqa: E402


def gold_instrument(p):
    return Stack(index=[gold.PRISM, complex(p["n"], p["k"]), gold.WATER], thickness=[p["d"]],
                 angle_offset=p["offset"], scale=p["scale"], background=p["background"])


def cases():
    rng = np.random.default_rng(2024)
    R = gold.reflectance(gold.TRUE) + rng.normal(0, gold.NOISE, gold.ANGLES.size)
    yield "gold film d, n, k", gold.film, gold.START, Data(wavelength=gold.WAVELENGTH,
                                                           angles=gold.ANGLES, R=R)
    shifted = 0.95 * gold.reflectance(gold.TRUE, gold.ANGLES + 0.2) + 0.01
    shifted = shifted + rng.normal(0, gold.NOISE, gold.ANGLES.size)
    start = gold.START + [Parameter("offset", 0, (-2, 2)), Parameter("scale", 1, (0.5, 1.5)),
                          Parameter("background", 0, (-0.1, 0.1))]
    yield "and offset, scale, background", gold_instrument, start, Data(
        wavelength=gold.WAVELENGTH, angles=gold.ANGLES, R=shifted)
    psi, delta = oxide.psi_delta(oxide.TRUE)
    psi = psi + rng.normal(0, oxide.SIGMA["psi"], psi.shape)
    delta = delta + rng.normal(0, oxide.SIGMA["delta"], delta.shape)
    yield "oxide d, a, b (psi, Delta)", oxide.oxide_on_silicon, oxide.START, Data(
        wavelength=oxide.WAVELENGTH, angles=oxide.ANGLES, psi=psi, delta=delta,
        sigma=oxide.SIGMA)


def best_seconds(call, repeats, number=10):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        for _ in range(number):
            call()
        best = min(best, (time.perf_counter() - start) / number)
    return best


def main(repeats: int) -> None:
    print(f"{'fit':32}{'jac':>9}{'ms':>8}{'model calls':>13}{'with gradient':>15}")
    for name, model, start, data in cases():
        for jac in ("exact", "2-point"):
            seconds = best_seconds(lambda: tmstack.fit(model, start, data, jac=jac), repeats)
            result = tmstack.fit(model, start, data, jac=jac)
            print(f"{name:32}{jac:>9}{seconds * 1e3:8.2f}{result.model_calls:13}"
                  f"{result.gradient_calls:15}")


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 7)
