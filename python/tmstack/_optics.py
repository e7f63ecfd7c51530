"""reflect and ellipsometry: the stack at every (wavelength, angle) point."""

from __future__ import annotations

import warnings
from dataclasses import dataclass

import numpy as np

from . import _core
from ._errors import RunTimeError, ZeroDivisorWarning

MAX_MEDIA = 10


@dataclass(frozen=True)
class Reflection:
    """Amplitude coefficients r, t and the powers R, T, A = 1 - R - T."""

    r: np.ndarray
    t: np.ndarray
    R: np.ndarray
    T: np.ndarray
    A: np.ndarray


@dataclass(frozen=True)
class Ellipsometry:
    """psi and Delta in degrees: r_p / r_s = tan(psi) exp(i Delta)."""

    psi: np.ndarray
    delta: np.ndarray


def _finite(name, values):
    if not np.isfinite(values).all():
        raise ValueError(f"{name}: finite numbers only")
    return values


def _arguments(index, thickness, wavelength, angles):
    """The arguments as the core's arrays, and the shape of every result."""
    wavelength = np.asarray(wavelength, dtype=float)
    if wavelength.ndim > 1:
        raise ValueError(f"wavelength: a number or a 1-D array, got shape {wavelength.shape}")
    rows = wavelength.size if wavelength.ndim == 1 else 1
    angles = np.asarray(angles, dtype=float)
    if angles.ndim > 1:
        raise ValueError(f"angles: a number or a 1-D array, got shape {angles.shape}")

    if np.ndim(index) == 0 or len(index) == 0 or len(index) > MAX_MEDIA:
        raise ValueError(f"index: 1 to {MAX_MEDIA} media, incident medium first")
    media = len(index)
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

    layers = np.atleast_1d(np.asarray(thickness, dtype=float))
    if layers.ndim != 1 or layers.size != max(0, media - 2):
        raise ValueError(f"thickness: {max(0, media - 2)} values (the interior layers of "
                         f"{media} media), got {np.shape(thickness)}")
    thicknesses = np.zeros(media)
    thicknesses[1:media - 1] = layers

    _finite("index", table.view(float))
    _finite("thickness", thicknesses)
    _finite("wavelength", wavelength)
    _finite("angles", angles)
    shape = wavelength.shape + angles.shape
    return (table, thicknesses, np.atleast_1d(wavelength), np.atleast_1d(angles),
            shape, wavelength.ndim == 1)


def _point(row, column, by_wavelength):
    return (row, column) if by_wavelength else column


def _evaluate(index, thickness, wavelength, angles, pol, errors):
    if pol not in ("p", "s"):
        raise ValueError(f"pol: 'p' or 's', got {pol!r}")
    if errors not in ("raise", "nan"):
        raise ValueError(f"errors: 'raise' or 'nan', got {errors!r}")
    table, thicknesses, lambdas, angle_list, shape, by_wavelength = _arguments(
        index, thickness, wavelength, angles)
    out = _core.evaluate(table, thicknesses, lambdas, angle_list, pol == "s", errors == "raise")
    r, t, R, T, failures, zero_divisors = out
    if failures and errors == "raise":
        row, column, number, place = failures[0]
        raise RunTimeError(number, place, _point(row, column, by_wavelength))
    if zero_divisors:
        points = [_point(row, column, by_wavelength) for row, column in zero_divisors]
        shown = ", ".join(map(str, points[:10])) + (", ..." if len(points) > 10 else "")
        warnings.warn(ZeroDivisorWarning(
            f"a complex division by zero at {len(points)} point(s): {shown}; "
            "those points keep the previous point's values, as the program does", points),
            stacklevel=3)
    return [a.reshape(shape)[()] for a in (r, t, R, T)]


def reflect(*, index, thickness, wavelength, angles, pol="p", errors="raise") -> Reflection:
    """The stack's amplitude coefficients and powers at every angle.

    index: the media's complex indices n + ik (k >= 0 absorbs), incident
        medium first, 1 to 10; each a number or an array over the wavelengths.
        The incident medium is taken as lossless (its n sets the tangential
        wave vector).
    thickness: the interior layers' thicknesses, len(index) - 2 values, in
        the unit of the wavelength.
    wavelength: vacuum wavelength, a number or a 1-D array.
    angles: angle of incidence in degrees, a number or a 1-D array.
    pol: "p" (TM) or "s" (TE).
    errors: "raise" raises RunTimeError at the first failing point (in
        order: wavelengths, then angles); "nan" puts NaN there and goes on.

    Every result has the shape wavelength.shape + angles.shape. Each
    wavelength is evaluated as one sweep over the angles, exactly as the
    program sweeps: p-polarised R equals the program's bit for bit, and a
    row equals the call with that wavelength alone.

    r is the reflected over the incident amplitude; t the transmitted over
    the incident amplitude of the electric field (for p, of the field
    component in the plane of incidence, as Fresnel's t_p; r_p = -r_s at
    normal incidence). T is the transmitted power relative to the incident,
    Re(N_out cos theta_out) / Re(N_in cos theta_in) |t|^2 for s and its TM
    counterpart for p; A = 1 - R - T the power absorbed in the stack.
    A complex division by zero warns with ZeroDivisorWarning.
    """
    r, t, R, T = _evaluate(index, thickness, wavelength, angles, pol, errors)
    A = 1 - R - T
    return Reflection(r=r, t=t, R=R, T=T, A=A)


def ellipsometry(*, index, thickness, wavelength, angles, errors="raise") -> Ellipsometry:
    """Ellipsometric angles psi and Delta in degrees, same arguments as reflect.

    rho = r_p / r_s = tan(psi) exp(i Delta), with r_p and r_s as reflect
    gives them (time factor exp(-i omega t), N = n + ik, r_p = -r_s at normal
    incidence, so Delta = 180 there); psi in [0, 90], Delta in (-180, 180].
    """
    r_p = _evaluate(index, thickness, wavelength, angles, "p", errors)[0]
    r_s = _evaluate(index, thickness, wavelength, angles, "s", errors)[0]
    with np.errstate(divide="ignore", invalid="ignore"):
        psi = np.degrees(np.arctan2(np.abs(r_p), np.abs(r_s)))
        delta = np.degrees(np.angle(r_p / r_s))
    return Ellipsometry(psi=psi, delta=delta)
