"""reflect and ellipsometry: the physics evaluation against independent
formulas, the program's evaluation (program=True) against them at its own pi,
shapes, errors, the zero-divisor warning and threads."""

from __future__ import annotations

import math
import os
import pickle
import re
import signal
import subprocess
import sys
import threading
import time
import warnings

import numpy as np
import pytest

import tmstack
from numpy_model import stack_model

PI_VALUE = 3.1415927  # the program's pi, for program=True's references
# Tolerances, relative to the largest value compared. The physics: the same
# formulas in other roundings. program=True with absorbing media: the
# program's square root turns angles with PI_VALUE, which moves the roots of
# complex numbers by about 1e-8 relative, more where a resonance steepens
# the curve.
LOSSLESS_TOLERANCE = 1e-12
PHYSICS_TOLERANCE = 1e-10
ABSORBING_TOLERANCE = 1e-6


def assert_close(got, want, tolerance):
    scale = np.max(np.abs(want))
    np.testing.assert_allclose(got, want, rtol=tolerance, atol=tolerance * scale)


def tolerance_for(index):
    return LOSSLESS_TOLERANCE if np.all(np.imag(index) == 0) else PHYSICS_TOLERANCE

# A few stacks: (index, thickness, wavelength)
GOLD_SPR = ([1.515, 0.18 + 3.0j, 1.333], [0.047], 0.6328)
SILVER_SPR = ([1.5, 0.2 + 3.4j, 1.0], [0.05], 0.63)
BRAGG = ([1.5] + [1.38, 2.3] * 4 + [1.0], [0.1, 0.06] * 4, 0.55)
ABSORBING = ([1.5, 1.38, 2.3 + 0.2j, 0.05 + 4j, 1.6 + 0.01j, 3.5 + 0.5j], [0.1, 0.07, 0.02, 0.3],
             0.7)
ANGLES = np.arange(0, 90, 0.5)


def radians(angles):
    return np.asarray(angles) * np.pi / 180


def fresnel(n1, n2, angles, pol):
    """One interface, by the textbook formulas: r, t (electric field; r_p in
    the convention (n2 cos1 - n1 cos2) / (n2 cos1 + n1 cos2)), R, T."""
    sin1 = n1 * np.sin(radians(angles))
    cos1 = np.sqrt(1 - (sin1 / n1) ** 2 + 0j)
    n2cos2 = np.sqrt(n2 ** 2 - sin1 ** 2 + 0j)
    cos2 = n2cos2 / n2
    if pol == "s":
        den = n1 * cos1 + n2 * cos2
        r, t = (n1 * cos1 - n2 * cos2) / den, 2 * n1 * cos1 / den
        T = np.real(n2 * cos2) / np.real(n1 * cos1) * np.abs(t) ** 2
    else:
        den = n2 * cos1 + n1 * cos2
        r, t = (n2 * cos1 - n1 * cos2) / den, 2 * n1 * cos1 / den
        T = np.real(n2 * np.conj(cos2)) / np.real(n1 * np.conj(cos1)) * np.abs(t) ** 2
    return r, t, np.abs(r) ** 2, T


@pytest.mark.parametrize("pol", ["p", "s"])
@pytest.mark.parametrize("n1, n2", [(1.0, 1.5), (1.5, 1.0), (1.0, 0.18 + 3.0j), (1.5, 2.3 + 0.01j)])
def test_one_interface_is_fresnel(pol, n1, n2):
    res = tmstack.reflect(index=[n1, n2], thickness=[], wavelength=0.5, angles=ANGLES, pol=pol)
    tolerance = tolerance_for([n1, n2])
    for got, want in zip((res.r, res.t, res.R, res.T), fresnel(n1, n2, ANGLES, pol)):
        assert_close(got, want, tolerance)


def test_brewster_and_normal_incidence():
    brewster = math.degrees(math.atan(1.5))  # the C library's, as an input to the core
    p = tmstack.reflect(index=[1, 1.5], thickness=[], wavelength=0.5, angles=[0, brewster])
    s = tmstack.reflect(index=[1, 1.5], thickness=[], wavelength=0.5, angles=[0, brewster], pol="s")
    np.testing.assert_allclose(p.R, [0.04, 0], atol=1e-15)
    assert s.R[1] > 0.1
    assert_close(p.r[0], -s.r[0], LOSSLESS_TOLERANCE)   # r_p = -r_s at normal incidence
    assert_close(p.t[0], s.t[0], LOSSLESS_TOLERANCE)


