"""Incoherent layers, absorbed fractions and unpolarised light: closed forms,
an independent intensity-matrix model written here with cmath, energy."""

from __future__ import annotations

import cmath
import math
import warnings

import numpy as np
import pytest

import tmstack

TOLERANCE = 1e-12  # the same powers in other roundings
ENERGY = 1e-14  # R + T + the absorbed fractions against 1
SILICON = 5.57 + 0.387j  # at 0.4 um


# --- an independent model: scalar Fresnel coefficients, characteristic ----
# --- matrices of amplitudes and Katsidis-Siapkas matrices of intensities --

def _xi(n, along):
    """N cos theta, the root of N^2 - along^2 that decays (Im >= 0)."""
    root = cmath.sqrt(n * n - along * along)
    return -root if root.imag < 0 else root


def _coherent(index, thickness, wavelength, along, pol):
    """R, T of one coherent group (thick media at both ends), relative to the
    flux of the wave that meets it, and each medium's absorbed fraction from
    the normal fluxes at its interfaces (s: E_y, p: H_y carried)."""
    xis = [_xi(n, along) for n in index]
    q = [xi if pol == "s" else xi / (n * n) for xi, n in zip(xis, index)]
    # amplitudes (forward, backward) in each medium at its front interface,
    # from the exit medium back: transmitted wave 1, nothing coming back
    phases = [cmath.exp(2j * math.pi * d * xi / wavelength) for d, xi in zip(thickness, xis)]
    waves = [None] * len(index)
    waves[-1] = (1 + 0j, 0j)
    for j in range(len(index) - 2, -1, -1):
        a, b = waves[j + 1]
        # continuity of the field (a + b) and of q (a - b) at medium j's back
        ratio = q[j + 1] / q[j]
        a, b = (a + b + ratio * (a - b)) / 2, (a + b - ratio * (a - b)) / 2
        waves[j] = (a / phases[j], b * phases[j])  # to its front (the incident medium's: 1)
    forward, backward = waves[0]
    r, t = backward / forward, 1 / forward

    def flux(j, a, b):
        return (np.conj(a + b) * q[j] * (a - b)).real

    incident = q[0].real * abs(forward) ** 2
    absorbed = [0.0] * len(index)
    for j in range(1, len(index) - 1):
        a, b = waves[j]
        absorbed[j] = (flux(j, a, b) - flux(j, a * phases[j], b / phases[j])) / incident
    return abs(r) ** 2, q[-1].real * abs(t) ** 2 / q[0].real, absorbed


