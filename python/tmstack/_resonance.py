"""resonance and critical_angle: the two numbers an SPR measurement is read
for, from a sampled reflectance curve R(theta). They need scipy (its least
squares), imported at the first call."""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np

# The rational model has 6 coefficients; one more point leaves a residual.
_MIN_FIT_POINTS = 7
# samples on either side of the steepest interval for the edge's fit
_KINK_SIDE = 4


@dataclass(frozen=True)
class Resonance:
    """A reflectance dip, read from a sampled curve.

    angle: the angle of the fitted minimum, in degrees.
    minimum: R at that angle (the dip's depth as a reflectance).
    fwhm: the full width at half minimum, in degrees: the distance between
        the two angles where R crosses (minimum + baseline) / 2.
    baseline: the curve's maximum at the angles below the dip.
    """

    angle: float
    minimum: float
    fwhm: float
    baseline: float


def _curve(angles, R):
    """angles and R as 1-D float arrays of one length, finite, angles
    strictly increasing; ValueError in words otherwise."""
    a = np.asarray(angles)
    r = np.asarray(R)
    for name, v in (("angles", a), ("R", r)):
        if np.iscomplexobj(v):
            raise ValueError(f"{name}: real numbers, got complex values")
        if v.ndim != 1:
            raise ValueError(f"{name}: a 1-D array, got shape {v.shape}")
    if a.size != r.size:
        raise ValueError(f"angles and R: arrays of one length, got {a.size} angles "
                         f"and {r.size} values of R")
    try:
        a = a.astype(float)
        r = r.astype(float)
    except (TypeError, ValueError):
        raise ValueError("angles and R: real numbers") from None
    for name, v in (("angles", a), ("R", r)):
        if not np.all(np.isfinite(v)):
            bad = int(np.flatnonzero(~np.isfinite(v))[0])
            raise ValueError(f"{name}: finite values, got {v[bad]} at point {bad}")
    steps = np.diff(a)
    if np.any(steps <= 0):
        bad = int(np.flatnonzero(steps <= 0)[0])
        raise ValueError(f"angles: strictly increasing, got {a[bad]} then {a[bad + 1]} "
                         f"at points {bad} and {bad + 1}")
    return a, r


def _crossing(a, r, level, start, step):
    """The angle where r first crosses level walking from start by step
    (+1 or -1), linear between the two samples around it; None when r
    stays below level to the end of the range."""
    i = start
    while 0 <= i + step < a.size:
        j = i + step
        if r[j] >= level:
            # r[i] < level <= r[j]: the straight line between them
            return a[i] + (a[j] - a[i]) * (level - r[i]) / (r[j] - r[i])
        i = j
    return None


def _rational_minimum(x, y):
    """The minimum (x, y) of the rational function
        f(x) = (p0 + p1 x + p2 x^2 + p3 x^3) / (1 + q1 x + q2 x^2)
    fitted to (x, y) by least squares, or None when the fit has no minimum
    inside the span of x or a pole there.

    Why this model: near a surface plasmon's pole k_sp, r ~ (alpha (k_x -
    k_sp) + beta) / (k_x - k_sp), so R = |r|^2 is a quadratic over a
    quadratic in k_x, asymmetric in general (a Lorentzian with a Fano-like
    tilt); across a dip k_x = n sin theta is close to linear in theta. The
    cubic term takes up the slow change of the background (alpha, beta)
    across a broad dip, which otherwise pulls the minimum by about a
    hundredth of a degree. The start is the linearised fit y D(x) = N(x)
    (linear least squares); the true residuals y - N/D are then minimised
    from there."""
    from scipy.optimize import least_squares  # here: import tmstack needs no scipy

    A = np.column_stack([np.ones_like(x), x, x * x, x ** 3, -x * y, -x * x * y])
    start, *_ = np.linalg.lstsq(A, y, rcond=None)

    def model(p, x):
        return (p[0] + x * (p[1] + x * (p[2] + x * p[3]))) / (1 + x * (p[4] + x * p[5]))

    p = least_squares(lambda p: model(p, x) - y, start, method="lm").x
    lo, hi = x[0], x[-1]
    if np.any(1 + np.linspace(lo, hi, 65) * (p[4] + np.linspace(lo, hi, 65) * p[5]) <= 0):
        return None
    # f' = 0 where N' D - N D' = 0
    N = np.polynomial.Polynomial(p[:4])
    D = np.polynomial.Polynomial([1.0, p[4], p[5]])
    best = None
    for root in (N.deriv() * D - N * D.deriv()).roots():
        t = root.real
        if abs(root.imag) > 1e-9 or not lo <= t <= hi:
            continue
        f = model(p, t)
        h = 1e-4 * (hi - lo)  # a minimum, not a maximum or an inflection
        if model(p, t - h) >= f and model(p, t + h) >= f and (best is None or f < best[1]):
            best = (t, f)
    return best


