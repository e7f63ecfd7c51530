#!/usr/bin/env python3
"""A surface plasmon resonance over a spectrum, from materials.

A Kretschmann set-up as in spr_fit.py, now with dispersion: an N-BK7 prism
(the manufacturer's Sellmeier), a 50 nm gold film (Rakic et al.'s
Lorentz-Drude fit) and water (Daimon and Masumura's formula), p-polarised
light from 500 to 900 nm and 60 to 85 degrees: R over wavelength and angle,
with the resonance angle at each wavelength: the minimum of R beyond the
critical angle (about 61.5 degrees), followed from 900 nm towards the blue
while the dip is deeper than R = 0.5; below about 570 nm gold's interband
absorption damps the plasmon away, and the broad minimum left is not one. The plot goes
to the path given as the first argument, else to spr_spectrum.png beside
this script (the README's picture).

    python3 examples/python/spr_spectrum.py [PNG]
"""

from __future__ import annotations

import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # files only, no display needed
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import tmstack  # noqa: E402
from tmstack import materials  # noqa: E402

WAVELENGTH = np.linspace(500, 900, 401)   # nm
ANGLES = np.arange(60, 85, 0.025)         # degrees, in the prism
GOLD_NM = 50
SEARCH_FROM = 63.0                        # degrees: beyond the critical angle
DEEP = 0.5
PNG = Path(__file__).with_name("spr_spectrum.png")


def main(png: str | Path = PNG):
    res = tmstack.reflect(index=[materials.BK7, materials.GOLD, materials.WATER],
                          thickness=[GOLD_NM], wavelength=WAVELENGTH, unit="nm",
                          angles=ANGLES, pol="p")
    beyond = ANGLES >= SEARCH_FROM
    dip = np.argmin(res.R[:, beyond], axis=1)
    angle, depth = ANGLES[beyond][dip], res.R[:, beyond][np.arange(WAVELENGTH.size), dip]
    shallow = np.flatnonzero(depth >= DEEP)
    resonant = slice(shallow[-1] + 1 if shallow.size else 0, None)

    print(f"SPR spectrum: N-BK7 / {GOLD_NM} nm gold / water, "
          f"{WAVELENGTH.size} wavelengths x {ANGLES.size} angles")
    print(f"{'wavelength nm':>14}{'resonance deg':>15}{'R min':>8}")
    for wl in (550, 600, 633, 700, 800, 900):
        i = int(np.argmin(np.abs(WAVELENGTH - wl)))
        print(f"{WAVELENGTH[i]:14.0f}{angle[i]:15.2f}{depth[i]:8.4f}")

    fig, ax = plt.subplots(figsize=(7, 4.2), dpi=100)
    mesh = ax.pcolormesh(ANGLES, WAVELENGTH, res.R, shading="auto", cmap="viridis",
                         vmin=0, vmax=1, rasterized=True)
    ax.plot(angle[resonant], WAVELENGTH[resonant], "-", color="white", lw=1,
            label="resonance (minimum of R)")
    fig.colorbar(mesh, ax=ax, label="R (p)")
    ax.set_xlabel("angle of incidence in the prism (degrees)")
    ax.set_ylabel("vacuum wavelength (nm)")
    ax.set_title(f"N-BK7 / {GOLD_NM} nm gold / water: tmstack.reflect with materials")
    ax.legend(loc="upper right", fontsize=8)
    fig.tight_layout()
    fig.savefig(png)
    plt.close(fig)
    try:  # the path from the working folder, when the plot lies beneath it
        png = Path(png).resolve().relative_to(Path.cwd())
    except ValueError:
        pass
    print(f"plot: {png}")
    return WAVELENGTH[resonant], angle[resonant], depth[resonant]


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else PNG)
