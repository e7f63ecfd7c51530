"""examples/python/: spr_fit.py finds the film it was made from,
ellipsometry_fit.py the oxide film and its dispersion, spr_spectrum.py
follows the resonance over a spectrum of materials, spr_field.py shows the
field at the resonance, and each draws the
picture that the README shows and the script writes beside itself."""

from __future__ import annotations

import cmath
import importlib.util
import math
import re

import numpy as np
import pytest

from conftest import SOURCE_DIR
from field_model import field_model
from numpy_model import stack_model
from scipy.optimize import minimize_scalar
from tmstack import materials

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


def run_example(name, tmp_path, capsys):
    """The example's main() with its plot into tmp_path: the example, what
    main returned and what it printed, once it has said where the plot went
    and drawn the committed picture."""
    example = load_example(name)
    png = tmp_path / f"{name}.png"
    result = example.main(str(png))
    out = capsys.readouterr().out
    assert out.endswith(f"plot: {png}\n")
    check_picture(example, png, name)
    return example, result, out


def test_spr_fit_recovers_the_film(tmp_path, capsys):
    example, result, out = run_example("spr_fit", tmp_path, capsys)
    rows = {m.group(1): [float(x) for x in m.group(2).split()]
            for m in re.finditer(r"^(thickness nm|n|k) +([-0-9. ]+)$", out, re.M)}
    assert set(rows) == {"thickness nm", "n", "k"}
    for fit, sigma, true, pull in rows.values():
        assert 0 < sigma < 0.01 * abs(true)     # the noise allows a sharp fit
        assert abs(pull) < 4                    # and it is consistent with the truth

    # the exact Jacobian's fit needs fewer model calls than scipy's
    # differences', for the same parameters within a small fraction of a sigma
    calls = re.search(r"model calls: (\d+) with the exact Jacobian \((\d+) of them with "
                      r"gradient=True\), (\d+) with scipy's 2-point differences$", out, re.M)
    exact, gradient, differences = map(int, calls.groups())
    fit, other = result["fit"], result["differences"]
    assert (exact, gradient, differences) == (fit.model_calls, fit.gradient_calls,
                                              other.model_calls)
    assert exact < differences
    apart = re.search(r"^2-point fit - exact fit, in sigmas: d (\S+), n (\S+), k (\S+)$", out, re.M)
    assert all(float(x) < 0.01 for x in apart.groups())

    # the dips, against a fine sampling of the true curve and the fitted one
    fine = np.arange(70, 82, 0.001)
    for dip, values in ((result["dip_data"], example.TRUE), (result["dip_fit"], fit.values)):
        R = example.reflectance(values, fine)
        assert abs(dip.angle - fine[np.argmin(R)]) < 0.05
    assert abs(result["dip_fit"].angle - fine[np.argmin(example.reflectance(fit.values, fine))]) \
        < 2e-3


def test_ellipsometry_fit_recovers_the_oxide(tmp_path, capsys):
    """Thickness, a and b within their errors of the truth, the errors
    small, chi2 per degree of freedom near 1 (the sigmas are the noise's),
    and the printed table the fit's."""
    example, fit, out = run_example("ellipsometry_fit", tmp_path, capsys)
    rows = {m.group(1): [float(x) for x in m.group(2).split()]
            for m in re.finditer(r"^(thickness nm|a|b nm\^2) +([-0-9. ]+)$", out, re.M)}
    assert set(rows) == {"thickness nm", "a", "b nm^2"}
    for (key, scale), row in zip((("d", 1000), ("a", 1), ("b", 1e6)), rows.values()):
        true, value, error = example.TRUE[key], fit.values[key], fit.errors[key]
        assert abs(value - true) < 3 * error, key
        assert 0 < error < 0.01 * abs(true), key
        assert row[0] == pytest.approx(value * scale, rel=2e-5)  # as printed
        assert row[2] == pytest.approx(true * scale)
    assert 0.8 < fit.chi2 / fit.dof < 1.25
    assert fit.dof == 2 * example.WAVELENGTH.size * example.ANGLES.size - 3
    assert fit.at_bound == ()


def test_spr_spectrum_example(tmp_path, capsys):
    example, (wavelength, angle, depth), _ = run_example("spr_spectrum", tmp_path, capsys)
    # the resonance moves to smaller angles as the wavelength grows (gold's
    # eps1 grows more negative) and deepens into the red
    assert 550 < wavelength[0] < 600 and wavelength[-1] == 900 and np.all(depth < example.DEEP)
    assert np.all(np.diff(angle[wavelength >= 580]) <= 0) and angle.max() - angle[-1] > 10
    assert depth[np.argmin(np.abs(wavelength - 633))] < 0.1
    assert np.all(np.diff(depth[(wavelength >= 600) & (wavelength <= 750)]) < 0)


def test_spr_field_example(tmp_path, capsys):
    """The printed resonance, enhancement and penetration depth against the
    numpy model's minimum of R, the cmath field model and the evanescent
    wave's formula, at the printed angle (3 decimals)."""
    example, _, out = run_example("spr_field", tmp_path, capsys)
    found = re.search(r"^resonance ([0-9.]+) degrees, \|E\|\^2 at the gold/water interface "
                      r"([0-9.]+) times the incident, penetration depth ([0-9.]+) um$", out, re.M)
    assert found, out
    angle, enhancement, depth = map(float, found.groups())

    wavelength, d = example.WAVELENGTH, example.GOLD
    index = [example.PRISM, materials.GOLD.index(wavelength), materials.WATER.index(wavelength)]
    dip = minimize_scalar(lambda a: stack_model(index, [d], wavelength, [a])[2][0],
                          bounds=(70, 80), method="bounded", options={"xatol": 1e-7}).x
    assert abs(angle - dip) < 1e-3
    (E, _), = field_model(index, [d], wavelength, angle, "p", [d])  # the water side
    assert abs(enhancement - sum(abs(c) ** 2 for c in E)) < 3e-3
    assert enhancement > 5  # a plasmon, not a bare interface
    xi = cmath.sqrt(index[2] ** 2 - (example.PRISM * math.sin(math.radians(angle))) ** 2)
    assert abs(depth - 1 / (2 * (2 * math.pi / wavelength) * abs(xi.imag))) < 1e-4
