"""field: the electric field and the absorbed power at depths in the stack."""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np

from . import _core
from ._optics import _arguments, _reals
from .materials import indices_at


@dataclass(frozen=True)
class Field:
    """The field at each (wavelength, angle, depth).

    E: the electric field's (x, y, z) components relative to the incident
        wave's amplitude, shape wavelength.shape + angles.shape + (len(z), 3).
    E2: |E|^2, the components' sum, shape (..., len(z)).
    absorption: the power absorbed per unit depth relative to the incident
        power, in the inverse unit of the wavelength, shape (..., len(z)).
    z: the depths, as given.
    """

    E: np.ndarray
    E2: np.ndarray
    absorption: np.ndarray
    z: np.ndarray

    def __repr__(self):
        return f"Field(E2={self.E2!r})"


def field(*, index, thickness, wavelength, angles, pol="p", z, unit=None) -> Field:
    """The electric field and the absorbed power at the depths z.

    The arguments as reflect takes them (index, thickness, wavelength,
    angles, pol, unit), for a coherent stack, and
    z: the depths, a 1-D array of finite reals in the unit of the
        wavelength, measured from the first interface into the stack: z < 0
        in the incident medium, 0 <= z < sum(thickness) in the layers, beyond
        the last interface in the exit medium. An interface belongs to the
        medium behind it (z = 0 is in the first layer).

    Conventions: N = n + ik (k >= 0 absorbs), time factor exp(-i omega t),
    the incident medium lossless; the incident wave has amplitude 1 and
    travels along (sin theta, 0, cos theta): x lies along the layers in the
    plane of incidence, y is normal to it, z points into the stack. For s,
    E = (0, E_y, 0); for p the incident wave's E is (cos theta, 0,
    -sin theta), and E_x, E_z follow from H_y by Maxwell's equations. In the
    incident medium E is the incident plus the reflected wave (for s,
    E_y(0-) = 1 + r with reflect's r), in the exit medium the transmitted
    wave alone.

    absorption = k0 Im(N^2) |E|^2 / (n_1 cos theta), k0 = 2 pi / wavelength:
    integrated over a layer's depths, the fraction of the incident power
    that the layer absorbs (0 at grazing incidence, where no power comes in).

    Raises ValueError, as reflect does and naming the argument: for k < 0,
    an absorbing incident medium, a negative thickness, a wavelength <= 0,
    a value that is not finite, an angle outside [0, 90]; and for z not a
    1-D array of finite reals.
    """
    if pol not in ("p", "s"):
        raise ValueError(f"pol: 'p' or 's', got {pol!r}")
    index = indices_at(index, wavelength, unit)
    # reflect's arguments and checks, with their words
    table, thicknesses, lambdas, angle_list, shape, _ = _arguments(
        index, thickness, wavelength, angles, False)
    try:
        depths = _reals("z", z)
    except (TypeError, ValueError) as error:
        if str(error).startswith("z:"):
            raise
        raise ValueError(f"z: real numbers, got {z!r}") from None
    if depths.ndim != 1:
        got = "a number (use [z])" if depths.ndim == 0 else f"shape {depths.shape}"
        raise ValueError(f"z: a 1-D array of depths, got {got}")
    if not np.all(np.isfinite(depths)):
        raise ValueError("z: finite depths, got a NaN or an infinity")

    E, absorption = _core.fields(table, thicknesses, lambdas, angle_list, pol == "s",
                                 depths.copy())
    shape = shape + (depths.size,)
    E = E.reshape(shape + (3,))
    E2 = np.sum(E.real ** 2 + E.imag ** 2, axis=-1)
    return Field(E=E, E2=E2, absorption=absorption.reshape(shape), z=depths.copy())
