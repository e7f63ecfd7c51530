"""The material interface: complex index N = n + ik (k >= 0 absorbs) at vacuum
wavelengths in micrometres, a valid range, and what happens outside it."""

from __future__ import annotations

import math
from numbers import Real

import numpy as np

BLOCK = 8192  # wavelengths evaluated together: 64 KiB a real temporary

# hc/e in eV um (CODATA 2018: h, c and e are exact; 1.239841984... rounded)
HC_EV_UM = 1.239841984


def photon_energy_ev(wavelength_um):
    """E = 1.239841984 / lambda: the photon energy in eV of a vacuum wavelength in um."""
    return HC_EV_UM / np.asarray(wavelength_um, dtype=float)


def _wavelengths(wavelength_um):
    lam = np.asarray(wavelength_um, dtype=float)
    if lam.size:
        low, high = lam.min(), lam.max()
        # NaN fails both comparisons
        if not (low > 0 and high < math.inf):
            raise ValueError("wavelength_um: finite vacuum wavelengths above 0 (in um), "
                             f"got values from {low!r} to {high!r}")
    return lam


def _finite(name, value):
    """value as a float, or ValueError naming the parameter."""
    if isinstance(value, bool) or not isinstance(value, (Real, np.floating, np.integer)):
        raise ValueError(f"{name}: a real number, got {value!r}")
    value = float(value)
    if not math.isfinite(value):
        raise ValueError(f"{name}: a finite number, got {value!r}")
    return value


def _at_least(name, value, low, strict=False):
    value = _finite(name, value)
    if value < low or (strict and value == low):
        raise ValueError(f"{name}: {'above' if strict else 'at least'} {low:g}, got {value!r}")
    return value


def _valid_range(range_um, name="range_um"):
    if range_um is None:
        return None
    try:
        low, high = range_um
    except (TypeError, ValueError):
        raise ValueError(f"{name}: None or (shortest, longest) in um, got {range_um!r}") from None
    low, high = _finite(name, low), _finite(name, high)
    if not 0 < low < high:
        raise ValueError(f"{name}: 0 < shortest < longest (um), got {range_um!r}")
    return (low, high)


def _intersection(ranges):
    """The range where every part is valid (None: no limit)."""
    ranges = [r for r in ranges if r is not None]
    if not ranges:
        return None
    low, high = max(r[0] for r in ranges), min(r[1] for r in ranges)
    if not low < high:
        raise ValueError(f"the parts' valid ranges do not overlap: {ranges}")
    return (low, high)


def _complex(real, imag):
    out = np.empty(np.shape(real), dtype=complex)
    out.real = real
    out.imag = imag
    return out


def _sqrt(real, imag):
    """The principal square root of real + i imag (Re >= 0; Im >= 0 when
    imag >= 0, also for imag = -0.0), as a complex array.

    In real arithmetic, 3 to 5 times faster than numpy's complex sqrt: the
    larger part from (|z| + |Re z|) / 2, without cancellation, the smaller
    from Im z = 2 Re N Im N."""
    real = np.asarray(real, dtype=float)
    imag = np.asarray(imag, dtype=float)
    modulus = np.sqrt(real * real + imag * imag)
    big = np.sqrt((modulus + np.abs(real)) * 0.5)
    with np.errstate(divide="ignore", invalid="ignore"):
        small = np.where(big > 0, np.abs(imag) / (2 * big), 0.0)
    positive = real >= 0
    out = np.empty(real.shape, dtype=complex)
    out.real = np.where(positive, big, small)
    out.imag = np.where(positive, small, big)
    np.copysign(out.imag, imag + 0.0, out=out.imag)  # + 0.0: -0.0 counts as +0
    return out


def _index_of(eps):
    """N = sqrt(eps) on the principal branch: Im N >= 0 when Im eps >= 0.

    An imaginary part of -0.0 (a lossless eps < 0 formed by a division)
    counts as +0.0: its root is +i sqrt(-eps), not -i."""
    eps = np.asarray(eps)
    return _sqrt(eps.real, eps.imag)


