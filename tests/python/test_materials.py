"""tmstack.materials: the models against their formulas written out here,
the built-in materials against published values, the database reader on
small files written for these tests (tests/python/materials/), and materials
in reflect and ellipsometry."""

from __future__ import annotations

import cmath
import math
import shutil

import numpy as np
import pytest
from scipy.integrate import quad

import tmstack
from conftest import HERE
from tmstack import materials as m

FIXTURES = HERE / "materials"
HC = 1.239841984  # eV um


def close(got, want, rel=1e-12):
    got, want = complex(got), complex(want)
    return abs(got - want) <= rel * abs(want)


# --- the built-in materials -------------------------------------------------

@pytest.mark.parametrize("material, wavelength, n", [
    (m.BK7, 0.5876, 1.5168),            # n_d of the data sheet
    (m.FUSED_SILICA, 0.5876, 1.4585),   # Malitson's n_d
])
def test_glasses_at_the_d_line(material, wavelength, n):
    value = material.index(wavelength)
    assert abs(value.real - n) < 1e-4 and value.imag == 0


def iapws_water(wavelength_um, kelvin=293.15, density=998.2063):
    """IAPWS 1997 (Harvey, Gallagher and Levelt Sengers, J. Phys. Chem. Ref.
    Data 27, 761 (1998)): an independent formula for water's index."""
    a = (0.244257733, 9.74634476e-3, -3.73234996e-3, 2.68678472e-4, 1.58920570e-3,
         2.45934259e-3, 0.900704920, -1.66626219e-2)
    rho, t, lam = density / 1000, kelvin / 273.15, wavelength_um / 0.589
    ratio = rho * (a[0] + a[1] * rho + a[2] * t + a[3] * lam ** 2 * t + a[4] / lam ** 2
                   + a[5] / (lam ** 2 - 0.2292020 ** 2) + a[6] / (lam ** 2 - 5.432937 ** 2)
                   + a[7] * rho ** 2)
    return math.sqrt((1 + 2 * ratio) / (1 - ratio))


@pytest.mark.parametrize("wavelength", [0.2, 0.3, 0.4, 0.5893, 0.7, 0.9, 1.1])
def test_water_agrees_with_the_iapws_formula(wavelength):
    assert abs(m.WATER.index(wavelength) - iapws_water(wavelength)) < 1e-4


# Rakic et al.'s Lorentz-Drude n, k as tabulated from the paper by the
# refractiveindex.info database (main/Au/Rakic-LD, main/Ag/Rakic-LD), five digits
@pytest.mark.parametrize("material, wavelength, n, k", [
    (m.GOLD, 0.24797, 1.0941, 1.5478),
    (m.GOLD, 0.63363, 0.31127, 3.1534),
    (m.GOLD, 1.0129, 0.25970, 6.0788),
    (m.GOLD, 6.1992, 5.0974, 38.118),
    (m.SILVER, 0.24797, 0.44265, 1.1737),
    (m.SILVER, 0.63709, 0.14432, 3.8404),
    (m.SILVER, 1.0013, 0.21994, 6.4341),
    (m.SILVER, 12.398, 17.485, 76.626),
])
def test_metals_match_the_papers_tabulation(material, wavelength, n, k):
    value = material.index(wavelength)
    assert abs(value.real - n) <= 3e-4 * n and abs(value.imag - k) <= 3e-4 * k


@pytest.mark.parametrize("material, low, high", [
    (m.BK7, 0.3, 2.5), (m.FUSED_SILICA, 0.21, 3.71), (m.WATER, 0.182, 1.129),
    (m.GOLD, HC / 5, HC / 0.2), (m.SILVER, HC / 5, HC / 0.1),
])
def test_outside_the_range_raises_unless_extrapolating(material, low, high):
    assert material.range_um == pytest.approx((low, high))
    inside = material.index([low, high])
    assert np.all(np.isfinite(inside))
    for outside in (low * 0.99, high * 1.01):
        with pytest.raises(ValueError, match=f"{low:g} to {high:g} um"):
            material.index([low * 1.1, outside])
        anyway = material.index(outside, extrapolate=True)
        assert material.extrapolated().index(outside) == anyway
    assert "range" in type(material).__doc__ and "Valid" in type(material).__doc__