@pytest.mark.parametrize("pol", ["p", "s"])
@pytest.mark.parametrize("stack", [GOLD_SPR, SILVER_SPR, BRAGG, ABSORBING],
                         ids=["gold", "silver", "bragg", "absorbing"])
def test_agrees_with_the_numpy_model(pol, stack):
    index, thickness, wavelength = stack
    res = tmstack.reflect(index=index, thickness=thickness, wavelength=wavelength, angles=ANGLES,
                          pol=pol)
    for got, want in zip((res.r, res.t, res.R, res.T),
                         stack_model(index, thickness, wavelength, ANGLES, pol)):
        assert_close(got, want, PHYSICS_TOLERANCE)
    # the program's evaluation: its pi shows at about 1e-8
    program = tmstack.reflect(index=index, thickness=thickness, wavelength=wavelength,
                              angles=ANGLES, pol=pol, program=True)
    r, t, R, T = stack_model(index, thickness, wavelength, ANGLES, pol, pi=PI_VALUE)
    tolerance = 1e-10 if np.all(np.imag(index) == 0) else ABSORBING_TOLERANCE
    for got, want in ((program.r, r), (program.t, t), (program.R, R), (program.T, T)):
        assert_close(got, want, tolerance)
    assert np.abs(program.R - res.R).max() > 0  # the two evaluations are not the same


@pytest.mark.parametrize("pol", ["p", "s"])
def test_lossless_stacks_conserve_energy_below_the_critical_angle(pol):
    # the Bragg mirror from glass into air: critical angle asin(1 / 1.5)
    index, thickness, wavelength = BRAGG
    critical = math.degrees(math.asin(1 / 1.5))
    below = np.linspace(0, critical - 0.01, 200)
    beyond = np.linspace(critical + 0.01, 89.9, 200)
    res = tmstack.reflect(index=index, thickness=thickness, wavelength=wavelength,
                          angles=below, pol=pol)
    np.testing.assert_allclose(res.R + res.T, 1, rtol=0, atol=1e-12)
    np.testing.assert_allclose(res.A, 0, rtol=0, atol=1e-12)
    assert res.T.min() > 0
    res = tmstack.reflect(index=index, thickness=thickness, wavelength=wavelength,
                          angles=beyond, pol=pol)
    assert (res.T == 0).all()
    np.testing.assert_allclose(res.R, 1, rtol=0, atol=1e-12)


@pytest.mark.parametrize("pol", ["p", "s"])
def test_absorbing_stacks_absorb(pol):
    rng = np.random.default_rng(7)
    for _ in range(20):
        media = rng.integers(3, 11)
        index = rng.uniform(1, 3, media) + 1j * rng.uniform(0, 2, media) * (rng.random(media) < 0.5)
        index[0] = index[0].real
        thickness = rng.uniform(0, 0.3, media - 2)
        res = tmstack.reflect(index=index, thickness=thickness, wavelength=0.6, angles=ANGLES,
                              pol=pol)
        assert res.A.min() >= -1e-12
        assert 0 <= res.R.min() and res.R.max() <= 1 + 1e-12
        assert 0 <= res.T.min() and res.T.max() <= 1 + 1e-12


@pytest.mark.parametrize("pol", ["p", "s"])
def test_transmittance_is_reciprocal(pol):
    # through an absorbing stack between two transparent media, T is the same
    # both ways at angles with the same tangential wave vector
    index = [1.5, 2.3 + 0.1j, 0.2 + 3.4j, 1.38, 1.33]
    thickness = [0.08, 0.03, 0.12]
    angles = np.linspace(0, 60, 61)
    sin_exit = 1.5 * np.sin(radians(angles)) / 1.33
    back_angles = np.degrees(np.arcsin(sin_exit))
    forward = tmstack.reflect(index=index, thickness=thickness, wavelength=0.6, angles=angles,
                              pol=pol)
    backward = tmstack.reflect(index=index[::-1], thickness=thickness[::-1], wavelength=0.6,
                               angles=back_angles, pol=pol)
    np.testing.assert_allclose(forward.T, backward.T, rtol=1e-9)
    assert not np.allclose(forward.R, backward.R)  # R is not reciprocal with losses


