"""reflect and ellipsometry: the stack at every (wavelength, angle) point."""

from __future__ import annotations

import warnings
from dataclasses import dataclass

import numpy as np

from . import _core
from ._errors import RunTimeError, ZeroDivisorWarning
from .materials import indices_at

MAX_MEDIA = 10
MAX_THREADS = 2**31 - 1  # the core's count is an int; the system may start fewer


class Reflection:
    """Amplitude coefficients r, t and the powers R, T, A = 1 - R - T.

    r and R are evaluated by the call, and t, T and A at their first use,
    from what the call kept of each point (a few operations a point; the
    layers are evaluated again only where a point is not clean): a fit that
    only needs R does not pay for the transmission.
    """

    def __init__(self, r, R, t=None, T=None, transmission=None):
        self.r = r
        self.R = R
        self._t = t
        self._T = T
        self._transmission = transmission

    def _complete(self):
        if self._t is None:
            self._t, self._T = self._transmission()
            self._transmission = None

    @property
    def t(self):
        self._complete()
        return self._t

    @property
    def T(self):
        self._complete()
        return self._T

    @property
    def A(self):
        return 1 - self.R - self.T

    def __repr__(self):
        return f"Reflection(R={self.R!r})"


@dataclass(frozen=True)
class Ellipsometry:
    """psi and Delta in degrees: r_p / r_s = tan(psi) exp(i Delta)."""

    psi: np.ndarray
    delta: np.ndarray


def _reals(name, value):
    """value as an array of floats. numpy would cut complex values to their
    real parts with a warning; they are refused, whatever their imaginary
    parts, so that whether a call runs does not depend on the values."""
    array = np.asarray(value)
    if np.iscomplexobj(array):
        raise ValueError(f"{name}: real numbers, got complex ones (take .real if the imaginary "
                         "parts are meant to go)")
    return np.asarray(array, dtype=float)


def _arguments(index, thickness, wavelength, angles):
    """The arguments as the core's arrays, and the shape of every result."""
    wavelength = _reals("wavelength", wavelength)
    if wavelength.ndim > 1:
        raise ValueError(f"wavelength: a number or a 1-D array, got shape {wavelength.shape}")
    rows = wavelength.size if wavelength.ndim == 1 else 1
    angles = _reals("angles", angles)
    if angles.ndim > 1:
        raise ValueError(f"angles: a number or a 1-D array, got shape {angles.shape}")

    try:
        media = len(index)
    except TypeError:
        media = 0
    if not 1 <= media <= MAX_MEDIA:
        raise ValueError(f"index: 1 to {MAX_MEDIA} media, incident medium first")
    try:  # the common case, a number for each medium
        numbers = np.asarray(index, dtype=complex)
    except (TypeError, ValueError):
        numbers = None
    if numbers is not None and numbers.ndim == 1:
        table = numbers.reshape(1, media) if rows == 1 else np.tile(numbers, (rows, 1))
    else:
        table = np.empty((rows, media), dtype=complex)
        for j, medium in enumerate(index):
            medium = np.asarray(medium, dtype=complex)
            if medium.ndim == 0:
                table[:, j] = medium
            elif wavelength.ndim == 1 and medium.shape == wavelength.shape:
                table[:, j] = medium
            else:
                raise ValueError(f"index[{j}]: a number, or an array over the wavelengths "
                                 f"(shape {wavelength.shape}), got shape {medium.shape}")

    layers = np.atleast_1d(_reals("thickness", thickness))
    if layers.ndim != 1 or layers.size != max(0, media - 2):
        raise ValueError(f"thickness: {max(0, media - 2)} values (the interior layers of "
                         f"{media} media), got {np.shape(thickness)}")
    thicknesses = np.zeros(media)
    thicknesses[1:media - 1] = layers

    # the core checks that every number is finite
    shape = wavelength.shape + angles.shape
    return (table, thicknesses, wavelength.reshape(-1), angles.reshape(-1), shape,
            wavelength.ndim == 1)


def _point(row, column, by_wavelength):
    return (row, column) if by_wavelength else column


REFLECTION_P, ALL_P, ALL_S, REFLECTION_S = 0, 1, 2, 3  # what the core evaluates


def _arguments_checked(index, thickness, wavelength, angles, pol, errors, threads):
    if pol not in ("p", "s"):
        raise ValueError(f"pol: 'p' or 's', got {pol!r}")
    if errors not in ("raise", "nan"):
        raise ValueError(f"errors: 'raise' or 'nan', got {errors!r}")
    if threads is not None and (not isinstance(threads, (int, np.integer))
                                or not 1 <= threads <= MAX_THREADS):
        raise ValueError(f"threads: None (every processor) or a count from 1 to {MAX_THREADS}, "
                         f"got {threads!r}")
    return _arguments(index, thickness, wavelength, angles) + (int(threads or 0),)