# --- the models against their formulas ------------------------------------------

def drude(wl, wp, g, eps_inf=1.0):
    e = HC / wl
    return eps_inf - wp ** 2 / (e * e + 1j * g * e)


def lorentz(wl, oscillators, eps_inf=1.0):
    e = HC / wl
    return eps_inf + sum(f * e0 ** 2 / (e0 ** 2 - e ** 2 - 1j * g * e) for f, e0, g in oscillators)


def rakic(wl, wp, f0, g0, oscillators):
    e = HC / wl
    return (1 - f0 * wp ** 2 / (e * (e + 1j * g0))
            + sum(f * wp ** 2 / (e0 ** 2 - e ** 2 - 1j * g * e) for f, e0, g in oscillators))


OSCILLATORS = ((0.7, 3.1, 0.4), (1.9, 6.5, 1.2))
MODELS = [
    (m.Constant(1.5 + 0.02j), lambda wl: (1.5 + 0.02j) ** 2),
    (m.Cauchy(1.45, 0.0036, 4e-5), lambda wl: (1.45 + 0.0036 / wl ** 2 + 4e-5 / wl ** 4) ** 2),
    (m.Sellmeier(b=(1.1, 0.3), c=(0.01, 90.0), eps_inf=1.2),
     lambda wl: 1.2 + 1.1 * wl ** 2 / (wl ** 2 - 0.01) + 0.3 * wl ** 2 / (wl ** 2 - 90.0)),
    (m.Drude(plasma_ev=8.5, damping_ev=0.07, eps_inf=3.2), lambda wl: drude(wl, 8.5, 0.07, 3.2)),
    (m.Lorentz(OSCILLATORS, eps_inf=1.3), lambda wl: lorentz(wl, OSCILLATORS, 1.3)),
    (m.DrudeLorentz(plasma_ev=9.0, f0=0.8, damping_ev=0.05, oscillators=OSCILLATORS),
     lambda wl: rakic(wl, 9.0, 0.8, 0.05, OSCILLATORS)),
    (m.GOLD, lambda wl: rakic(wl, 9.03, 0.760, 0.053, (
        (0.024, 0.415, 0.241), (0.010, 0.830, 0.345), (0.071, 2.969, 0.870),
        (0.601, 4.304, 2.494), (4.384, 13.32, 2.214)))),
]


@pytest.mark.parametrize("model, formula", MODELS, ids=lambda x: type(x).__name__)
@pytest.mark.parametrize("wavelength", [0.25, 0.41, 0.6328, 1.55, 5.0])
def test_model_against_its_formula(model, formula, wavelength):
    if model.range_um is not None and not model.range_um[0] <= wavelength <= model.range_um[1]:
        pytest.skip("outside the material's range")
    eps = formula(wavelength)
    assert close(model.epsilon(wavelength), eps)
    n = cmath.sqrt(eps)
    assert close(model.index(wavelength), n)


@pytest.mark.parametrize("model", [mod for mod, _ in MODELS] + [
    m.TaucLorentz(a_ev=120, e0_ev=3.8, c_ev=2.1, eg_ev=1.6, eps_inf=1.2),
    m.Drude(plasma_ev=9.0, damping_ev=0.0),   # lossless metal: N = i sqrt(-eps)
    m.Bruggeman(m.GOLD, 1.0, 0.4), m.MaxwellGarnett(m.WATER, m.SILVER, 0.2),
], ids=lambda x: type(x).__name__)
def test_k_is_never_negative(model):
    lam = np.geomspace(0.25, 6.0, 2001)
    if model.range_um is not None:
        lam = lam[(lam >= model.range_um[0]) & (lam <= model.range_um[1])]
    n = model.index(lam)
    assert n.shape == lam.shape and n.dtype == complex
    assert np.all(n.imag >= 0) and np.all(n.real >= 0)
    assert np.all(np.signbit(n.imag) == False)  # noqa: E712 (no -0.0, whose root has the other sign)


def test_lossless_drude_below_the_plasma_frequency_is_imaginary():
    n = m.Drude(plasma_ev=9.0, damping_ev=0.0).index(0.5)
    e = HC / 0.5
    assert n.real == 0 and close(n.imag, math.sqrt(81 / e ** 2 - 1))