@pytest.mark.parametrize("program", [False, True])
def test_ellipsometry(program):
    index, thickness, wavelength = GOLD_SPR
    stack = dict(index=index, thickness=thickness, wavelength=wavelength, angles=ANGLES,
                 program=program)
    ell = tmstack.ellipsometry(**stack)
    p = tmstack.reflect(**stack)
    s = tmstack.reflect(pol="s", **stack)
    assert ell.rho.tobytes() == (p.r / s.r).tobytes()
    rho = np.tan(np.radians(ell.psi)) * np.exp(1j * np.radians(ell.delta))
    np.testing.assert_allclose(rho, ell.rho, rtol=1e-12)
    assert ((0 <= ell.psi) & (ell.psi <= 90)).all()
    assert ((-180 < ell.delta) & (ell.delta <= 180)).all()
    # a bare dielectric: Delta = 180 below Brewster's angle, 0 beyond, psi = 45 at 0
    bare = tmstack.ellipsometry(index=[1, 1.5], thickness=[], wavelength=0.5, angles=[0, 30, 70],
                                program=program)
    np.testing.assert_allclose(bare.delta, [180, 180, 0], atol=1e-12)
    np.testing.assert_allclose(bare.psi[0], 45, atol=1e-12)


def test_ellipsometry_conventions_and_ranges():
    index, thickness, wavelength = GOLD_SPR
    angles = np.concatenate([[0], ANGLES[1:], [30, 70]])
    stack = dict(index=index, thickness=thickness, wavelength=wavelength, angles=angles)
    plus = tmstack.ellipsometry(**stack)
    minus = tmstack.ellipsometry(convention="n-ik", **stack)
    assert minus.psi.tobytes() == plus.psi.tobytes()
    assert minus.rho.tobytes() == np.conj(plus.rho).tobytes()
    # Delta changes sign, except 180, which stays in (-180, 180]
    assert minus.delta[0] == plus.delta[0] == 180
    np.testing.assert_allclose(minus.delta[1:], -plus.delta[1:], atol=1e-12)
    assert ((-180 < minus.delta) & (minus.delta <= 180)).all()
    assert (plus.delta < 0).any() and (plus.delta > 0).any()  # the test can tell them apart
    for ell in (plus, minus):
        full = tmstack.ellipsometry(delta_range="[0,360)", convention=(
            "n+ik" if ell is plus else "n-ik"), **stack)
        assert ((0 <= full.delta) & (full.delta < 360)).all()
        np.testing.assert_allclose(np.exp(1j * np.radians(full.delta)),
                                   np.exp(1j * np.radians(ell.delta)), atol=1e-12)
        assert full.delta[0] == 180
    bare = tmstack.ellipsometry(index=[1, 1.5], thickness=[], wavelength=0.5, angles=[0, 70],
                                delta_range="[0,360)", convention="n-ik")
    np.testing.assert_allclose(bare.delta, [180, 0], atol=1e-12)


@pytest.mark.parametrize("option, value, message", [
    ("convention", "n+jk", r"^convention: 'n\+ik' or 'n-ik', got 'n\+jk'$"),
    ("delta_range", "[-180,180)", r"^delta_range: '\(-180,180\]' or '\[0,360\)', got"),
])
def test_ellipsometry_options_are_checked(option, value, message):
    with pytest.raises(ValueError, match=message):
        tmstack.ellipsometry(index=[1, 1.5], thickness=[], wavelength=0.5, angles=10,
                             **{option: value})


def test_shapes_and_wavelength_rows():
    lambdas = np.array([0.5, 0.6328, 0.8])
    gold = np.array([0.97 + 1.87j, 0.18 + 3.0j, 0.16 + 5.1j])  # over the wavelengths
    kwargs = dict(index=[1.515, gold, 1.333], thickness=[0.047], wavelength=lambdas)
    for pol in ("p", "s"):
        res = tmstack.reflect(angles=ANGLES, pol=pol, **kwargs)
        for name in ("r", "t", "R", "T", "A"):
            assert getattr(res, name).shape == (3, ANGLES.size), name
        for row, wavelength in enumerate(lambdas):
            alone = tmstack.reflect(index=[1.515, gold[row], 1.333], thickness=[0.047],
                                    wavelength=wavelength, angles=ANGLES, pol=pol)
            for name in ("r", "t", "R", "T", "A"):
                assert getattr(res, name)[row].tobytes() == getattr(alone, name).tobytes()
    assert tmstack.reflect(angles=45.0, **kwargs).R.shape == (3,)
    one = tmstack.reflect(index=[1, 1.5], thickness=[], wavelength=0.5, angles=0.0)
    assert np.ndim(one.R) == 0 and abs(one.R - 0.04) < 1e-15
    assert tmstack.reflect(index=[1, 1.5], thickness=(), wavelength=0.5, angles=[]).R.shape == (0,)
    assert tmstack.ellipsometry(angles=ANGLES, **kwargs).psi.shape == (3, ANGLES.size)