def _evaluate(arguments, quantities, errors, warn=True, sums=None):
    """r, t, R and T in the results' shape; with a list as sums, the core's
    kept sums (or None) appended to it."""
    table, thicknesses, lambdas, angle_list, shape, by_wavelength, threads = arguments
    r, t, R, T, failures, zero_divisors, kept = _core.evaluate(
        table, thicknesses, lambdas, angle_list, quantities, errors == "raise", threads,
        sums is not None)
    if sums is not None:
        sums.append(kept)
    if failures and errors == "raise":
        row, column, number, place = failures[0]
        raise RunTimeError(number, place, _point(row, column, by_wavelength))
    if zero_divisors and warn:
        points = [_point(row, column, by_wavelength) for row, column in zero_divisors]
        shown = ", ".join(map(str, points[:10])) + (", ..." if len(points) > 10 else "")
        warnings.warn(ZeroDivisorWarning(
            f"a complex division by zero at {len(points)} point(s): {shown}; "
            "their results keep values of the previous point, as the program's do", points),
            stacklevel=3)
    return [None if a is None else a.reshape(shape)[()] for a in (r, t, R, T)]


def reflect(*, index, thickness, wavelength, angles, pol="p", errors="raise",
            threads=None, unit=None) -> Reflection:
    """The stack's amplitude coefficients and powers at every angle.

    index: the media's complex indices n + ik (k >= 0 absorbs), incident
        medium first, 1 to 10; each a number or an array over the wavelengths.
        The incident medium is taken as lossless (its n sets the tangential
        wave vector).
    thickness: the interior layers' thicknesses, len(index) - 2 values, in
        the unit of the wavelength.
    wavelength: vacuum wavelength, a number or a 1-D array.
    angles: angle of incidence in degrees, a number or a 1-D array.
        Thicknesses, wavelengths and angles are real: complex ones raise
        ValueError.
    pol: "p" (TM) or "s" (TE).
    errors: "raise" raises RunTimeError at the first failing point (in
        order: wavelengths, then angles); "nan" puts NaN there and goes on.
    threads: how many threads evaluate a long sweep; None, one for each
        processor the process may run on. The results do not depend on it.

    Every result has the shape wavelength.shape + angles.shape. Each
    wavelength is evaluated as one sweep over the angles, exactly as the
    program sweeps: p-polarised R equals the program's bit for bit, and a
    row equals the call with that wavelength alone.

    r is the reflected over the incident amplitude; t the transmitted over
    the incident amplitude of the electric field (for p, of the field
    component in the plane of incidence, as Fresnel's t_p; r_p = -r_s at
    normal incidence). T is the transmitted power relative to the incident,
    Re(N_out cos theta_out) / Re(N_in cos theta_in) |t|^2 for s and its TM
    counterpart for p; A = 1 - R - T the power absorbed in the stack. t, T
    and A are evaluated when first used.
    A complex division by zero warns with ZeroDivisorWarning, naming the
    points; their results keep values of the previous point, as the
    program's do.
    unit: "um" or "nm", the unit of wavelength and thickness; needed when a
        medium is a tmstack.materials material (evaluated at the wavelengths).
    """
    index = indices_at(index, wavelength, unit)
    arguments = _arguments_checked(index, thickness, wavelength, angles, pol, errors, threads)
    reflection, everything = (REFLECTION_S, ALL_S) if pol == "s" else (REFLECTION_P, ALL_P)
    kept = []
    r, _, R, _ = _evaluate(arguments, reflection, errors, sums=kept)
    sums = kept[0]
    table = arguments[0]
    if sums is not None:
        n_first, n_last = table[:, 0].copy(), table[:, -1].copy()
    # copies: the results do not depend on the caller's arrays after the call
    arguments = tuple(a.copy() if isinstance(a, np.ndarray) else a for a in arguments)
    shape = arguments[4]

    def transmission():
        if sums is not None:
            t_T = _core.transmission(sums, n_first, n_last, pol == "s")
            if t_T is not None:
                return [a.reshape(shape)[()] for a in t_T]
        # the zero divisors were reported with r already
        return _evaluate(arguments, everything, errors, warn=False)[1::2]

    return Reflection(r, R, transmission=transmission)


def ellipsometry(*, index, thickness, wavelength, angles, errors="raise",
                 threads=None, unit=None) -> Ellipsometry:
    """Ellipsometric angles psi and Delta in degrees, same arguments as reflect.

    rho = r_p / r_s = tan(psi) exp(i Delta), with r_p and r_s as reflect
    gives them (time factor exp(-i omega t), N = n + ik, r_p = -r_s at normal
    incidence, so Delta = 180 there); psi in [0, 90], Delta in (-180, 180].
    """
    index = indices_at(index, wavelength, unit)
    arguments = _arguments_checked(index, thickness, wavelength, angles, "p", errors, threads)
    r_p = _evaluate(arguments, REFLECTION_P, errors)[0]
    r_s = _evaluate(arguments, REFLECTION_S, errors)[0]
    with np.errstate(divide="ignore", invalid="ignore"):
        psi = np.degrees(np.arctan2(np.abs(r_p), np.abs(r_s)))
        delta = np.degrees(np.angle(r_p / r_s))
    # np.angle gives -180 for a negative real with a -0.0 imaginary part
    delta = np.where(delta == -180, 180.0, delta)[()]
    return Ellipsometry(psi=psi, delta=delta)
