"""Effective-medium mixtures of two materials, for rough and porous layers."""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np

from ._base import Material, _finite, _index_of, _intersection, as_material


def _fraction(name, value):
    value = _finite(name, value)
    if not 0 <= value <= 1:
        raise ValueError(f"{name}: a volume fraction from 0 to 1, got {value!r}")
    return value


def _passive(eps):
    """eps with Im >= 0: a mixture of passive media is passive, and a
    negative Im of the size of rounding (1e-16, beside a lossless part)
    would give k < 0."""
    eps = np.array(eps, dtype=complex)
    eps.imag = np.maximum(eps.imag, 0.0)
    return eps


@dataclass(frozen=True)
class Bruggeman(Material):
    """Bruggeman's effective medium, Ann. Phys. (Leipzig) 416, 636 (1935):
    the two materials as spheres in the mixture itself,

        f (eps_a - eps) / (eps_a + 2 eps) + (1 - f) (eps_b - eps) / (eps_b + 2 eps) = 0,

    f = fraction_a the volume fraction of a. The quadratic
    2 eps^2 - beta eps - eps_a eps_b = 0, beta = (3f - 1) eps_a + (2 - 3f) eps_b,
    has the roots (beta +- sqrt(beta^2 + 8 eps_a eps_b)) / 4; the physical one
    is in the upper half-plane (Im eps >= 0), and for lossy parts only one
    root is; when both roots are real (both parts lossless) the one nearer
    the volume average f eps_a + (1 - f) eps_b, which is eps_b at f = 0 and
    eps_a at f = 1. A roughness layer is Bruggeman(film, air, 0.5).
    a, b: Materials or complex indices.
    """

    a: Material
    b: Material
    fraction_a: float
    name: str = ""

    def __post_init__(self):
        object.__setattr__(self, "a", as_material(self.a, "a"))
        object.__setattr__(self, "b", as_material(self.b, "b"))
        object.__setattr__(self, "fraction_a", _fraction("fraction_a", self.fraction_a))
        _intersection([self.a.range_um, self.b.range_um])

    @property
    def range_um(self):
        return _intersection([self.a.range_um, self.b.range_um])

    def _epsilon(self, lam):
        ea = np.asarray(self.a.epsilon(lam, extrapolate=True), dtype=complex)
        eb = np.asarray(self.b.epsilon(lam, extrapolate=True), dtype=complex)
        f = self.fraction_a
        beta = (3 * f - 1) * ea + (2 - 3 * f) * eb
        root = _index_of(beta * beta + 8 * ea * eb)  # either branch: both roots are formed
        # the roots (beta +- root) / 4 differ in Im by Im(root) / 2; real parts
        # compared without complex temporaries (for speed)
        im = root.imag
        tie = np.abs(im) <= 1e-15 * (np.abs(root.real) + np.abs(im))
        # for ties, the root nearer the volume average: (beta/4 - average) . root >= 0
        off = beta * 0.25 - (f * ea + (1 - f) * eb)
        nearer_plus = off.real * root.real + off.imag * im <= 0
        sign = np.where(np.where(tie, nearer_plus, im > 0), 0.25, -0.25)
        return _passive(beta * 0.25 + sign * root)


@dataclass(frozen=True)
class MaxwellGarnett(Material):
    """Maxwell Garnett's effective medium, Phil. Trans. R. Soc. A 203, 385
    (1904): spherical inclusions at volume fraction f in a host,

        eps = eps_h (eps_i + 2 eps_h + 2 f (eps_i - eps_h))
                    / (eps_i + 2 eps_h - f (eps_i - eps_h)),

    eps_h of host, eps_i of inclusion, f = fraction the inclusions' volume
    fraction (dilute inclusions: not symmetric in the two). host, inclusion:
    Materials or complex indices.
    """

    host: Material
    inclusion: Material
    fraction: float
    name: str = ""

    def __post_init__(self):
        object.__setattr__(self, "host", as_material(self.host, "host"))
        object.__setattr__(self, "inclusion", as_material(self.inclusion, "inclusion"))
        object.__setattr__(self, "fraction", _fraction("fraction", self.fraction))
        _intersection([self.host.range_um, self.inclusion.range_um])

    @property
    def range_um(self):
        return _intersection([self.host.range_um, self.inclusion.range_um])

    def _epsilon(self, lam):
        eh = np.asarray(self.host.epsilon(lam, extrapolate=True), dtype=complex)
        ei = np.asarray(self.inclusion.epsilon(lam, extrapolate=True), dtype=complex)
        f = self.fraction
        contrast = ei - eh
        return _passive(eh * (ei + 2 * eh + 2 * f * contrast) / (ei + 2 * eh - f * contrast))