def test_one_medium_reflects_nothing():
    res = tmstack.reflect(index=[1.5], thickness=[], wavelength=0.5, angles=ANGLES)
    assert (res.R == 0).all() and (res.r == 0).all()


@pytest.mark.parametrize("kwargs, message", [
    (dict(index=[1.0] * 11, thickness=[0.1] * 9, program=True), "1 to 10 media"),
    (dict(index=[], program=True), "1 to 10 media"),
    (dict(index=[]), "at least one medium"),
    (dict(index=1.5), "index: a list of"),
    (dict(thickness=[0.1, 0.2]), "thickness"),
    (dict(angles=[[1, 2]]), "angles"),
    (dict(wavelength=[[0.5]]), "wavelength"),
    (dict(index=[1.5, [0.2 + 3j, 0.3 + 3j], 1.0]), r"index\[1\]"),
    (dict(angles=[np.nan], program=True), "finite"),
    (dict(pol="x"), "pol"),
    (dict(errors="ignore"), "errors"),
    (dict(threads=0), "threads"),
    (dict(threads=2**40), "threads"),
    (dict(program="yes"), "program: True or False"),
])
def test_argument_errors(kwargs, message):
    arguments = dict(index=[1.5, 0.2 + 3.4j, 1], thickness=[0.05], wavelength=0.63, angles=ANGLES)
    arguments.update(kwargs)
    with pytest.raises(ValueError, match=message):
        tmstack.reflect(**arguments)


def test_the_physics_takes_any_number_of_media():
    # 40 quarter-wave pairs: a mirror far beyond the program's 10 media
    index = [1.5] + [2.3, 1.38] * 40 + [1.0]
    thickness = [0.55 / 4 / 2.3, 0.55 / 4 / 1.38] * 40
    res = tmstack.reflect(index=index, thickness=thickness, wavelength=0.55, angles=[0, 10])
    np.testing.assert_allclose(res.R, 1, atol=1e-12)
    for got, want in zip((res.r, res.t, res.R, res.T),
                         stack_model(index, thickness, 0.55, [0, 10], "p")):
        assert_close(got, want, 1e-9)


# numpy would drop the imaginary parts with a warning
@pytest.mark.parametrize("kwargs", [
    dict(angles=40 + 1j),
    dict(angles=[40, 41 + 0.5j]),
    dict(angles=np.array([40, 41], dtype=complex)),  # even with imaginary parts 0
    dict(wavelength=0.63 + 0.01j),
    dict(wavelength=[0.63, 0.64 + 0.01j]),
    dict(thickness=[0.05 + 0.001j]),
    dict(thickness=[np.complex64(0.05)]),
], ids=lambda kwargs: "-".join(f"{k}={v!r}" for k, v in kwargs.items()))
def test_complex_values_of_real_arguments_are_refused(kwargs):
    arguments = dict(index=[1.5, 0.2 + 3.4j, 1], thickness=[0.05], wavelength=0.63, angles=ANGLES)
    arguments.update(kwargs)
    (name,) = kwargs
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for call in (tmstack.reflect, tmstack.ellipsometry):
            with pytest.raises(ValueError, match=f"^{name}: real numbers, got complex"):
                call(**arguments)


