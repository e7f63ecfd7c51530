#!/usr/bin/env python3
"""Fits an oxide film's thickness and Cauchy dispersion to spectroscopic
ellipsometry, psi and Delta at three angles, with tmstack.fit.

An SiO2-like film on silicon in air: the film's index is Cauchy's n = a +
b / lambda^2 (a = 1.46, b = 0.0035 um^2, k = 0), 200 nm thick; the
substrate is a table of silicon's n and k (rounded values, interpolated
linearly). The "measured" psi and Delta are tmstack.ellipsometry's at 65,
70 and 75 degrees from 400 to 800 nm, with Gaussian noise of 0.03 degrees
in psi and 0.06 in Delta (a fixed seed), given to the fit as the sigmas.
The fit starts from 180 nm, a = 1.5, b = 0 and finds thickness, a and b
with the exact Jacobian (ellipsometry's gradient=True, chained through the
Cauchy model); the standard errors are from s^2 (J^T J)^-1. The plot goes
to the path given as the first argument, else to ellipsometry_fit.png
beside this script.

    python3 examples/python/ellipsometry_fit.py [PNG]
"""

from __future__ import annotations

import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # files only, no display needed
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import tmstack  # noqa: E402
from tmstack import Data, Parameter, Stack, materials  # noqa: E402

WAVELENGTH = np.linspace(0.4, 0.8, 41)   # um
ANGLES = np.array([65.0, 70.0, 75.0])    # degrees
SILICON = materials.Table(
    [0.40, 0.45, 0.50, 0.55, 0.60, 0.65, 0.70, 0.75, 0.80],
    [5.57, 4.67, 4.30, 4.08, 3.94, 3.84, 3.78, 3.73, 3.69],
    [0.387, 0.14, 0.073, 0.041, 0.025, 0.016, 0.012, 0.009, 0.006], name="silicon")
TRUE = {"d": 0.200, "a": 1.46, "b": 0.0035}   # thickness um, Cauchy a, b um^2
START = [Parameter("d", 0.180, (0.01, 1.0)), Parameter("a", 1.5, (1.2, 2.0)),
         Parameter("b", 0.0, (-0.05, 0.05))]
SIGMA = {"psi": 0.03, "delta": 0.06}        # degrees
PNG = Path(__file__).with_name("ellipsometry_fit.png")


def oxide_on_silicon(p):
    """The stack for parameter values p: air, the Cauchy film, silicon."""
    return Stack(index=[1.0, materials.Cauchy(p["a"], p["b"]), SILICON], thickness=[p["d"]],
                 unit="um")


def psi_delta(p, wavelength=WAVELENGTH):
    stack = oxide_on_silicon(p)
    ell = tmstack.ellipsometry(index=stack.index, thickness=stack.thickness,
                               wavelength=wavelength, angles=ANGLES, unit=stack.unit)
    return ell.psi, ell.delta


def main(png: str | Path = PNG) -> tmstack.FitResult:
    rng = np.random.default_rng(1996)
    psi, delta = psi_delta(TRUE)
    psi = psi + rng.normal(0, SIGMA["psi"], psi.shape)
    delta = delta + rng.normal(0, SIGMA["delta"], delta.shape)
    data = Data(wavelength=WAVELENGTH, angles=ANGLES, psi=psi, delta=delta, sigma=SIGMA)

    fit = tmstack.fit(oxide_on_silicon, START, data)

    print(f"Ellipsometry fit: SiO2-like Cauchy film on silicon, {WAVELENGTH.size} wavelengths x "
          f"{ANGLES.size} angles, noise {SIGMA['psi']} deg in psi and {SIGMA['delta']} in Delta; "
          f"{fit.model_calls} model calls")
    print(f"{'':12}{'fit':>10}{'+/-':>10}{'true':>10}{'(fit-true)/sigma':>18}")
    for key, label, scale, digits in (("d", "thickness nm", 1000, 3), ("a", "a", 1, 5),
                                      ("b", "b nm^2", 1e6, 1)):
        value, error, true = fit.values[key], fit.errors[key], TRUE[key]
        print(f"{label:12}{value * scale:10.{digits}f}{error * scale:10.{digits}f}"
              f"{true * scale:10.{digits}f}"
              f"{(value - true) / error:18.2f}")
    print(f"chi2 / dof {fit.chi2 / fit.dof:.3f} ({fit.dof} degrees of freedom); correlation "
          f"d-a {fit.correlation[0, 1]:.3f}, d-b {fit.correlation[0, 2]:.3f}, "
          f"a-b {fit.correlation[1, 2]:.3f}")

    fine = np.linspace(0.4, 0.8, 201)
    psi_fit, delta_fit = psi_delta(fit.values, fine)
    fig, (top, bottom) = plt.subplots(2, 1, figsize=(7, 5.6), dpi=100, sharex=True)
    for i, (angle, color) in enumerate(zip(ANGLES, ("tab:blue", "tab:orange", "tab:green"))):
        top.plot(WAVELENGTH * 1000, psi[:, i], ".", ms=4, color=color)
        top.plot(fine * 1000, psi_fit[:, i], "-", lw=1, color=color, label=f"{angle:g} deg")
        # Delta in [0, 360): this film's Delta passes 180, not 0
        bottom.plot(WAVELENGTH * 1000, np.mod(delta[:, i], 360), ".", ms=4, color=color)
        bottom.plot(fine * 1000, np.mod(delta_fit[:, i], 360), "-", lw=1, color=color)
    top.set_ylabel("psi (degrees)")
    bottom.set_ylabel("Delta (degrees)")
    bottom.set_xlabel("wavelength (nm)")
    top.set_title(f"Oxide on silicon: d = {fit.values['d'] * 1000:.2f} nm, "
                  f"n = {fit.values['a']:.4f} + {fit.values['b'] * 1e6:.0f} nm^2 / lambda^2 "
                  "(tmstack.fit)",
                  fontsize=10)
    top.legend(title="data (dots), fit (lines)", fontsize=8, title_fontsize=8)
    for ax in (top, bottom):
        ax.grid(alpha=0.3)
    fig.tight_layout()
    fig.savefig(png)
    try:  # the path from the working folder, when the plot lies beneath it
        png = Path(png).resolve().relative_to(Path.cwd())
    except ValueError:
        pass
    print(f"plot: {png}")
    return fit


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else PNG)
