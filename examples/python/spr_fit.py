#!/usr/bin/env python3
"""Fits a gold film's thickness and complex index to a surface plasmon
resonance curve with tmstack.fit, and reads the dip with tmstack.resonance.

A Kretschmann set-up: a BK7-like prism (n = 1.515), a gold film, water
(n = 1.333), p-polarised light of 632.8 nm swept from 60 to 86 degrees. The
"measured" curve is tmstack's own R for a film of 47 nm and index
0.18 + 3.0i, with Gaussian noise of 0.005 added (a fixed seed). The fit
starts from 40 nm and 0.3 + 3.3i and finds thickness, n and k with the exact
Jacobian (reflect's gradient=True); the uncertainties are the square roots
of the covariance's diagonal, s^2 (J^T J)^-1. The same fit with scipy's
finite differences (jac="2-point") gives the count of model calls to compare
and the same parameters. tmstack.resonance reads the dip of the data and of
the fitted curve. The plot (data, fit, the starting guess and the dips) goes
to the path given as the first argument, else to spr_fit.png beside this
script: the picture the README shows, which Debian 12's matplotlib redraws
byte for byte.

    python3 examples/python/spr_fit.py [PNG]
"""

from __future__ import annotations

import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # files only, no display needed
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import tmstack  # noqa: E402
from tmstack import Data, Parameter, Stack  # noqa: E402

WAVELENGTH = 0.6328          # um
PRISM, WATER = 1.515, 1.333
TRUE = {"d": 0.047, "n": 0.18, "k": 3.0}   # thickness (um), n, k of the film
START = [Parameter("d", 0.040, (0.001, 0.2)), Parameter("n", 0.30, (0, 5)),
         Parameter("k", 3.3, (0, 10))]
NOISE = 0.005
ANGLES = np.arange(60, 86, 0.05)
PNG = Path(__file__).with_name("spr_fit.png")


def film(p):
    """The stack for parameter values p: prism, gold film, water."""
    return Stack(index=[PRISM, complex(p["n"], p["k"]), WATER], thickness=[p["d"]])


def reflectance(p, angles=ANGLES):
    stack = film(p)
    return tmstack.reflect(index=stack.index, thickness=stack.thickness,
                           wavelength=WAVELENGTH, angles=angles, pol="p").R


def main(png: str | Path = PNG) -> dict:
    rng = np.random.default_rng(2024)
    measured = reflectance(TRUE) + rng.normal(0, NOISE, ANGLES.size)
    data = Data(wavelength=WAVELENGTH, angles=ANGLES, R=measured, pol="p")

    fit = tmstack.fit(film, START, data)
    differences = tmstack.fit(film, START, data, jac="2-point")

    print(f"SPR fit: {ANGLES.size} angles, noise {NOISE}; model calls: {fit.model_calls} with "
          f"the exact Jacobian ({fit.gradient_calls} of them with gradient=True), "
          f"{differences.model_calls} with scipy's 2-point differences")
    print(f"{'':12}{'fit':>10}{'+/-':>10}{'true':>10}{'(fit-true)/sigma':>18}")
    for key, label, scale in (("d", "thickness nm", 1000), ("n", "n", 1), ("k", "k", 1)):
        value, error, true = fit.values[key], fit.errors[key], TRUE[key]
        print(f"{label:12}{value * scale:10.4f}{error * scale:10.4f}{true * scale:10.4f}"
              f"{(value - true) / error:18.2f}")
    apart = {key: abs(differences.values[key] - fit.values[key]) / fit.errors[key]
             for key in TRUE}
    print("2-point fit - exact fit, in sigmas: "
          + ", ".join(f"{key} {value:.2g}" for key, value in apart.items()))
    print(f"residual rms {np.sqrt(fit.chi2 / fit.dof):.5f} (noise {NOISE})")

    fine = np.arange(60, 86, 0.01)
    curve = reflectance(fit.values, fine)
    dip_data = tmstack.resonance(ANGLES, measured)
    dip_fit = tmstack.resonance(fine, curve)
    print(f"resonance: data {dip_data.angle:.3f} deg (R {dip_data.minimum:.4f}), fit "
          f"{dip_fit.angle:.3f} deg (R {dip_fit.minimum:.4f}, fwhm {dip_fit.fwhm:.2f} deg)")

    fig, ax = plt.subplots(figsize=(7, 4.2), dpi=100)
    ax.plot(ANGLES, measured, ".", ms=3, color="0.45", label="measured (simulated, noise 0.005)")
    ax.plot(fine, reflectance({p.name: p.value for p in START}, fine), ":", color="tab:orange",
            label="starting guess")
    ax.plot(fine, curve, "-", color="tab:blue",
            label=f"fit: d = {fit.values['d'] * 1000:.2f} nm, "
                  f"N = {fit.values['n']:.3f} + {fit.values['k']:.3f}i")
    ax.axvline(dip_fit.angle, color="tab:blue", lw=0.8, ls="--",
               label=f"resonance of the fit, {dip_fit.angle:.2f} deg")
    ax.set_xlabel("angle of incidence in the prism (degrees)")
    ax.set_ylabel("R (p)")
    ax.set_title("Gold film under water, 632.8 nm: tmstack.fit + tmstack.resonance")
    ax.legend(loc="center left", fontsize=8)
    ax.grid(alpha=0.3)
    fig.tight_layout()
    fig.savefig(png)
    try:  # the path from the working folder, when the plot lies beneath it
        png = Path(png).resolve().relative_to(Path.cwd())
    except ValueError:
        pass
    print(f"plot: {png}")
    return {"fit": fit, "differences": differences, "dip_data": dip_data, "dip_fit": dip_fit}


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else PNG)