def test_the_programs_run_time_errors_name_their_points():
    with pytest.raises(tmstack.RunTimeError) as caught:
        tmstack.reflect(index=[1.5, 1], thickness=[], wavelength=[0.5, 0.0], angles=[1, 2],
                        program=True)
    error = caught.value
    assert (error.number, error.place, error.point) == (200, "0002:0002", (1, 0))
    assert error.console == "Runtime error 200 at 0002:0002."
    assert str(error) == ("Runtime error 200 at 0002:0002. At wavelength 0, angle 1 degrees "
                          "(point (1, 0)): the wavelength is 0, and the stack has layers; give "
                          "the wavelength")
    res = tmstack.reflect(index=[1.5, 1], thickness=[], wavelength=[0.5, 0.0], angles=[1, 2],
                          errors="nan", program=True)
    assert np.isfinite(res.R[0]).all() and np.isnan(res.R[1]).all()
    assert np.isnan(res.r[1]).all() and np.isnan(res.T[1]).all()


# The program's failures in a sweep, in words: (stack, number, place, point,
# the words after the console line)
PROGRAM_FAILURES = [
    # the thick absorber's matrix overflows from about 33 degrees on
    (dict(index=[1.0, 1.0 + 0.5j, 1.0], thickness=[50.0], wavelength=0.5), 205, "0003:0004", 33,
     "At wavelength 0.5, angle 33 degrees (point 33): a complex division overflows (parts "
     "beyond about 1.3E154): index[1] = (1+0.5j), 100.0 wavelengths thick (thickness 50), "
     "absorbs too strongly to compute (its imaginary phase thickness here is 356.7"),
    # beyond total reflection the field dies away across a thick gap
    (dict(index=[1.5, 1.0, 1.5], thickness=[500.0], wavelength=0.5), 205, "0003:0004", 42,
     "At wavelength 0.5, angle 42 degrees (point 42): a complex division overflows (parts "
     "beyond about 1.3E154): beyond total reflection the field dies away across index[1] = "
     "(1+0j), 1000.0 wavelengths thick (thickness 500), too strongly to compute (its imaginary "
     "phase thickness here is 540.7, beyond about 354.9); use a thinner layer, or end the "
     "sweep before 41.9 degrees"),
    (dict(index=[1e300, 1.0], thickness=[], wavelength=0.5), 205, "0003:0003", 0,
     "At wavelength 0.5, angle 0 degrees (point 0): a complex multiplication overflows (parts "
     "beyond about 1.3E154): check for extreme indices"),
]


@pytest.mark.parametrize("stack, number, place, point, words", PROGRAM_FAILURES)
def test_the_programs_failures_in_words(stack, number, place, point, words):
    with pytest.raises(tmstack.RunTimeError) as caught:
        tmstack.reflect(angles=np.linspace(0, 90, 91), program=True, **stack)
    error = caught.value
    assert (error.number, error.place, error.point) == (number, place, point)
    assert str(error).startswith(f"{error.console} {words}"), str(error)


def test_the_physics_evaluates_the_thick_absorber():
    # the program's overflow has a value here: the layer lets no light through
    res = tmstack.reflect(index=[1.0, 1.0 + 0.5j, 1.0], thickness=[50.0], wavelength=0.5,
                          angles=np.linspace(0, 90, 91))
    assert np.isfinite(res.R).all() and res.T.max() < 1e-200


# The physics: points without a finite value, and the likely cause named.
NO_FINITE_VALUE = [
    # an exit medium of index 0: no finite p field (s light is defined there)
    (dict(index=[1.5, 0.0], thickness=[], angles=30), "p", r"index\[1\] is exactly 0"),
    # an interior layer of index 0 at normal incidence: no interface it meets is defined
    (dict(index=[1, 1.5, 0.0, 1], thickness=[0.1, 0.1], angles=0), "p",
     r"index\[2\] is exactly 0"),
    # an index of 0 at normal incidence, for s too
    (dict(index=[1.5, 0.0, 1.0], thickness=[0.05], angles=0), "s",
     r"N cos theta is 0 in index\[1\] at this angle"),
    (dict(index=[1.5, 1e200 + 1e200j, 1.0], thickness=[0.05], angles=30), "p",
     r"index\[1\] = 1e\+200\+1e\+200j is too large to compute"),
]