def resonance(angles, R) -> Resonance:
    """The angle, depth and width of the reflectance dip of a sampled curve.

    angles: the angles of incidence in degrees, a 1-D array, finite and
        strictly increasing (any spacing). R: the reflectance at each, a 1-D
        array of the same length, finite; measured (noisy) data is fine.

    The dip is around the curve's lowest sample. The baseline is the
    curve's maximum at the angles below it: on a Kretschmann curve the
    plateau of total reflection before the resonance, a level that does not
    depend on how far past the dip the sweep goes (R climbs on towards 1 at
    grazing incidence there). The half level lies halfway between the
    lowest sample and the baseline.

    angle and minimum: the minimum of the rational function
        R(x) = (p0 + p1 x + p2 x^2 + p3 x^3) / (1 + q1 x + q2 x^2),
    x the angle from the lowest sample, fitted by least squares to the
    contiguous samples around the lowest one whose R lies below the half
    level (at least 7 of them). Near a plasmon's pole |r|^2 has this form,
    asymmetric dips included, so the angle hardly depends on where the
    samples fall (a parabola through the lowest samples is pulled towards
    the steeper side). Should the fit have no minimum within those samples
    (a shallow dip buried in noise), a parabola fitted to the same samples
    gives angle and minimum.

    fwhm: the distance between the two angles where R crosses
    (minimum + baseline) / 2, with the fitted minimum, each found by
    linear interpolation between the two samples around it, walking
    outward from the dip.

    Raises ValueError: arrays of different lengths, not 1-D, not finite,
    angles not strictly increasing, fewer than 7 points or fewer than 7
    samples below the half level (sample more finely), and a dip that
    reaches an end of the range (R still below the half level at the first
    or last angle, or the curve rising less than halfway as high below the
    dip as above it: sweep a wider range).
    """
    a, r = _curve(angles, R)
    if a.size < _MIN_FIT_POINTS:
        raise ValueError(f"angles and R: at least {_MIN_FIT_POINTS} points, got {a.size}")
    m = int(np.argmin(r))
    baseline = r[:m + 1].max()
    half = 0.5 * (r[m] + baseline)

    lo = m
    while lo > 0 and r[lo - 1] < half:
        lo -= 1
    hi = m
    while hi < a.size - 1 and r[hi + 1] < half:
        hi += 1
    # A dip whose low-angle side the range cuts off has a low baseline:
    # the curve must rise at least halfway as high on that side as on the other.
    if baseline - r[m] < 0.5 * (r[m:].max() - r[m]):
        lo = 0
    if lo == 0 or hi == a.size - 1:
        end = a[0] if lo == 0 else a[-1]
        raise ValueError(f"the dip at {a[m]:g} degrees reaches the end of the range at {end:g} "
                         f"degrees (R does not rise to the dip's half level there): sweep "
                         "a wider range of angles")
    if hi - lo + 1 < _MIN_FIT_POINTS:
        raise ValueError(f"the dip at {a[m]:g} degrees has {hi - lo + 1} samples below its "
                         f"half level, too few for a fit of {_MIN_FIT_POINTS}: sample the "
                         "angles more finely")

    # x scaled to about -1 .. 1 keeps the least-squares problem well conditioned
    scale = 0.5 * (a[hi] - a[lo])
    x = (a[lo:hi + 1] - a[m]) / scale
    y = r[lo:hi + 1]
    found = _rational_minimum(x, y)
    if found is None:
        c2, c1, c0 = np.polyfit(x, y, 2)
        t = min(max(-c1 / (2 * c2), x[0]), x[-1]) if c2 > 0 else 0.0
        found = (t, c0 + t * (c1 + t * c2))
    angle = float(a[m] + found[0] * scale)
    minimum = float(found[1])

    level = 0.5 * (minimum + baseline)
    lower = _crossing(a, r, level, m, -1)
    upper = _crossing(a, r, level, m, +1)
    if lower is None or upper is None:
        end = a[0] if lower is None else a[-1]
        raise ValueError(f"the dip at {angle:.4f} degrees reaches the end of the range at "
                         f"{end:g} degrees: sweep a wider range of angles")
    return Resonance(angle=angle, minimum=minimum, fwhm=float(upper - lower),
                     baseline=float(baseline))