def test_shapes_follow_the_wavelengths():
    lam = np.array([[0.4, 0.5], [0.6, 0.7]])
    for material in (m.BK7, m.GOLD, m.Bruggeman(m.BK7, 1.0, 0.3)):
        assert material.index(lam).shape == (2, 2)
        assert material.index(0.5).shape == () and isinstance(material.index(0.5), complex)
        assert np.array_equal(material.index(lam)[1], material.index(lam[1]))
        assert material.index(np.empty(0)).shape == (0,)


TAUC_LORENTZ = m.TaucLorentz(a_ev=120.0, e0_ev=3.8, c_ev=2.1, eg_ev=1.6, eps_inf=1.2)


def tauc_lorentz_eps2(e, a=120.0, e0=3.8, c=2.1, eg=1.6):
    """Jellison and Modine's eps2, written out."""
    if e <= eg:
        return 0.0
    return a * e0 * c * (e - eg) ** 2 / ((e ** 2 - e0 ** 2) ** 2 + c ** 2 * e ** 2) / e


@pytest.mark.parametrize("energy", [0.5, 1.2, 1.6, 2.0, 3.0, 3.8, 5.0, 9.0])
def test_tauc_lorentz_eps1_is_the_kramers_kronig_transform_of_eps2(energy):
    """eps1 - eps_inf = (2/pi) P int_Eg^inf x eps2(x) / (x^2 - E^2) dx, by quadrature."""
    eps = TAUC_LORENTZ.epsilon(HC / energy)
    assert close(eps.imag + 1, tauc_lorentz_eps2(energy) + 1)
    top = 60.0
    if energy > 1.6:
        inner = quad(lambda x: x * tauc_lorentz_eps2(x) / (x + energy), 1.6, top,
                     weight="cauchy", wvar=energy, limit=400, epsabs=1e-13)[0]
    else:
        inner = quad(lambda x: x * tauc_lorentz_eps2(x) / (x * x - energy ** 2), 1.6, top,
                     limit=400, epsabs=1e-13)[0]
    tail = quad(lambda x: x * tauc_lorentz_eps2(x) / (x * x - energy ** 2), top, math.inf,
                epsabs=1e-15)[0]
    assert abs(eps.real - (1.2 + 2 / math.pi * (inner + tail))) < 1e-9


def test_tauc_lorentz_is_transparent_below_the_gap():
    lam = HC / np.linspace(0.2, 1.6, 50)
    eps = TAUC_LORENTZ.epsilon(lam)
    assert np.all(eps.imag == 0) and np.all(TAUC_LORENTZ.index(lam).imag == 0)


# --- effective media ----------------------------------------------------------

def test_bruggeman_solves_its_equation_with_the_physical_root():
    a, b = m.GOLD, m.WATER
    lam = np.linspace(0.4, 1.1, 71)
    ea, eb = a.epsilon(lam), b.epsilon(lam)
    previous = None
    for f in np.linspace(0, 1, 201):
        eps = m.Bruggeman(a, b, f).epsilon(lam)
        residual = f * (ea - eps) / (ea + 2 * eps) + (1 - f) * (eb - eps) / (eb + 2 * eps)
        assert np.all(np.abs(residual) < 1e-12)
        assert np.all(eps.imag >= 0)
        if previous is not None:  # continuous in f: nearer the last root than the other
            other = ((3 * f - 1) * ea + (2 - 3 * f) * eb) / 2 - eps  # the roots sum to beta/2
            assert np.all(np.abs(eps - previous) < np.abs(other - previous))
        previous = eps
    assert np.allclose(m.Bruggeman(a, b, 0.0).epsilon(lam), eb, rtol=1e-14)
    assert np.allclose(m.Bruggeman(a, b, 1.0).epsilon(lam), ea, rtol=1e-14)
    assert np.allclose(m.Bruggeman(a, b, 0.3).epsilon(lam), m.Bruggeman(b, a, 0.7).epsilon(lam),
                       rtol=1e-13)