@pytest.mark.parametrize("stack, pol, cause", NO_FINITE_VALUE)
def test_a_point_without_a_finite_value_raises_in_words(stack, pol, cause):
    with pytest.raises(tmstack.RunTimeError) as caught:
        tmstack.reflect(wavelength=0.6, pol=pol, **stack)
    error = caught.value
    assert (error.number, error.place, error.console, error.point) == (None, None, None, 0)
    angle = stack["angles"]
    assert re.match(rf"no finite result at wavelength 0.6, angle {angle} degrees \(point 0\): "
                    rf"{cause}", str(error)), str(error)
    back = pickle.loads(pickle.dumps(error))
    assert (back.number, back.place, back.point, str(back)) == (None, None, 0, str(error))
    with pytest.raises(tmstack.RunTimeError, match="^no finite result at wavelength 0.6"):
        tmstack.ellipsometry(wavelength=0.6, **stack)
    res = tmstack.reflect(wavelength=0.6, pol=pol, errors="nan", **stack)
    for name in ("r", "t", "R", "T", "A"):
        assert np.isnan(getattr(res, name)), name


def test_the_first_point_without_a_finite_value_in_sweep_order():
    stack = dict(index=[1.5, np.array([1.38, 0.0])], thickness=[], wavelength=[0.6, 0.7],
                 angles=[10, 20])
    with pytest.raises(tmstack.RunTimeError, match=r"^no finite result at wavelength 0.7, angle "
                       r"10 degrees \(point \(1, 0\)\): index\[1\] is exactly 0"):
        tmstack.reflect(**stack)
    assert np.isfinite(tmstack.reflect(pol="s", **stack).R).all()
    res = tmstack.reflect(errors="nan", **stack)
    for name in ("r", "t", "R", "T"):
        values = getattr(res, name)
        assert np.isfinite(values[0]).all() and np.isnan(values[1]).all(), name
    assert np.isnan(res.r[1].imag).all() and np.isnan(res.t[1].imag).all()
    # ellipsometry: NaN where r_p or r_s has no finite value
    ell = tmstack.ellipsometry(errors="nan", **stack)
    for values in (ell.psi, ell.delta, ell.rho):
        assert np.isfinite(values[0]).all() and np.isnan(values[1]).all()


def test_zero_divisors_warn_with_their_points(capfd):
    # an exit medium of index 0: both divisions by it are zero divisors
    with pytest.warns(tmstack.ZeroDivisorWarning) as caught:
        res = tmstack.reflect(index=[1.5, 1.38, 0], thickness=[0.1], wavelength=0.5,
                              angles=[10, 20, 30], program=True)
    assert caught[0].message.points == (0, 1, 2)
    assert "0, 1, 2" in str(caught[0].message)
    assert res.R.shape == (3,)
    with pytest.warns(tmstack.ZeroDivisorWarning) as caught:
        tmstack.reflect(index=[1.5, 1.38, 0], thickness=[0.1], wavelength=[0.5, 0.6],
                        angles=[10, 20], program=True)
    assert caught[0].message.points == ((0, 0), (0, 1), (1, 0), (1, 1))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for program in (True, False):
            tmstack.reflect(index=[1.5, 1.38, 1], thickness=[0.1], wavelength=0.5,
                            angles=[10, 20], program=program)
    out, err = capfd.readouterr()
    assert (out, err) == ("", "")  # the library prints nothing


def test_the_interpreter_lock_is_released_while_the_core_computes():
    index, thickness, wavelength = BRAGG
    angles = np.linspace(0, 90, 1_000_000)
    gaps = []
    took = []
    done = threading.Event()

    def compute():  # on one thread, so that it takes a while
        begun = time.perf_counter()
        tmstack.reflect(index=index, thickness=thickness, wavelength=wavelength, angles=angles,
                        threads=1)
        took.append(time.perf_counter() - begun)
        done.set()

    worker = threading.Thread(target=compute)
    worker.start()
    last = time.perf_counter()
    while not done.is_set():
        now = time.perf_counter()
        gaps.append(now - last)
        last = now
        time.sleep(0.001)
    worker.join()
    # holding the lock through the computation would stop this loop for all of it; the call's
    # own time is the measure, since a faster processor makes the whole shorter
    assert len(gaps) >= 10
    assert max(gaps) < 0.5 * took[0]


# Threads: the core's sweep engine starts them, never this module.

def _in_a_limited_process(code, address_space):
    """Runs code in a Python of its own whose address space is limited, so
    that the system can start only a few threads (8 MiB of stack each)."""
    import resource

    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))

    # numpy's BLAS (OpenBLAS where installed) starts a thread per processor at
    # import; under the limit those fail and can hang the import.
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    return subprocess.run([sys.executable, "-c", code], preexec_fn=limit, capture_output=True,
                          timeout=120, env=env)