class Material:
    """A medium's complex index N = n + ik (k >= 0 absorbs) at vacuum wavelengths.

    index(wavelength_um) takes a number or an array of vacuum wavelengths in
    micrometres and gives N of the same shape (complex); epsilon gives N^2.
    range_um is (shortest, longest) where the model or data is valid, or None
    (no limit). Outside it, index raises ValueError naming the range, unless
    called with extrapolate=True; material.extrapolated() is the same material
    evaluated outside its range too (e.g. for reflect, which calls index).
    Subclasses are immutable value objects (equal parameters: equal objects).
    """

    range_um = None

    def index(self, wavelength_um, *, extrapolate=False):
        return self._blocks(self._index, self._checked(wavelength_um, extrapolate))

    def epsilon(self, wavelength_um, *, extrapolate=False):
        """The relative permittivity eps = N^2 (Im eps >= 0 absorbs)."""
        return self._blocks(self._epsilon, self._checked(wavelength_um, extrapolate))

    @staticmethod
    def _blocks(formula, lam):
        """formula over lam in blocks of BLOCK wavelengths: the temporaries
        stay small enough for the allocator to reuse (large ones it maps
        and returns to the system each time, and touching fresh pages made
        the evaluation 3 to 4 times slower)."""
        flat = lam.reshape(-1)
        if flat.size <= BLOCK:
            out = np.asarray(formula(flat), dtype=complex)
        else:
            out = np.empty(flat.size, dtype=complex)
            for start in range(0, flat.size, BLOCK):
                out[start:start + BLOCK] = formula(flat[start:start + BLOCK])
        return out.reshape(lam.shape)[()]

    def extrapolated(self):
        """This material without the range check (see Extrapolated)."""
        return Extrapolated(self)

    def _checked(self, wavelength_um, extrapolate):
        lam = _wavelengths(wavelength_um)
        valid = self.range_um
        if not extrapolate and valid is not None and lam.size:
            low, high = lam.min(), lam.max()
            if low < valid[0] or high > valid[1]:
                outside = low if low < valid[0] else high
                raise ValueError(
                    f"{self._label()}: wavelength {outside:g} um is outside the valid range "
                    f"{valid[0]:g} to {valid[1]:g} um (index(..., extrapolate=True) or "
                    ".extrapolated() evaluates it anyway)")
        return lam

    def _label(self):
        return getattr(self, "name", "") or type(self).__name__

    # a subclass defines one of the two
    def _index(self, lam):
        return _index_of(self._epsilon(lam))

    def _epsilon(self, lam):
        n = self._index(lam)
        return n * n


def as_material(medium, name="medium"):
    """A Material as it is; a number as Constant."""
    if isinstance(medium, Material):
        return medium
    from ._models import Constant

    try:
        return Constant(medium)
    except ValueError as error:
        raise ValueError(f"{name}: a Material or a complex index ({error})") from None


class Extrapolated(Material):
    """A material evaluated at any wavelength: its formula (or, for a table,
    its end values) outside its valid range, with no ValueError."""

    __slots__ = ("material",)

    def __init__(self, material):
        if not isinstance(material, Material):
            raise ValueError(f"material: a Material, got {material!r}")
        object.__setattr__(self, "material", material)

    def __setattr__(self, name, value):
        raise AttributeError("Extrapolated is immutable")

    def __eq__(self, other):
        return isinstance(other, Extrapolated) and other.material == self.material

    def __hash__(self):
        return hash(("Extrapolated", self.material))

    def __repr__(self):
        return f"Extrapolated({self.material!r})"

    @property
    def name(self):
        return self.material._label()

    def _index(self, lam):
        return self.material.index(lam, extrapolate=True)

    def _epsilon(self, lam):
        return self.material.epsilon(lam, extrapolate=True)
