#!/usr/bin/env python3
"""The field of a surface plasmon: its enhancement at a gold/water interface
and its decay into the water.

A Kretschmann set-up as in spr_fit.py: a prism of n = 1.515, a 48 nm gold
film (tmstack.materials.GOLD, Rakic et al.'s Lorentz-Drude fit) and water
(tmstack.materials.WATER), p-polarised light of 632.8 nm. The resonance
angle is the minimum of R (tmstack.reflect, refined by
scipy.optimize.minimize_scalar); there tmstack.field gives |E|^2 through the
stack relative to the incident wave's. Beyond the critical angle the water
holds an evanescent wave alone, |E|^2 ~ exp(-z / delta): the penetration
depth delta (1/e of |E|^2) is read from the computed field, where the
formula gives 1 / (2 k0 Im sqrt(n_water^2 - (n_prism sin theta)^2)). The plot
(|E|^2 against depth at the resonance and off it) goes to the path given as
the first argument, else to spr_field.png beside this script.

    python3 examples/python/spr_field.py [PNG]
"""

from __future__ import annotations

import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # files only, no display needed
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from scipy.optimize import minimize_scalar  # noqa: E402

import tmstack  # noqa: E402
from tmstack import materials  # noqa: E402

WAVELENGTH = 0.6328     # um
PRISM = 1.515
GOLD = 0.048            # um
INDEX = [PRISM, materials.GOLD, materials.WATER]
ANGLES = np.arange(62, 85, 0.01)   # degrees, beyond the critical angle (61.6)
OFF = 68.0                         # degrees: off the resonance, still evanescent
DEPTHS = np.linspace(-0.3, 0.5, 1601)   # um from the prism/gold interface
PNG = Path(__file__).with_name("spr_field.png")


def stack(**arguments):
    return dict(index=INDEX, thickness=[GOLD], wavelength=WAVELENGTH, pol="p", unit="um",
                **arguments)


def reflectance(angle):
    return tmstack.reflect(**stack(angles=angle)).R


def main(png: str | Path = PNG):
    coarse = ANGLES[np.argmin(reflectance(ANGLES))]
    resonance = minimize_scalar(reflectance, bounds=(coarse - 0.05, coarse + 0.05),
                                method="bounded", options={"xatol": 1e-6}).x

    # the water side of the interface (an interface belongs to the medium
    # behind it), and depths in the water for the decay
    water = GOLD + np.array([0.0, 0.05, 0.1])
    near = tmstack.field(**stack(angles=[resonance], z=water)).E2[0]
    enhancement = near[0]
    # |E|^2 = |E|^2(interface) exp(-(z - d) / delta) in the water
    delta = (water[-1] - water[0]) / np.log(near[0] / near[-1])
    peak = tmstack.field(**stack(angles=ANGLES, z=[GOLD])).E2[:, 0]

    print(f"SPR field: prism {PRISM} / {GOLD * 1000:.0f} nm gold / water, "
          f"{WAVELENGTH * 1000:.1f} nm, p")
    print(f"resonance {resonance:.3f} degrees, |E|^2 at the gold/water interface "
          f"{enhancement:.3f} times the incident, penetration depth {delta:.4f} um")
    print(f"largest |E|^2 at the interface {peak.max():.3f} at {ANGLES[np.argmax(peak)]:.2f} "
          f"degrees; R {float(reflectance(resonance)):.4f} at the resonance")

    profiles = tmstack.field(**stack(angles=[resonance, OFF], z=DEPTHS)).E2
    fig, ax = plt.subplots(figsize=(7, 4.2), dpi=100)
    ax.axvspan(0, GOLD * 1000, color="gold", alpha=0.35, lw=0, label="gold")
    ax.plot(DEPTHS * 1000, profiles[0], "-", color="tab:blue",
            label=f"resonance, {resonance:.2f} degrees")
    ax.plot(DEPTHS * 1000, profiles[1], "--", color="tab:orange",
            label=f"off resonance, {OFF:.0f} degrees")
    ax.axvline((GOLD + delta) * 1000, color="0.5", lw=0.8, ls=":",
               label=f"1/e of |E|^2 in the water: {delta * 1000:.0f} nm")
    ax.set_xlabel("depth from the prism/gold interface (nm)")
    ax.set_ylabel("|E|^2 / |E_incident|^2 (p)")
    ax.set_title("Prism / 48 nm gold / water, 632.8 nm: tmstack.field")
    ax.text(-280, 0.93 * profiles.max(), "prism", fontsize=9)
    ax.text(GOLD * 1000 + 180, 0.93 * profiles.max(), "water", fontsize=9)
    ax.legend(loc="center right", fontsize=8)
    ax.grid(alpha=0.3)
    fig.tight_layout()
    fig.savefig(png)
    plt.close(fig)
    try:  # the path from the working folder, when the plot lies beneath it
        png = Path(png).resolve().relative_to(Path.cwd())
    except ValueError:
        pass
    print(f"plot: {png}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else PNG)