def critical_angle(angles, R) -> float:
    """The angle of total internal reflection's edge in a sampled curve, in
    degrees: where R rises most steeply to the plateau of total reflection.

    angles, R: as for resonance (1-D, one length, finite, angles strictly
        increasing).

    What is measured: the interval between samples with the largest
    finite-difference slope (R[i+1] - R[i]) / (angles[i+1] - angles[i])
    holds the edge; within it and its neighbours, the edge is the kink of
        R = R0 + c (theta - theta_e) + b_below sqrt(max(theta_e - theta, 0))
               + b_above sqrt(max(theta - theta_e, 0)),
    fitted by least squares to the 4 samples on either side of that
    interval: the place of the unbounded slope, between samples. With a
    resonance dip behind the plateau (a Kretschmann curve: the curve rises
    to a maximum, then falls to its minimum), only the slopes before that
    maximum count, so that the dip's steep far side does not.

    Relation to the indices: at theta_c = asin(n_out / n_prism) the exit
    medium's n_out cos theta passes from real to imaginary through 0, a
    square-root branch point of r, so a lossless exit medium puts this kink,
    with an unbounded slope, into R at theta_c itself, for s and p, with or
    without absorbing layers between (a metal film rounds the curve around
    the kink, not its place). The model leaves out the next terms of R in
    sqrt(theta_c - theta); the tests find the angle below theta_c by up to
    about a third of the sampling step for a bare interface, a few
    hundredths of a 0.05 degree step behind a gold film. An absorbing exit
    medium smooths the kink away: there the angle is only where the rise is
    steepest, no longer
    asin(Re n_out / n_prism). Calibrating angles: theta_c from known indices
    minus this angle is the offset of the angle scale.

    Raises ValueError for the arguments as resonance does, for fewer than 6
    points, and when the steepest rise lies at an end of the range (no edge
    inside it: sweep from below to above theta_c).
    """
    a, r = _curve(angles, R)
    if a.size < 6:
        raise ValueError(f"angles and R: at least 6 points, got {a.size}")
    m = int(np.argmin(r))
    top = int(np.argmax(r[:m + 1]))
    # A dip cut into the plateau: the edge is before the plateau's top.
    # A curve that merely falls to a minimum first (p light's Brewster angle)
    # or noise in the low part has no such deep dip, and the whole curve is searched.
    end = a.size
    if top > 0 and r[top] - r[m] > 0.5 * (r.max() - r.min()):
        end = top + 1
    slope = np.diff(r[:end]) / np.diff(a[:end])
    mid = 0.5 * (a[:end - 1] + a[1:end])
    i = int(np.argmax(slope))
    if i == 0 or i == slope.size - 1 or slope[i] <= 0:
        raise ValueError(f"the steepest rise of R is at the end of the range, at {mid[i]:.4f} "
                         "degrees: no edge of total reflection inside it; sweep from below to "
                         "above asin(n_out / n_prism)")
    return float(_kink(a, r, i))


def _kink(a, r, i):
    """The branch point theta_c of the samples around the interval
    (a[i], a[i+1]), fitted by least squares to
        R = R0 + c (theta - theta_c) + b_below sqrt(max(theta_c - theta, 0))
               + b_above sqrt(max(theta - theta_c, 0)),
    the form of |r|^2 on both sides of the edge, where the exit medium's
    n cos theta passes from real to imaginary through 0 (a square root of
    theta_c - theta). Linear in R0, c and the b's; theta_c is searched over
    the three intervals around the steepest one."""
    from scipy.optimize import minimize_scalar  # here: import tmstack needs no scipy

    lo, hi = max(i - _KINK_SIDE, 0), min(i + 1 + _KINK_SIDE, a.size - 1)
    x, y = a[lo:hi + 1], r[lo:hi + 1]

    def misfit(tc):
        d = x - tc
        A = np.column_stack([np.ones_like(x), d, np.sqrt(np.maximum(-d, 0)),
                             np.sqrt(np.maximum(d, 0))])
        coef, *_ = np.linalg.lstsq(A, y, rcond=None)
        return float(np.sum((A @ coef - y) ** 2))

    left, right = a[max(i - 1, lo)], a[min(i + 2, hi)]
    return minimize_scalar(misfit, bounds=(left, right), method="bounded",
                           options={"xatol": 1e-9 * (right - left)}).x
