#!/usr/bin/env python3
"""Fits a gold film's thickness and complex index to a surface plasmon
resonance curve.

A Kretschmann set-up: a BK7-like prism (n = 1.515), a gold film, water
(n = 1.333), p-polarised light of 632.8 nm swept from 60 to 80 degrees. The
"measured" curve is tmstack's own R for a film of 47 nm and index
0.18 + 3.0i, with Gaussian noise of 0.005 added (a fixed seed). The fit
starts from 40 nm and 0.3 + 3.3i and finds thickness, n and k with
scipy.optimize.least_squares; the uncertainties are the square roots of the
covariance's diagonal, s^2 (J^T J)^-1. The plot (data, fit and the starting
guess) goes to the path given as the first argument, else to spr_fit.png
beside this script: the picture the README shows, which Debian 12's
matplotlib redraws byte for byte.

    python3 examples/python/spr_fit.py [PNG]
"""

from __future__ import annotations

import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # files only, no display needed
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from scipy.optimize import least_squares  # noqa: E402

import tmstack  # noqa: E402

WAVELENGTH = 0.6328          # um
PRISM, WATER = 1.515, 1.333
TRUE = np.array([0.047, 0.18, 3.0])   # thickness (um), n, k of the film
GUESS = np.array([0.040, 0.30, 3.3])
NOISE = 0.005
ANGLES = np.arange(60, 80, 0.05)
PNG = Path(__file__).with_name("spr_fit.png")


def reflectance(x, angles=ANGLES):
    thickness, n, k = x
    return tmstack.reflect(index=[PRISM, complex(n, k), WATER], thickness=[thickness],
                           wavelength=WAVELENGTH, angles=angles, pol="p").R


def main(png: str | Path = PNG) -> None:
    rng = np.random.default_rng(2024)
    measured = reflectance(TRUE) + rng.normal(0, NOISE, ANGLES.size)

    fit = least_squares(lambda x: reflectance(x) - measured, GUESS,
                        x_scale=[0.01, 0.1, 1.0], bounds=([0.001, 0, 0], [0.2, 5, 10]))
    dof = ANGLES.size - fit.x.size
    s2 = 2 * fit.cost / dof  # residual variance; fit.cost is half the sum of squares
    covariance = s2 * np.linalg.inv(fit.jac.T @ fit.jac)
    sigma = np.sqrt(np.diag(covariance))

    print(f"SPR fit: {ANGLES.size} angles, noise {NOISE}, {fit.nfev} evaluations")
    print(f"{'':12}{'fit':>10}{'+/-':>10}{'true':>10}{'(fit-true)/sigma':>18}")
    for name, scale, unit, value, error, true in zip(
            ("thickness", "n", "k"), (1000, 1, 1), (" nm", "", ""), fit.x, sigma, TRUE):
        print(f"{name + unit:12}{value * scale:10.4f}{error * scale:10.4f}{true * scale:10.4f}"
              f"{(value - true) / error:18.2f}")
    print(f"residual rms {np.sqrt(s2):.5f} (noise {NOISE})")

    fine = np.arange(60, 80, 0.01)
    fig, ax = plt.subplots(figsize=(7, 4.2), dpi=100)
    ax.plot(ANGLES, measured, ".", ms=3, color="0.45", label="measured (simulated, noise 0.005)")
    ax.plot(fine, reflectance(GUESS, fine), ":", color="tab:orange", label="starting guess")
    ax.plot(fine, reflectance(fit.x, fine), "-", color="tab:blue",
            label=f"fit: d = {fit.x[0] * 1000:.2f} nm, N = {fit.x[1]:.3f} + {fit.x[2]:.3f}i")
    ax.set_xlabel("angle of incidence in the prism (degrees)")
    ax.set_ylabel("R (p)")
    ax.set_title("Gold film under water, 632.8 nm: tmstack.reflect + least_squares")
    ax.legend(loc="center left", fontsize=8)
    ax.grid(alpha=0.3)
    fig.tight_layout()
    fig.savefig(png)
    try:  # the path from the working folder, when the plot lies beneath it
        png = Path(png).resolve().relative_to(Path.cwd())
    except ValueError:
        pass
    print(f"plot: {png}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else PNG)