def test_threads_the_system_cannot_start_are_fewer_threads():
    silver, thickness, _ = SILVER_SPR
    calls = [
        # many short rows, one thread asked for each
        ("np.linspace(0.5, 0.7, 40000)", "[44.0]", "p"),
        # one long row, worth hundreds of threads
        ("0.63", "np.linspace(0, 89, 2_000_000)", "s"),
    ]
    for wavelength, angles, pol in calls:
        expected = tmstack.reflect(index=silver, thickness=thickness, wavelength=eval(wavelength),
                                   angles=eval(angles), pol=pol, threads=1)
        code = ("import sys, numpy as np, tmstack\n"
                f"res = tmstack.reflect(index={silver!r}, thickness={thickness!r}, "
                f"wavelength={wavelength}, angles={angles}, pol={pol!r}, threads=40000)\n"
                "sys.stdout.buffer.write(res.R.tobytes())\n")
        done = _in_a_limited_process(code, 1 << 30)
        assert done.returncode == 0, done.stderr.decode()
        assert done.stdout == np.asarray(expected.R).tobytes()


def _thread_count():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("Threads:"):
                return int(line.split()[1])
    raise AssertionError("no thread count in /proc/self/status")


@pytest.mark.parametrize("pol", ["p", "s"])
def test_threads_are_at_most_as_many_as_asked(pol):
    index, thickness, wavelength = BRAGG
    angles = np.linspace(0, 90, 2_000_000)
    before = _thread_count()
    most = [before]
    done = threading.Event()

    def watch():
        while not done.is_set():
            most.append(_thread_count())
            time.sleep(0.0005)

    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        res = tmstack.reflect(index=index, thickness=thickness, wavelength=wavelength,
                              angles=angles, pol=pol, threads=2)
    finally:
        done.set()
        watcher.join()
    # this thread, the watcher and one more for the core
    assert max(most) <= before + 2
    one = tmstack.reflect(index=index, thickness=thickness, wavelength=wavelength,
                          angles=angles, pol=pol, threads=1)
    assert res.R.tobytes() == one.R.tobytes()


def test_a_child_of_fork_sweeps_on_threads_of_its_own():
    # The core's threads are started once and kept; a child of fork() has
    # none of them, and the lock of the parent's pool may have been held by
    # another thread at the fork: the child must sweep without them.
    code = ("import os, threading, numpy as np, tmstack\n"
            "kw = dict(index=[1.5, 0.2 + 3.4j, 1.0], thickness=[0.05], wavelength=0.63,\n"
            "          angles=np.linspace(0, 89, 100000), threads=4)\n"
            "before = tmstack.reflect(**kw).R.tobytes()\n"
            "stop = threading.Event()\n"
            "def sweeps():\n"
            "    while not stop.is_set():\n"
            "        tmstack.reflect(**kw)\n"
            "beside = threading.Thread(target=sweeps)\n"
            "beside.start()\n"
            "for program in (False, True) * 4:\n"
            "    child = os.fork()\n"
            "    if child == 0:\n"
            "        same = tmstack.reflect(**kw).R.tobytes() == before\n"
            "        os._exit(0 if same and tmstack.reflect(program=program, **kw).R.size else 1)\n"
            "    assert os.waitpid(child, 0)[1] == 0\n"
            "stop.set()\n"
            "beside.join()\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, timeout=60,
                          env=os.environ)
    assert done.returncode == 0, done.stderr.decode()


def test_errors_nan_where_every_point_fails_takes_one_pass():
    # Every point overflows: each block is evaluated once more, one point at
    # a time, going on past its failures, instead of restarting after each
    # failing point. A generous time-out, not a timing.
    code = ("import numpy as np, tmstack, sys\n"
            "kw = dict(index=[1.5, 1e200 + 1e200j, 1.0], thickness=[0.05], wavelength=0.63,\n"
            "          angles=np.linspace(0, 89, 128000), errors='nan', program=True)\n"
            "many = tmstack.reflect(**kw)\n"
            "one = tmstack.reflect(threads=1, **kw)\n"
            "assert np.isnan(many.R).all() and many.R.tobytes() == one.R.tobytes()\n"
            "assert np.isnan(many.T).all() and many.T.tobytes() == one.T.tobytes()\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, timeout=60,
                          env=os.environ)
    assert done.returncode == 0, done.stderr.decode()