def intensity_model(index, thickness, wavelength, angle, pol, incoherent):
    """R, T and the absorbed fractions of the groups' media (the incoherent
    layers' own left as NaN): the product of the groups' intensity matrices
    (1 / T_f) [[1, -R_b], [R_f, T_f T_b - R_f R_b]] and the layers'
    [[1 / P, 0], [0, P]], which maps (forward, backward) intensities behind
    to those in front."""
    along = index[0].real * math.sin(math.radians(angle))
    thick = [0] + list(incoherent) + [len(index) - 1]
    steps, parts = [], []
    for a, b in zip(thick, thick[1:]):
        media, layers = index[a:b + 1], [0.0] + thickness[a + 1:b] + [0.0]
        R_f, T_f, A_f = _coherent(media, layers, wavelength, along, pol)
        R_b, T_b, A_b = _coherent(media[::-1], layers[::-1], wavelength, along, pol)
        steps.append(np.array([[1, -R_b], [R_f, T_f * T_b - R_f * R_b]]) / T_f)
        parts.append((a, b, A_f, A_b[::-1]))
        if b != len(index) - 1:
            P = math.exp(-4 * math.pi * thickness[b] * _xi(index[b], along).imag / wavelength)
            steps.append(np.array([[1 / P, 0], [0, P]]))
    total = np.linalg.multi_dot(steps) if len(steps) > 1 else steps[0]
    R, T = total[1, 0] / total[0, 0], 1 / total[0, 0]
    # the intensities met by each group: (T, 0) in the exit medium, mapped back
    absorbed = [0.0] * len(index)
    behind = np.array([T, 0.0])
    for k in range(len(steps) - 1, -1, -1):
        in_front = steps[k] @ behind
        if k % 2 == 0:  # a group: forward in front of it, backward behind it
            a, b, A_f, A_b = parts[k // 2]
            for j in range(a + 1, b):
                absorbed[j] = in_front[0] * A_f[j - a] + behind[1] * A_b[j - a]
        behind = in_front
    for j in incoherent:
        absorbed[j] = math.nan
    return R, T, absorbed


def full_thickness(thickness):
    return [0.0] + list(thickness) + [0.0]


# index, thickness (interior), wavelength, incoherent, angles
MODEL_STACKS = {
    "slide": ([1.0, 1.5, 1.0], [1000.0], 0.55, [1], [0, 35, 70]),
    "coated slide": ([1.0, 1.38, 2.1, 1.52, 1.33], [0.1, 0.065, 800.0], 0.6, [3], [0, 45, 80]),
    "absorbing coating": ([1.0, 0.2 + 3.4j, 1.5, 1.0], [0.01, 500.0], 0.633, [2], [10, 60]),
    "weak absorber": ([1.0, 1.46, 1.5 + 2e-5j, 2.0 + 0.02j, 1.0], [0.2, 300.0, 0.05], 0.5, [2],
                      [0, 30, 75]),
    "two thick layers": ([1.33, 2.0, 1.5 + 1e-5j, 1.38, 1.46 + 1e-5j, 3.5 + 0.01j],
                         [0.07, 200.0, 0.11, 150.0], 0.7, [2, 4], [0, 20, 45]),
    # absorbing layers lit from both sides, in an order that is not symmetric
    "absorbers between thick layers": ([1.0, 1.5 + 1e-5j, 2.0 + 0.1j, 0.2 + 3.4j, 1.46 + 1e-5j,
                                        1.0], [100.0, 0.05, 0.01, 100.0], 0.6, [1, 4],
                                       [0, 40, 85]),
    "adjacent thick layers": ([1.0, 1.5, 1.7 + 1e-4j, 1.2], [100.0, 50.0], 0.8, [1, 2], [0, 50]),
}


@pytest.mark.parametrize("pol", ["s", "p"])
@pytest.mark.parametrize("name", MODEL_STACKS)
def test_against_the_intensity_model(name, pol):
    index, thickness, wavelength, incoherent, angles = MODEL_STACKS[name]
    res = tmstack.reflect(index=index, thickness=thickness, wavelength=wavelength,
                          angles=angles, pol=pol, incoherent=incoherent)
    assert res.r is None and res.t is None
    for i, angle in enumerate(angles):
        R, T, absorbed = intensity_model(index, full_thickness(thickness), wavelength, angle, pol,
                                         incoherent)
        assert res.R[i] == pytest.approx(R, abs=TOLERANCE)
        assert res.T[i] == pytest.approx(T, abs=TOLERANCE)
        groups = [j for j in range(len(index)) if j not in incoherent]
        np.testing.assert_allclose(res.absorbed[i, groups], np.take(absorbed, groups),
                                   atol=TOLERANCE)


@pytest.mark.parametrize("pol", ["s", "p"])
def test_coherent_absorbed_against_the_model(pol):
    index, thickness = [1.0, 1.38, 0.2 + 3.4j, 2.0 + 0.1j, 1.5 + 0.01j], [0.1, 0.03, 0.2]
    angles = [0, 30, 70, 89]
    res = tmstack.reflect(index=index, thickness=thickness, wavelength=0.6, angles=angles,
                          pol=pol)
    for i, angle in enumerate(angles):
        R, T, absorbed = intensity_model(index, full_thickness(thickness), 0.6, angle, pol, [])
        assert (res.R[i], res.T[i]) == pytest.approx((R, T), abs=TOLERANCE)
        np.testing.assert_allclose(res.absorbed[i], absorbed, atol=TOLERANCE)


# --- closed forms ------------------------------------------------------------

def test_glass_slide_at_normal_incidence():
    R1 = 0.04  # ((1.5 - 1) / (1.5 + 1))^2
    T1 = 1 - R1
    for pol in "spu":
        res = tmstack.reflect(index=[1.0, 1.5, 1.0], thickness=[1000.0], wavelength=0.55,
                              angles=0.0, pol=pol, incoherent=[1])
        assert res.R == pytest.approx(R1 + T1 * T1 * R1 / (1 - R1 * R1), abs=TOLERANCE)
        assert res.T == pytest.approx(T1 * T1 / (1 - R1 * R1), abs=TOLERANCE)


def test_quarter_wave_coating_on_a_slide():
    # air | MgF2 lambda/4 | glass 1 mm (incoherent) | air at normal incidence:
    # the coating's r = (n_0 n_s - n_f^2) / (n_0 n_s + n_f^2) from either side
    # (lossless), then the back face's R2 in a geometric series
    n_f, n_s, wavelength = 1.38, 1.5, 0.55
    R_f = ((n_s - n_f ** 2) / (n_s + n_f ** 2)) ** 2
    T_f = 1 - R_f
    R2 = ((n_s - 1) / (n_s + 1)) ** 2
    res = tmstack.reflect(index=[1.0, n_f, n_s, 1.0], thickness=[wavelength / (4 * n_f), 1000.0],
                          wavelength=wavelength, angles=0.0, incoherent=[2])
    assert res.R == pytest.approx(R_f + T_f * T_f * R2 / (1 - R_f * R2), abs=TOLERANCE)
    assert res.T == pytest.approx(T_f * (1 - R2) / (1 - R_f * R2), abs=TOLERANCE)


def test_no_fringes_in_a_lossless_incoherent_layer():
    # coherently, R of a 1 mm slide swings between 0 and 0.15 over 0.1 nm
    thicknesses = 1000 + np.linspace(0, 0.5, 23)
    for pol in "sp":
        values = [tmstack.reflect(index=[1.0, 1.46, 1.5, 1.33], thickness=[0.09, d],
                                  wavelength=0.55, angles=[0, 40, 80], pol=pol,
                                  incoherent=[2]) for d in thicknesses]
        for res in values:
            np.testing.assert_allclose(res.R, values[0].R, atol=TOLERANCE)
            np.testing.assert_allclose(res.T, values[0].T, atol=TOLERANCE)
            np.testing.assert_allclose(res.absorbed, 0, atol=ENERGY)


def test_absorbing_wafer_is_opaque_without_overflow():
    angles = [0.0, 30.0, 60.0, 89.0, 90.0]
    with warnings.catch_warnings(), np.errstate(all="raise"):
        warnings.simplefilter("error")
        for pol in "sp":
            res = tmstack.reflect(index=[1.0, 1.38, SILICON, 1.0], thickness=[0.07, 500.0],
                                  wavelength=0.4, angles=angles, pol=pol, incoherent=[2])
            front = tmstack.reflect(index=[1.0, 1.38, SILICON], thickness=[0.07],
                                    wavelength=0.4, angles=angles, pol=pol)
            np.testing.assert_array_equal(res.T, 0.0)
            np.testing.assert_allclose(res.R, front.R, rtol=0, atol=1e-15)
            # the wafer takes all that enters it
            np.testing.assert_allclose(res.absorbed[:, 2], 1 - front.R - front.absorbed[:, 1],
                                       atol=ENERGY)
            assert np.isfinite(res.absorbed).all()


# --- energy, unpolarised light, shapes ----------------------------------------

ENERGY_STACKS = {
    "coherent": ([1.0, 0.2 + 3.4j, 1.5 + 0.01j, 1.33], [0.05, 0.3], None),
    "slide, absorbing layers": ([1.0, 2.0 + 0.3j, 1.5 + 1e-4j, 0.2 + 3.4j, 1.0],
                                [0.05, 100.0, 0.02], [2]),
    "thick absorbers": ([1.5, 1.0, SILICON, 1.38, 1.5 + 0.01j, 1.0 + 0.5j],
                        [0.3, 300.0, 0.1, 50.0], [2, 4]),
    "lossless, total reflection inside": ([1.5, 1.38, 1.0, 1.46, 1.0], [0.1, 200.0, 0.2], [2]),
}


@pytest.mark.parametrize("name", ENERGY_STACKS)
def test_energy_and_unpolarised_light(name):
    index, thickness, incoherent = ENERGY_STACKS[name]
    wavelength, angles = [0.4, 0.55, 0.8], np.linspace(0, 90, 31)
    res = {pol: tmstack.reflect(index=index, thickness=thickness, wavelength=wavelength,
                                angles=angles, pol=pol, incoherent=incoherent) for pol in "spu"}
    lossless = np.imag(index) == 0
    for pol, values in res.items():
        assert values.R.shape == values.T.shape == (3, 31)
        assert values.absorbed.shape == (3, 31, len(index))
        total = values.R + values.T + values.absorbed.sum(axis=-1)
        np.testing.assert_allclose(total, 1, rtol=0, atol=ENERGY)
        assert values.absorbed.min() >= -ENERGY
        np.testing.assert_allclose(values.absorbed[..., lossless], 0, atol=ENERGY)
    for name in ("R", "T", "A", "absorbed"):
        mean = (getattr(res["s"], name) + getattr(res["p"], name)) / 2
        np.testing.assert_allclose(getattr(res["u"], name), mean, rtol=0, atol=1e-15)
    assert res["u"].r is None and res["u"].t is None
    if incoherent is None:
        assert res["s"].r is not None and res["s"].t is not None


def test_rows_and_results_kept_from_the_call():
    index = np.array([1.0, 1.38, 1.5 + 1e-4j, 1.0])
    kwargs = dict(thickness=[0.1, 300.0], angles=[0, 45], incoherent=[2])
    both = tmstack.reflect(index=index, wavelength=[0.5, 0.7], **kwargs)
    alone = tmstack.reflect(index=index, wavelength=0.7, **kwargs)
    index[2] = 5 + 5j  # after the call: no effect on the results evaluated later
    for name in ("R", "T", "absorbed"):
        np.testing.assert_array_equal(getattr(both, name)[1], getattr(alone, name))
    coherent = tmstack.reflect(index=index, thickness=[0.1, 0.3], wavelength=0.5, angles=0)
    index[1] = 3.0
    fresh = tmstack.reflect(index=[1.0, 1.38, 5 + 5j, 1.0], thickness=[0.1, 0.3],
                            wavelength=0.5, angles=0)
    np.testing.assert_array_equal(coherent.absorbed, fresh.absorbed)


def test_points_without_a_finite_result():
    # a group's overflow is reported as the coherent stack's
    kwargs = dict(index=[1.0, 1.5, 1e200, 1.0], thickness=[300.0, 0.1], wavelength=0.5,
                  angles=[0, 30], pol="u", incoherent=[1])
    with pytest.raises(tmstack.RunTimeError, match="index\\[2\\] = 1e\\+200.* too large"):
        tmstack.reflect(**kwargs)
    res = tmstack.reflect(errors="nan", **kwargs)
    assert np.isnan(res.R).all() and np.isnan(res.T).all() and np.isnan(res.absorbed).all()


@pytest.mark.parametrize("kwargs, message", [
    (dict(incoherent=[0]), "0 is not an interior medium"),
    (dict(incoherent=[3]), "3 is not an interior medium"),
    (dict(incoherent=[-1]), "not an interior medium"),
    (dict(incoherent=[1, 1]), "each medium once"),
    (dict(incoherent=[1.0]), "whole media numbers"),
    (dict(incoherent=[True]), "whole media numbers"),
    (dict(incoherent=1), "a list of media numbers"),
    (dict(incoherent=[1], program=True), "only with the physics evaluation"),
    (dict(pol="x"), r"'p', 's', 'u' \(unpolarised\) or a list"),
])
def test_argument_errors(kwargs, message):
    with pytest.raises(ValueError, match=message):
        tmstack.reflect(index=[1.0, 1.5, 1.2, 1.0], thickness=[100.0, 0.1], wavelength=0.5,
                        angles=0, **kwargs)


def test_program_evaluation():
    kwargs = dict(index=[1.0, 1.5 + 0.01j, 1.2], thickness=[0.2], wavelength=0.5, angles=[0, 40])
    s, p, u = (tmstack.reflect(pol=pol, program=True, **kwargs) for pol in "spu")
    assert s.absorbed is None and u.absorbed is None and u.r is None and u.t is None
    np.testing.assert_array_equal(u.R, (s.R + p.R) / 2)
    np.testing.assert_array_equal(u.T, (s.T + p.T) / 2)
    # no incoherent layers: the coherent results, r and t too
    res = tmstack.reflect(incoherent=[], **{**kwargs, "angles": 40})
    assert res.r == tmstack.reflect(**{**kwargs, "angles": 40}).r
