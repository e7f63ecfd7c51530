"""examples/python/: spr_fit.py finds the film it was made from, spr_spectrum.py
follows the resonance over a spectrum of materials, and each draws the
picture that the README shows and the script writes beside itself."""

from __future__ import annotations

import importlib.util
import re

import numpy as np

from conftest import SOURCE_DIR

EXAMPLES = SOURCE_DIR / "examples" / "python"


def load_example(name):
    spec = importlib.util.spec_from_file_location(name, EXAMPLES / f"{name}.py")
    example = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(example)
    return example


def check_picture(example, png, name):
    """Byte for byte, so that running the script as the README says leaves
    the tree as it is (and the README's picture is the script's)."""
    committed = EXAMPLES / f"{name}.png"
    assert example.PNG.resolve() == committed.resolve()
    assert png.read_bytes() == committed.read_bytes(), \
        f"redraw {committed.relative_to(SOURCE_DIR)} with the script"


def test_spr_fit_recovers_the_film(tmp_path, capsys):
    example = load_example("spr_fit")
    png = tmp_path / "fit.png"
    example.main(str(png))
    out = capsys.readouterr().out
    assert out.endswith(f"plot: {png}\n")
    check_picture(example, png, "spr_fit")
    rows = {m.group(1): [float(x) for x in m.group(2).split()]
            for m in re.finditer(r"^(thickness nm|n|k) +([-0-9. ]+)$", out, re.M)}
    assert set(rows) == {"thickness nm", "n", "k"}
    for fit, sigma, true, pull in rows.values():
        assert 0 < sigma < 0.01 * abs(true)     # the noise allows a sharp fit
        assert abs(pull) < 4                    # and it is consistent with the truth


def test_spr_spectrum_example(tmp_path, capsys):
    example = load_example("spr_spectrum")
    png = tmp_path / "spectrum.png"
    wavelength, angle, depth = example.main(str(png))
    assert capsys.readouterr().out.endswith(f"plot: {png}\n")
    check_picture(example, png, "spr_spectrum")
    # the resonance moves to smaller angles as the wavelength grows (gold's
    # eps1 grows more negative) and deepens into the red
    assert 550 < wavelength[0] < 600 and wavelength[-1] == 900 and np.all(depth < example.DEEP)
    assert np.all(np.diff(angle[wavelength >= 580]) <= 0) and angle.max() - angle[-1] > 10
    assert depth[np.argmin(np.abs(wavelength - 633))] < 0.1
    assert np.all(np.diff(depth[(wavelength >= 600) & (wavelength <= 750)]) < 0)