@pytest.mark.parametrize("a, b", [(2.0, 1.0), (1.0, 3.5), (1.5, 1.5)])
@pytest.mark.parametrize("f", [0.0, 0.2, 0.5, 0.9, 1.0])
def test_bruggeman_of_lossless_media_lies_between_the_wiener_bounds(a, b, f):
    eps = m.Bruggeman(a, b, f).epsilon(0.5)
    ea, eb = a * a, b * b
    parallel, series = f * ea + (1 - f) * eb, 1 / (f / ea + (1 - f) / eb)
    assert eps.imag == 0
    assert series - 1e-12 <= eps.real <= parallel + 1e-12


def test_maxwell_garnett_formula_and_its_dilute_limit():
    host, inclusion = m.WATER, m.GOLD
    for wl in (0.5, 0.7, 1.0):
        eh, ei = complex(host.epsilon(wl)), complex(inclusion.epsilon(wl))
        for f in (0.0, 0.05, 0.3, 1.0):
            want = eh * (ei + 2 * eh + 2 * f * (ei - eh)) / (ei + 2 * eh - f * (ei - eh))
            assert close(m.MaxwellGarnett(host, inclusion, f).epsilon(wl), want)
        # both mixtures have the same first order in a small fraction of inclusions
        f = 1e-4
        first = eh + 3 * f * eh * (ei - eh) / (ei + 2 * eh)
        assert abs(m.Bruggeman(inclusion, host, f).epsilon(wl) - first) < 1e-6
        assert abs(m.MaxwellGarnett(host, inclusion, f).epsilon(wl) - first) < 1e-6
    # not symmetric: the host matters
    assert abs(m.MaxwellGarnett(host, inclusion, 0.3).epsilon(0.6)
               - m.MaxwellGarnett(inclusion, host, 0.7).epsilon(0.6)) > 0.1


def test_mixtures_are_valid_where_both_parts_are():
    assert m.Bruggeman(m.GOLD, m.WATER, 0.5).range_um == (m.GOLD.range_um[0], 1.129)
    assert m.MaxwellGarnett(1.33, m.BK7, 0.1).range_um == (0.3, 2.5)
    with pytest.raises(ValueError, match="0.3 to 1.129 um"):
        m.Bruggeman(m.BK7, m.WATER, 0.5).index(1.2)
    with pytest.raises(ValueError, match="do not overlap"):
        m.Bruggeman(m.Table([0.2, 0.25], [1, 1]), m.BK7, 0.5)


# --- bad parameters -----------------------------------------------------------

@pytest.mark.parametrize("make, message", [
    (lambda: m.Constant(1.5 - 0.1j), "k = Im N >= 0"),
    (lambda: m.Constant("glass"), "complex number"),
    (lambda: m.Cauchy(math.nan), "finite"),
    (lambda: m.Cauchy(1.5, range_um=(2.0, 1.0)), "shortest < longest"),
    (lambda: m.Sellmeier(b=(1.0, 0.2), c=(0.01,)), "as many strengths"),
    (lambda: m.Sellmeier(b=(1.0,), c=(-0.01,)), r"c\[0\]: at least 0"),
    (lambda: m.Drude(plasma_ev=0.0, damping_ev=0.1), "plasma_ev: above 0"),
    (lambda: m.Drude(plasma_ev=9.0, damping_ev=-0.1), "damping_ev: at least 0"),
    (lambda: m.Lorentz(()), "at least one"),
    (lambda: m.Lorentz(((1.0, 3.0),)), r"\(strength, energy_ev, damping_ev\)"),
    (lambda: m.Lorentz(((-1.0, 3.0, 0.1),)), "strength: at least 0"),
    (lambda: m.DrudeLorentz(9.0, 0.8, 0.05, ((0.1, 0.0, 0.2),)), "energy_ev: above 0"),
    (lambda: m.TaucLorentz(a_ev=100, e0_ev=3.0, c_ev=6.0, eg_ev=1.5), "below 2 e0_ev"),
    (lambda: m.TaucLorentz(a_ev=100, e0_ev=3.0, c_ev=1.0, eg_ev=-1), "eg_ev: at least 0"),
    (lambda: m.Bruggeman(m.GOLD, 1.0, 1.5), "volume fraction from 0 to 1"),
    (lambda: m.MaxwellGarnett(1.33, "gold", 0.1), "inclusion: a Material"),
    (lambda: m.Table([0.5, 0.5, 0.6], [1, 1, 1]), "strictly increasing, not so at row 2"),
    (lambda: m.Table([0.5, 0.6], [1, 1], [0.1, -0.01]), "k >= 0"),
    (lambda: m.Table([0.5], [1]), "at least two"),
])
def test_bad_parameters_raise(make, message):
    with pytest.raises(ValueError, match=message):
        make()


