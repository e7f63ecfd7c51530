"""tmstack.resonance and tmstack.critical_angle on curves from tmstack.reflect.

References are independent of the sampled curve: the dip's minimum by
scipy's minimize_scalar on reflect itself, its half-level crossings by
brentq on reflect, the critical angle by asin(n_out / n_prism) from math.
"""

import math

import numpy as np
import pytest
from scipy.optimize import brentq, minimize_scalar

import tmstack

WAVELENGTH = 0.633  # um
GOLD = 0.197 + 3.09j  # at 0.633 um
WATER = 1.333
START, END = 60.0, 86.0  # wide enough for the half-level crossings of both dips


def spr(prism, gold=GOLD):
    """R(angles) of prism / 50 nm gold / water for p light."""
    def R(angles):
        return tmstack.reflect(index=[prism, gold, WATER], thickness=[0.05],
                               wavelength=WAVELENGTH, angles=angles, pol="p", unit="um").R
    return R


@pytest.fixture(scope="module", params=[
    pytest.param((1.515, GOLD), id="1.515-gold"),
    pytest.param((1.5, GOLD), id="1.5-gold"),
    pytest.param((1.515, tmstack.materials.GOLD), id="1.515-materials.GOLD"),
])
def dip(request):
    """The curve and its dense reference: minimum angle and value from a
    0.001 degree evaluation refined on reflect, and the full width between
    the crossings of halfway to the baseline (the maximum below the dip)."""
    R = spr(*request.param)
    dense = np.arange(START, END, 0.001)
    Rd = R(dense)
    k = int(np.argmin(Rd))
    best = minimize_scalar(lambda t: float(R(t)), bracket=(dense[k - 1], dense[k], dense[k + 1]),
                           tol=1e-10)
    baseline = Rd[:k + 1].max()
    half = 0.5 * (best.fun + baseline)
    lower = brentq(lambda t: float(R(t)) - half, START, best.x, xtol=1e-12)
    upper = brentq(lambda t: float(R(t)) - half, best.x, END, xtol=1e-12)
    return R, best.x, best.fun, upper - lower


# Measured worst cases over 7 offsets of the sampling grid, all three dips:
# angle 0.011 steps at 0.1 (about 0.001 degrees: the fit's own error, the
# same at every step; the broader dip of materials.GOLD), 0.0051 at 0.25,
# 0.0029 at 0.5; minimum 1.2e-4; fwhm (the crossings interpolated linearly)
# 0.014 steps at 0.1, 0.013 at 0.25, 0.023 at 0.5.
ANGLE_TOL = 0.02      # in steps
MINIMUM_TOL = 2e-4    # in R
FWHM_TOL = 0.04       # in steps


@pytest.mark.parametrize("step", [0.1, 0.25, 0.5])
@pytest.mark.parametrize("offset", [0.0, 0.37, 0.81])  # fractions of a step
def test_sampled_dip_matches_dense_reference(dip, step, offset):
    R, angle, minimum, fwhm = dip
    angles = np.arange(START + offset * step, END, step)
    res = tmstack.resonance(angles, R(angles))
    assert abs(res.angle - angle) <= ANGLE_TOL * step
    assert abs(res.minimum - minimum) <= MINIMUM_TOL
    assert abs(res.fwhm - fwhm) <= FWHM_TOL * step
    assert res.baseline == R(angles)[angles < res.angle].max()


# sigma 1e-3 in R: over 200 draws the rms error was at most 0.0036 degrees
# (0.1 step), 0.0060 (0.25) and 0.0089 (0.5), the worst 0.010, 0.022, 0.033.
@pytest.mark.parametrize("step, tol", [(0.1, 0.015), (0.25, 0.03), (0.5, 0.04)])
def test_noisy_dip_angle(dip, step, tol):
    R, angle, minimum, _ = dip
    angles = np.arange(START, END, step)
    rng = np.random.default_rng(20261225)
    errors = [tmstack.resonance(angles, R(angles) + rng.normal(0, 1e-3, angles.size)).angle - angle
              for _ in range(20)]
    assert np.max(np.abs(errors)) <= tol
    assert np.sqrt(np.mean(np.square(errors))) <= tol / 2


def bare(prism, out, pol):
    def R(angles):
        return tmstack.reflect(index=[prism, out], thickness=[], wavelength=WAVELENGTH,
                               angles=angles, pol=pol).R
    return R