def test_a_keyboard_break_stops_a_long_call_soon():
    index, thickness, wavelength = BRAGG
    arguments = dict(index=index, thickness=thickness, wavelength=wavelength,
                     angles=np.linspace(0, 90, 4_000_000), threads=1)
    started = time.perf_counter()
    tmstack.reflect(**arguments)
    whole = time.perf_counter() - started
    delay = min(0.1, whole / 10)  # a tenth of the call on a processor that makes it short
    assert whole > 0.1  # long enough to tell a stop from the end of the call
    timer = threading.Timer(delay, os.kill, (os.getpid(), signal.SIGINT))
    started = time.perf_counter()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            tmstack.reflect(**arguments)
    finally:
        timer.join()
    stopped = time.perf_counter() - started
    # within a tenth of a second of the signal, with room for a loaded machine
    assert stopped < delay + 0.5 * (whole - delay)


# program=True: t and T, formed at their first use from what the call kept
# (or, where a point is not clean there, by evaluating the layers again), are
# bit for bit those of the core's pass that forms r, t, R and T together.
LONG_ANGLES = np.linspace(-89, 89, 20001)
TRANSMISSION_CASES = [
    # (index, thickness, wavelength, angles, errors)
    (*BRAGG, LONG_ANGLES, "raise"),  # long: the threads' blocks
    (ABSORBING[0], ABSORBING[1], [0.5, 0.7], ANGLES, "raise"),
    (*GOLD_SPR, ANGLES, "raise"),
    ([2j, 1.5], [], 0.5, ANGLES, "raise"),  # Re q_1 = 0: T is 0, from the second pass
    ([1.5, 1.38, 0], [0.1], 0.5, LONG_ANGLES, "raise"),  # zero divisors at every point
    ([1.5, 1.38, 1], [0.1], [0.5, 0.0], ANGLES, "nan"),  # a row that fails
    ([1.5], [], 0.5, ANGLES, "raise"),  # one medium
]


@pytest.mark.parametrize("pol", ["p", "s"])
@pytest.mark.parametrize("index, thickness, wavelength, angles, errors", TRANSMISSION_CASES)
def test_transmission_at_first_use_is_the_full_pass(pol, index, thickness, wavelength, angles,
                                                    errors):
    from tmstack import _core, _optics
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tmstack.ZeroDivisorWarning)
        res = tmstack.reflect(index=index, thickness=thickness, wavelength=wavelength,
                              angles=angles, pol=pol, errors=errors, program=True)
        t, T = res.t, res.T
    table, thicknesses, lambdas, angle_list, shape, _, threads = _optics._arguments_checked(
        index, thickness, wavelength, angles, pol, errors, None)
    every = _optics.ALL_S if pol == "s" else _optics.ALL_P
    r_all, t_all, R_all, T_all = _core.evaluate(table, thicknesses, lambdas, angle_list, every,
                                                errors == "raise", threads, program=True)[:4]
    assert t.tobytes() == t_all.reshape(shape).tobytes()
    assert T.tobytes() == T_all.reshape(shape).tobytes()
    assert res.R.tobytes() == R_all.reshape(shape).tobytes()
    assert res.r.tobytes() == r_all.reshape(shape).tobytes()


@pytest.mark.parametrize("index, program", [
    (np.array(BRAGG[0], dtype=complex), True),  # the kept sums
    (np.array([2j, 1.5]), True),                # the second pass
    (np.array(BRAGG[0], dtype=complex), False),
])
def test_results_do_not_read_the_callers_arrays_after_the_call(index, program):
    thickness = np.array(BRAGG[1]) if index.size > 2 else np.array([])
    angles = np.abs(LONG_ANGLES)
    wavelength = np.array([0.55, 0.6])
    want = tmstack.reflect(index=index.copy(), thickness=thickness.copy(),
                           wavelength=wavelength.copy(), angles=angles.copy(), program=program)
    res = tmstack.reflect(index=index, thickness=thickness, wavelength=wavelength, angles=angles,
                          program=program)
    index[:] = 1
    thickness[:] = 0.3
    wavelength[:] = 0.9
    angles[:] = 10
    for name in ("r", "t", "R", "T"):
        assert getattr(res, name).tobytes() == getattr(want, name).tobytes(), name