@pytest.mark.parametrize("wavelength", [0.0, -0.5, math.nan, math.inf, [0.5, math.nan]])
def test_bad_wavelengths_raise(wavelength):
    with pytest.raises(ValueError, match="wavelength_um"):
        m.Cauchy(1.5).index(wavelength)


def test_materials_are_values():
    assert m.Cauchy(1.5, 0.01) == m.Cauchy(1.5, 0.01) and hash(m.Cauchy(1.5)) == hash(m.Cauchy(1.5))
    assert m.Table([0.4, 0.5], [1.5, 1.4]) == m.Table([0.4, 0.5], [1.5, 1.4])
    with pytest.raises(AttributeError):
        m.GOLD.plasma_ev = 1.0
    with pytest.raises(ValueError):
        m.Table([0.4, 0.5], [1.5, 1.4]).n[0] = 2.0


# --- tables -----------------------------------------------------------------

def test_table_interpolates_linearly_and_holds_its_ends_when_extrapolating():
    table = m.Table([0.4, 0.5, 0.8], [1.5, 1.4, 1.1], [0.0, 0.2, 0.05])
    assert close(table.index(0.45), 1.45 + 0.1j)
    assert close(table.index(0.7), 1.4 + (1.1 - 1.4) * (0.2 / 0.3) + (0.2 + (0.05 - 0.2) * (0.2 / 0.3)) * 1j)
    assert table.index(0.5) == 1.4 + 0.2j
    with pytest.raises(ValueError, match="0.4 to 0.8 um"):
        table.index(0.9)
    assert table.index([0.3, 0.9], extrapolate=True).tolist() == [1.5 + 0j, 1.1 + 0.05j]


# --- the database reader ------------------------------------------------------

def formula_value(number, lam):
    """Each fixture's formula with its coefficients, written out."""
    l2 = lam * lam
    if number == 1:
        return math.sqrt(1 + 0.05 + 0.6961663 * l2 / (l2 - 0.0684043 ** 2)
                         + 0.4079426 * l2 / (l2 - 0.1162414 ** 2)
                         + 0.8974794 * l2 / (l2 - 9.896161 ** 2))
    if number == 2:
        return math.sqrt(1 + 0.02 + 1.03961212 * l2 / (l2 - 0.00600069867)
                         + 0.231792344 * l2 / (l2 - 0.0200179144)
                         + 1.01046945 * l2 / (l2 - 103.560653))
    if number == 3:
        return math.sqrt(2.2 + 0.01 * lam ** 2 - 0.012 * lam ** -2 + 0.0005 * lam ** -4)
    if number == 4:
        return math.sqrt(2.4 + 0.02 * lam ** 0 / (l2 - 0.03 ** 2) + 0.5 * lam ** 2 / (l2 - 0.06)
                         - 0.011 * lam ** 2 + 0.001 * lam ** -1)
    if number == 5:
        return 1.45 + 0.0036 * lam ** -2 + 0.00004 * lam ** -4
    if number == 6:
        return 1 + 0.00001 + 0.05792105 / (238.0185 - lam ** -2) + 0.00167917 / (57.362 - lam ** -2)
    if number == 7:
        s = 1 / (l2 - 0.028)
        return 1.6 + 0.01 * s + 0.001 * s ** 2 - 0.002 * l2 + 0.0001 * l2 ** 2 - 0.00001 * l2 ** 3
    if number == 8:
        x = 0.3 + 0.02 * l2 / (l2 - 0.01) - 0.003 * l2
        return math.sqrt((1 + 2 * x) / (1 - x))
    return math.sqrt(2.51527 + 0.0240 / (l2 - 0.0300)
                     + 0.020 * (lam - 1.52) / ((lam - 1.52) ** 2 + 0.8771))