# The kink fit lands below theta_c: measured over 11 grid offsets at 0.1
# degree steps, at most 0.22 steps for bare interfaces (0.07 at 0.05 degree
# steps, in water), 0.043 steps behind gold at 0.05 degrees.
@pytest.mark.parametrize("R, out, start, end, step, tol", [
    pytest.param(bare(1.515, WATER, "s"), WATER, 50, 75, 0.1, 0.25, id="water-s"),
    pytest.param(bare(1.515, WATER, "p"), WATER, 50, 75, 0.1, 0.25, id="water-p"),
    pytest.param(bare(1.515, WATER, "p"), WATER, 30, 75, 0.1, 0.25, id="water-p-brewster"),
    pytest.param(bare(1.515, WATER, "s"), WATER, 50, 75, 0.05, 0.1, id="water-s-fine"),
    pytest.param(spr(1.515), WATER, 55, 85, 0.05, 0.06, id="gold-water-p"),
    pytest.param(bare(1.515, 1.0, "s"), 1.0, 30, 60, 0.1, 0.25, id="air-s"),
    pytest.param(bare(1.515, 1.0, "p"), 1.0, 30, 60, 0.1, 0.25, id="air-p"),
])
@pytest.mark.parametrize("offset", [0.0, 0.5])
def test_critical_angle(R, out, start, end, step, tol, offset):
    angles = np.arange(start + offset * step, end, step)
    expected = math.degrees(math.asin(out / 1.515))
    assert abs(tmstack.critical_angle(angles, R(angles)) - expected) <= tol * step


def test_critical_angle_noisy():
    # sigma 1e-3: over 50 seeds the worst error was 0.005 degrees bare, 0.025 behind gold
    expected = math.degrees(math.asin(WATER / 1.515))
    rng = np.random.default_rng(7)
    for R, tol in ((bare(1.515, WATER, "s"), 0.01), (spr(1.515), 0.04)):
        angles = np.arange(55, 85, 0.05)
        clean = R(angles)
        for _ in range(10):
            assert abs(tmstack.critical_angle(angles, clean + rng.normal(0, 1e-3, angles.size))
                       - expected) <= tol


@pytest.mark.parametrize("angles, R, words", [
    pytest.param(np.arange(60.0, 80.0, 0.5), np.zeros(39), "one length", id="unequal"),
    pytest.param([60.0, 61.0, 61.0, 62.0, 63.0, 64.0, 65.0, 66.0], np.linspace(1, 0, 8),
                 "strictly increasing", id="repeated-angle"),
    pytest.param(np.arange(70.0, 60.0, -0.5), np.linspace(1, 0, 20), "strictly increasing",
                 id="decreasing"),
    pytest.param(np.arange(60.0, 70.0, 0.5), np.r_[np.linspace(1, 0, 10), [np.nan] * 10],
                 "finite", id="nan-R"),
    pytest.param(np.r_[np.arange(60.0, 69.0, 1.0), np.nan], np.linspace(1, 0, 10), "finite",
                 id="nan-angle"),
    pytest.param(np.zeros((2, 10)), np.zeros((2, 10)), "1-D", id="2-d"),
    pytest.param([60.0, 61.0, 62.0], [1.0, 0.0, 1.0], "at least", id="few-points"),
])
@pytest.mark.parametrize("function", [tmstack.resonance, tmstack.critical_angle])
def test_bad_curves(function, angles, R, words):
    with pytest.raises(ValueError, match=words):
        function(angles, R)


@pytest.mark.parametrize("start, end, step, words", [
    pytest.param(60, 76, 0.25, "wider range", id="cut-above"),  # ends inside the dip at 75.5
    pytest.param(74, 86, 0.25, "wider range", id="cut-below"),  # starts inside it
    pytest.param(60, 80, 0.25, "wider range", id="half-level-beyond-80"),
    pytest.param(60, 86, 2.0, "more finely", id="coarse"),
])
def test_dip_not_framed(start, end, step, words):
    angles = np.arange(start, end, step)
    with pytest.raises(ValueError, match=words):
        tmstack.resonance(angles, spr(1.515)(angles))


def test_critical_angle_outside_range():
    angles = np.arange(63, 70, 0.1)  # past theta_c = 61.6: R only falls into the dip
    with pytest.raises(ValueError, match="no edge"):
        tmstack.critical_angle(angles, spr(1.515)(angles))
