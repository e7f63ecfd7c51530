#!/usr/bin/env python3
"""Times tmstack.materials: material.index at 100,000 wavelengths for each
built-in material and each model (target: under 10 ms each), and reflect with
materials against reflect with the index arrays they give.

Medians of repeated runs (wall clock, time.perf_counter), wavelengths spread
over 0.4 to 1.1 um (inside every built-in's range).
Usage: python_materials_benchmark.py [REPEATS]   (PYTHONPATH must hold the package)
"""

from __future__ import annotations

import sys
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[1]
import tmstack  # noqa: E402
from tmstack import materials as m  # noqa: E402
from timing import median_seconds  # noqa: E402

COUNT = 100_000
TARGET_MS = 10.0


def main(repeats: int) -> None:
    lam = np.linspace(0.4, 1.1, COUNT)
    table_lam = np.linspace(0.3, 1.2, 500)
    cases = {
        "FUSED_SILICA (Sellmeier, 3 terms)": m.FUSED_SILICA,
        "BK7 (Sellmeier, 3 terms)": m.BK7,
        "WATER (Sellmeier, 4 terms)": m.WATER,
        "GOLD (Drude-Lorentz, 5 oscillators)": m.GOLD,
        "SILVER (Drude-Lorentz, 5 oscillators)": m.SILVER,
        "Constant": m.Constant(1.5 + 0.01j),
        "Cauchy": m.Cauchy(1.45, 0.0036, 4e-5),
        "Drude": m.Drude(plasma_ev=9.0, damping_ev=0.07),
        "Lorentz, 2 oscillators": m.Lorentz(((0.7, 3.1, 0.4), (1.9, 6.5, 1.2))),
        "TaucLorentz": m.TaucLorentz(a_ev=120, e0_ev=3.8, c_ev=2.1, eg_ev=1.6),
        "Table, 500 rows (read_yaml's tables)":
            m.Table(table_lam, 1.5 + 0.1 * table_lam, 0.01 * table_lam),
        "read_yaml formula 2 + tabulated k":
            m.read_yaml(ROOT / "tests" / "python" / "materials" / "formula_tabulated_k.yml"),
        "Bruggeman(GOLD, 1.0, 0.5)": m.Bruggeman(m.GOLD, 1.0, 0.5),
        "MaxwellGarnett(WATER, GOLD, 0.1)": m.MaxwellGarnett(m.WATER, m.GOLD, 0.1),
    }
    print(f"material.index at {COUNT} wavelengths, median of {repeats} "
          f"(target under {TARGET_MS:g} ms):")
    slowest = 0.0
    for name, material in cases.items():
        material.index(lam)  # once before timing
        ms = median_seconds(lambda: material.index(lam), repeats) * 1e3
        slowest = max(slowest, ms)
        print(f"  {name:40} {ms:8.3f} ms")
    print(f"  slowest {slowest:.3f} ms: {'under' if slowest < TARGET_MS else 'OVER'} "
          f"the {TARGET_MS:g} ms target")

    wavelength = np.linspace(500, 900, 401)
    angles = np.arange(60, 85, 0.025)
    media = [m.BK7, m.GOLD, m.WATER]
    indices = [x.index(wavelength / 1000) for x in media]
    with_materials = median_seconds(lambda: tmstack.reflect(
        index=media, thickness=[50], wavelength=wavelength, unit="nm", angles=angles).R, repeats)
    with_arrays = median_seconds(lambda: tmstack.reflect(
        index=indices, thickness=[50], wavelength=wavelength, angles=angles).R, repeats)
    print(f"reflect, BK7 / 50 nm gold / water, {wavelength.size} wavelengths x {angles.size} "
          f"angles (the example), median of {repeats}:")
    print(f"  with the materials (unit='nm')          {with_materials * 1e3:8.2f} ms")
    print(f"  with their index arrays                  {with_arrays * 1e3:8.2f} ms")


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 21)