FORMULA_RANGES = {1: (0.21, 6.7), 2: (0.3, 2.5), 3: (0.4, 1.6), 4: (0.4, 4.0), 5: (0.3, 1.8),
                  6: (0.23, 1.69), 7: (0.4, 1.0), 8: (0.4, 1.2), 9: (0.3, 1.2)}


@pytest.mark.parametrize("number", range(1, 10))
def test_each_formula_of_the_database(number):
    material = m.read_yaml(FIXTURES / f"formula{number}.yml")
    assert material.range_um == FORMULA_RANGES[number]
    low, high = FORMULA_RANGES[number]
    lam = np.array([low, 0.55, 0.9 * high])
    got = material.index(lam)
    for value, wavelength in zip(got, lam):
        assert value.imag == 0
        assert close(value, formula_value(number, float(wavelength)))
    with pytest.raises(ValueError, match="outside the valid range"):
        material.index(high * 1.01)


def lerp(x, x0, x1, y0, y1):
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0)


@pytest.mark.parametrize("name, wavelength, want, span", [
    ("tabulated_nk", 0.55, lerp(0.55, 0.5, 0.6, 1.46, 1.455) + 1j * lerp(0.55, 0.5, 0.6, 0.005, 0.002),
     (0.4, 0.8)),
    ("tabulated_nk", 0.8, 1.45, (0.4, 0.8)),
    ("tabulated_n", 0.6, lerp(0.6, 0.55, 0.7, 2.05, 2.01), (0.45, 0.7)),
    ("formula_tabulated_k", 0.75, complex(
        math.sqrt(1 + 1.03961212 * 0.75 ** 2 / (0.75 ** 2 - 0.00600069867)
                  + 0.231792344 * 0.75 ** 2 / (0.75 ** 2 - 0.0200179144)
                  + 1.01046945 * 0.75 ** 2 / (0.75 ** 2 - 103.560653)),
        lerp(0.75, 0.5, 1.0, 8.0e-8, 5.0e-8)), (0.35, 2.0)),
    ("tabulated_n_k", 0.5, lerp(0.5, 0.4, 0.6, 0.6, 0.3) + 1j * lerp(0.5, 0.45, 0.65, 2.0, 3.5),
     (0.45, 0.9)),
])
def test_each_table_kind_of_the_database(name, wavelength, want, span):
    material = m.read_yaml(FIXTURES / f"{name}.yml")
    assert material.range_um == span
    assert close(material.index(wavelength), want)
    assert material.index(np.array([wavelength]))[0] == material.index(wavelength)


@pytest.mark.parametrize("layout", ["data/main/Test/Page.yml", "data/main/Test/nk/Page.yml",
                                    "data-nk/main/Test/Page.yml", "database/data/main/Test/Page.yml"])
def test_a_page_of_a_database_copy(tmp_path, layout):
    target = tmp_path / layout
    target.parent.mkdir(parents=True)
    shutil.copy(FIXTURES / "formula_tabulated_k.yml", target)
    material = m.read_yaml(tmp_path, "main/Test/Page")
    assert material.name == "main/Test/Page"
    assert material.index(0.75) == m.read_yaml(FIXTURES / "formula_tabulated_k.yml").index(0.75)
    with pytest.raises(FileNotFoundError, match="main/Test/Other"):
        m.read_yaml(tmp_path, "main/Test/Other")
    with pytest.raises(ValueError, match="give the page"):
        m.read_yaml(tmp_path)


@pytest.mark.parametrize("text, message", [
    ("DATA:\n  - type: formula 10\n    wavelength_range: 0.3 1\n    coefficients: 1 2 3\n",
     "not one of formula 1 to 9"),
    ("DATA:\n  - type: tabulated x\n    data: |\n      0.4 1\n      0.5 1\n", "tabulated nk"),
    ("DATA:\n  - type: formula 2\n    coefficients: 0 1 0.01\n", "wavelength_range"),
    ("DATA:\n  - type: formula 2\n    wavelength_range: 0.3 1\n    coefficients: 0 1\n",
     "odd count"),
    ("DATA:\n  - type: formula 2\n    wavelength_range: 0.3 1\n    coefficients: 0 one 0.01\n",
     "coefficients: numbers"),
    ("DATA:\n  - type: tabulated nk\n    data: |\n      0.4 1.5 0.1\n      0.5 1.5\n",
     "data line 2: 3 numbers"),
    ("DATA:\n  - type: tabulated k\n    data: |\n      0.4 0.1\n      0.5 0.1\n", "no entry for n"),
    ("DATA:\n  - type: tabulated n\n    data: |\n      0.4 1.5\n      0.5 1.5\n"
     "  - type: tabulated nk\n    data: |\n      0.4 1.5 0.1\n      0.5 1.5 0.1\n",
     "a second entry for n"),
    ("DATA:\n  - type: tabulated nk\n    data: |\n      0.5 1.5 0.1\n      0.4 1.5 0.1\n",
     "strictly increasing"),
    ("REFERENCES: none\n", "no DATA"),
    ("DATA: [unclosed\n", "not a YAML file"),
])
def test_files_it_cannot_read_raise_naming_the_entry(tmp_path, text, message):
    path = tmp_path / "bad.yml"
    path.write_text(text)
    with pytest.raises(ValueError, match=message):
        m.read_yaml(path)


# --- materials in reflect and ellipsometry -----------------------------------

ANGLES = np.arange(60, 80, 0.25)


NM = np.linspace(500, 900, 41)


@pytest.mark.parametrize("unit, wavelength, wavelength_um, thickness", [
    ("nm", NM, NM / 1000, 50), ("um", NM / 1000, NM / 1000, 0.05)])
@pytest.mark.parametrize("pol", ["p", "s"])
def test_reflect_with_materials_is_the_call_with_their_indices(unit, wavelength, wavelength_um,
                                                               thickness, pol):
    media = [m.BK7, m.GOLD, m.WATER]
    got = tmstack.reflect(index=media, thickness=[thickness], wavelength=wavelength, unit=unit,
                          angles=ANGLES, pol=pol)
    want = tmstack.reflect(index=[x.index(wavelength_um) for x in media], thickness=[thickness],
                           wavelength=wavelength, angles=ANGLES, pol=pol)
    for quantity in ("r", "R", "t", "T"):
        assert np.array_equal(getattr(got, quantity), getattr(want, quantity))
    assert got.R.shape == (41, ANGLES.size)


def test_ellipsometry_and_numbers_mixed_with_materials():
    got = tmstack.ellipsometry(index=[1.0, m.Cauchy(1.46, 0.0035), m.FUSED_SILICA.extrapolated()],
                               thickness=[0.1], wavelength=0.6328, unit="um", angles=[50, 60, 70])
    want = tmstack.ellipsometry(index=[1.0, m.Cauchy(1.46, 0.0035).index(0.6328),
                                       m.FUSED_SILICA.index(0.6328)],
                                thickness=[0.1], wavelength=0.6328, angles=[50, 60, 70])
    assert np.array_equal(got.psi, want.psi) and np.array_equal(got.delta, want.delta)


def test_the_unit_scales_wavelength_and_thickness_alike():
    nm = tmstack.reflect(index=[m.BK7, m.GOLD, m.WATER], thickness=[50], unit="nm",
                         wavelength=np.linspace(500, 900, 11), angles=ANGLES)
    um = tmstack.reflect(index=[m.BK7, m.GOLD, m.WATER], thickness=[0.05], unit="um",
                         wavelength=np.linspace(0.5, 0.9, 11), angles=ANGLES)
    assert np.allclose(nm.R, um.R, rtol=1e-12, atol=1e-14)


@pytest.mark.parametrize("arguments, message", [
    (dict(index=[m.BK7, 1.0], thickness=[]), r"index\[0\] is a material: give the wavelength's unit"),
    (dict(index=[m.BK7, 1.0], thickness=[], unit="mm"), "unit: the wavelength's unit"),
    (dict(index=[1.5, m.WATER], thickness=[], unit="nm", wavelength=1500),
     r"index\[1\]: water.*outside the valid range 0.182 to 1.129 um"),
])
def test_reflect_refuses_materials_it_cannot_evaluate(arguments, message):
    arguments = dict(dict(wavelength=600, angles=40), **arguments)
    with pytest.raises(ValueError, match=message):
        tmstack.reflect(**arguments)
