"""Dispersion models: each the published formula, vectorised over wavelengths.

Wavelengths are vacuum wavelengths in um; energies in eV with
E = 1.239841984 / lambda[um]. Time factor exp(-i omega t): N = n + ik and
eps = eps1 + i eps2 with k, eps2 >= 0 for an absorbing medium;
N = sqrt(eps) on the principal branch.
"""

from __future__ import annotations

import math
from dataclasses import dataclass
from numbers import Complex

import numpy as np

from ._base import HC_EV_UM, Material, _at_least, _complex, _finite, _intersection, _valid_range


def _strict_range(self, range_um):
    object.__setattr__(self, "range_um", _valid_range(range_um))


@dataclass(frozen=True)
class Constant(Material):
    """N = index at every wavelength (a complex number, Im >= 0)."""

    index_value: complex
    name: str = ""

    def __post_init__(self):
        value = self.index_value
        if isinstance(value, bool) or not isinstance(value, (Complex, np.number)):
            raise ValueError(f"index: a complex number n + ik, got {value!r}")
        value = complex(value)
        if not (math.isfinite(value.real) and math.isfinite(value.imag)):
            raise ValueError(f"index: finite, got {value!r}")
        if value.imag < 0:
            raise ValueError(f"index: k = Im N >= 0 (absorbing), got {value!r}")
        object.__setattr__(self, "index_value", value)

    def _index(self, lam):
        return np.full(lam.shape, self.index_value)


@dataclass(frozen=True)
class Cauchy(Material):
    """n = a + b / lambda^2 + c / lambda^4, k = 0 (Cauchy 1836).

    lambda in um, so b in um^2 and c in um^4. A transparent layer's usual
    ellipsometric model; range_um (shortest, longest) where it was fitted,
    or None.
    """

    a: float
    b: float = 0.0
    c: float = 0.0
    range_um: tuple | None = None
    name: str = ""

    def __post_init__(self):
        for key in ("a", "b", "c"):
            object.__setattr__(self, key, _finite(key, getattr(self, key)))
        _strict_range(self, self.range_um)

    def _index(self, lam):
        inverse = 1.0 / (lam * lam)
        return (self.a + (self.b + self.c * inverse) * inverse).astype(complex)


def _tuple(name, values, check):
    try:
        values = tuple(values)
    except TypeError:
        raise ValueError(f"{name}: a sequence of numbers, got {values!r}") from None
    return tuple(check(f"{name}[{i}]", v) for i, v in enumerate(values))


@dataclass(frozen=True)
class Sellmeier(Material):
    """n^2 = eps_inf + sum_i b_i lambda^2 / (lambda^2 - c_i), k = 0 (Sellmeier 1871).

    lambda in um; b: the dimensionless strengths; c: the squares of the
    resonance wavelengths in um^2 (the glass makers' convention: Malitson's
    lambda_i = 0.0684043 um is c = 0.0684043**2); eps_inf = 1 in the usual
    form n^2 - 1 = sum. Where n^2 < 0 (between resonances) N is imaginary.
    """

    b: tuple
    c: tuple
    eps_inf: float = 1.0
    range_um: tuple | None = None
    name: str = ""

    def __post_init__(self):
        b = _tuple("b", self.b, _finite)
        c = _tuple("c", self.c, lambda n, v: _at_least(n, v, 0.0))
        if not b or len(b) != len(c):
            raise ValueError(f"b and c: as many strengths as resonances (at least one), "
                             f"got {len(b)} and {len(c)}")
        object.__setattr__(self, "b", b)
        object.__setattr__(self, "c", c)
        object.__setattr__(self, "eps_inf", _finite("eps_inf", self.eps_inf))
        _strict_range(self, self.range_um)

    def _epsilon(self, lam):
        square = lam * lam
        eps = np.full(lam.shape, self.eps_inf)
        for b, c in zip(self.b, self.c):
            eps += b * square / (square - c)
        return eps.astype(complex)


def _oscillators(name, oscillators):
    """((strength, energy_ev, damping_ev), ...) checked: strength >= 0,
    energy > 0, damping >= 0."""
    try:
        rows = [tuple(row) for row in oscillators]
    except TypeError:
        raise ValueError(f"{name}: a sequence of (strength, energy_ev, damping_ev)") from None
    checked = []
    for i, row in enumerate(rows):
        if len(row) != 3:
            raise ValueError(f"{name}[{i}]: (strength, energy_ev, damping_ev), got {row!r}")
        checked.append((_at_least(f"{name}[{i}] strength", row[0], 0.0),
                        _at_least(f"{name}[{i}] energy_ev", row[1], 0.0, strict=True),
                        _at_least(f"{name}[{i}] damping_ev", row[2], 0.0)))
    return tuple(checked)


def _lorentz_terms(energy, square, terms):
    """sum_j a_j / (E_j^2 - E^2 - i G_j E) for terms (a_j, E_j, G_j), as real
    and imaginary parts (each term's Im >= 0 exactly, as a_j, G_j >= 0)."""
    real = np.zeros(energy.shape)
    imag = np.zeros(energy.shape)
    for amplitude, e0, damping in terms:
        detuning = e0 * e0 - square
        width = damping * energy
        denominator = detuning * detuning + width * width
        real += amplitude * detuning / denominator
        imag += amplitude * width / denominator
    return real, imag


@dataclass(frozen=True)
class Drude(Material):
    """eps = eps_inf - wp^2 / (E^2 + i gamma E) (Drude 1900), free carriers.

    E = 1.239841984 / lambda[um] in eV; plasma_ev = hbar omega_p and
    damping_ev = hbar gamma in eV (gamma = 1/tau).
    """

    plasma_ev: float
    damping_ev: float
    eps_inf: float = 1.0
    range_um: tuple | None = None
    name: str = ""

    def __post_init__(self):
        object.__setattr__(self, "plasma_ev", _at_least("plasma_ev", self.plasma_ev, 0.0, True))
        object.__setattr__(self, "damping_ev", _at_least("damping_ev", self.damping_ev, 0.0))
        object.__setattr__(self, "eps_inf", _finite("eps_inf", self.eps_inf))
        _strict_range(self, self.range_um)

    def _epsilon(self, lam):
        energy = HC_EV_UM / lam
        # wp^2 / (E (E + i g)) = wp^2 (E - i g) / (E (E^2 + g^2))
        wp2, g = self.plasma_ev ** 2, self.damping_ev
        denominator = energy * energy + g * g
        return _complex(self.eps_inf - wp2 / denominator, wp2 * g / (energy * denominator))


@dataclass(frozen=True)
class Lorentz(Material):
    """eps = eps_inf + sum_j f_j E_j^2 / (E_j^2 - E^2 - i G_j E) (Lorentz oscillators).

    oscillators: ((f_j, E_j, G_j), ...) with the dimensionless strength f_j
    >= 0 (eps's step across the resonance), the resonance energy E_j > 0 and
    the damping G_j >= 0, both in eV; E = 1.239841984 / lambda[um].
    """

    oscillators: tuple
    eps_inf: float = 1.0
    range_um: tuple | None = None
    name: str = ""

    def __post_init__(self):
        object.__setattr__(self, "oscillators", _oscillators("oscillators", self.oscillators))
        if not self.oscillators:
            raise ValueError("oscillators: at least one (strength, energy_ev, damping_ev)")
        object.__setattr__(self, "eps_inf", _finite("eps_inf", self.eps_inf))
        _strict_range(self, self.range_um)

    def _epsilon(self, lam):
        energy = HC_EV_UM / lam
        terms = [(f * e0 * e0, e0, g) for f, e0, g in self.oscillators]
        real, imag = _lorentz_terms(energy, energy * energy, terms)
        return _complex(self.eps_inf + real, imag + 0.0)


@dataclass(frozen=True)
class DrudeLorentz(Material):
    """The Lorentz-Drude model of Rakic, Djurisic, Elazar and Majewski,
    Appl. Opt. 37, 5271 (1998), eqs. (3)-(4), for metals:

        eps = eps_inf - f0 wp^2 / (E (E + i G0))
                      + sum_j f_j wp^2 / (E_j^2 - E^2 - i G_j E)

    E = 1.239841984 / lambda[um] in eV; plasma_ev = hbar omega_p, damping_ev
    = G0 (intraband) and each oscillator (f_j, E_j, G_j) in eV with its
    dimensionless strength f_j >= 0. The paper writes the complex conjugate
    (time factor exp(+i omega t)); this is the same model for N = n + ik.
    The paper has eps_inf = 1.
    """

    plasma_ev: float
    f0: float
    damping_ev: float
    oscillators: tuple = ()
    eps_inf: float = 1.0
    range_um: tuple | None = None
    name: str = ""

    def __post_init__(self):
        object.__setattr__(self, "plasma_ev", _at_least("plasma_ev", self.plasma_ev, 0.0, True))
        object.__setattr__(self, "f0", _at_least("f0", self.f0, 0.0))
        object.__setattr__(self, "damping_ev", _at_least("damping_ev", self.damping_ev, 0.0))
        object.__setattr__(self, "oscillators", _oscillators("oscillators", self.oscillators))
        object.__setattr__(self, "eps_inf", _finite("eps_inf", self.eps_inf))
        _strict_range(self, self.range_um)

    def _epsilon(self, lam):
        energy = HC_EV_UM / lam
        square = energy * energy
        wp2, g0 = self.plasma_ev ** 2, self.damping_ev
        free = self.f0 * wp2
        denominator = square + g0 * g0
        bound = [(f * wp2, e0, g) for f, e0, g in self.oscillators]
        real, imag = _lorentz_terms(energy, square, bound)
        return _complex(self.eps_inf - free / denominator + real,
                        free * g0 / (energy * denominator) + imag)


@dataclass(frozen=True)
class TaucLorentz(Material):
    """The Tauc-Lorentz model of Jellison and Modine, Appl. Phys. Lett. 69,
    371 (1996) and its erratum 69, 2137 (1996), for amorphous semiconductors
    and dielectrics. With E = 1.239841984 / lambda[um] in eV:

        eps2 = A E0 C (E - Eg)^2 / ((E^2 - E0^2)^2 + C^2 E^2) / E   for E > Eg,
        eps2 = 0                                                     for E <= Eg,

    and eps1 its Kramers-Kronig transform in their closed form, with
    alpha = sqrt(4 E0^2 - C^2), gamma^2 = E0^2 - C^2/2,
    zeta^4 = (E^2 - gamma^2)^2 + alpha^2 C^2 / 4,
    a_ln = (Eg^2 - E0^2) E^2 + Eg^2 C^2 - E0^2 (E0^2 + 3 Eg^2),
    a_atan = (E^2 - E0^2)(E0^2 + Eg^2) + Eg^2 C^2:

        eps1 = eps_inf
          + A C a_ln / (2 pi zeta^4 alpha E0)
                ln((E0^2 + Eg^2 + alpha Eg) / (E0^2 + Eg^2 - alpha Eg))
          - A a_atan / (pi zeta^4 E0)
                (pi - atan((2 Eg + alpha) / C) + atan((alpha - 2 Eg) / C))
          + 2 A E0 Eg (E^2 - gamma^2) / (pi zeta^4 alpha)
                (pi + 2 atan(2 (gamma^2 - Eg^2) / (alpha C)))
          - A E0 C (E^2 + Eg^2) / (pi zeta^4 E) ln(|E - Eg| / (E + Eg))
          + 2 A E0 C Eg / (pi zeta^4)
                ln(|E - Eg| (E + Eg) / sqrt((E0^2 - Eg^2)^2 + Eg^2 C^2))

    (the two logarithms of |E - Eg| are evaluated together, so E = Eg is
    finite). a_ev = A (eV), e0_ev = E0 > 0 (eV), c_ev = C with 0 < C < 2 E0
    (eV), eg_ev = Eg >= 0 (eV), eps_inf = eps1 at infinite energy.
    """

    a_ev: float
    e0_ev: float
    c_ev: float
    eg_ev: float
    eps_inf: float = 1.0
    range_um: tuple | None = None
    name: str = ""

    def __post_init__(self):
        object.__setattr__(self, "a_ev", _at_least("a_ev", self.a_ev, 0.0, True))
        object.__setattr__(self, "e0_ev", _at_least("e0_ev", self.e0_ev, 0.0, True))
        object.__setattr__(self, "c_ev", _at_least("c_ev", self.c_ev, 0.0, True))
        object.__setattr__(self, "eg_ev", _at_least("eg_ev", self.eg_ev, 0.0))
        object.__setattr__(self, "eps_inf", _finite("eps_inf", self.eps_inf))
        if not self.c_ev < 2 * self.e0_ev:
            raise ValueError(f"c_ev: below 2 e0_ev = {2 * self.e0_ev:g} (the closed form's "
                             f"alpha = sqrt(4 E0^2 - C^2) is real), got {self.c_ev!r}")
        _strict_range(self, self.range_um)

    def _epsilon(self, lam):
        a, e0, c, eg = self.a_ev, self.e0_ev, self.c_ev, self.eg_ev
        energy = HC_EV_UM / lam
        e2 = energy * energy
        e02, eg2, c2 = e0 * e0, eg * eg, c * c
        alpha = math.sqrt(4 * e02 - c2)
        gamma2 = e02 - c2 / 2
        zeta4 = (e2 - gamma2) ** 2 + alpha * alpha * c2 / 4

        above = energy > eg
        gap = energy - eg
        eps2 = np.where(above, a * e0 * c * gap * gap / (((e2 - e02) ** 2 + c2 * e2) * energy),
                        0.0)

        a_ln = (eg2 - e02) * e2 + eg2 * c2 - e02 * (e02 + 3 * eg2)
        a_atan = (e2 - e02) * (e02 + eg2) + eg2 * c2
        ln_gap = math.log((e02 + eg2 + alpha * eg) / (e02 + eg2 - alpha * eg))
        atan_sum = math.pi - math.atan((2 * eg + alpha) / c) + math.atan((alpha - 2 * eg) / c)
        atan_gamma = math.pi + 2 * math.atan(2 * (gamma2 - eg2) / (alpha * c))
        with np.errstate(divide="ignore", invalid="ignore"):
            near = np.where(gap == 0, 0.0, gap * gap * np.log(np.abs(gap)))
        logs = ((energy + eg) ** 2 * np.log(energy + eg) - near) / energy \
            - eg * math.log((e02 - eg2) ** 2 + eg2 * c2)
        eps1 = (self.eps_inf
                + a * c * a_ln / (2 * math.pi * zeta4 * alpha * e0) * ln_gap
                - a * a_atan / (math.pi * zeta4 * e0) * atan_sum
                + 2 * a * e0 * eg * (e2 - gamma2) / (math.pi * zeta4 * alpha) * atan_gamma
                + a * e0 * c / (math.pi * zeta4) * logs)
        return _complex(eps1, eps2)


@dataclass(frozen=True, eq=False)
class Table(Material):
    """Tabulated n and k, interpolated linearly in wavelength (each of n and
    k on its own): the database's tables are read this way.

    wavelength_um strictly increasing (at least two), n and k of the same
    length (k >= 0; k = 0 when None). range_um is the table's span; with
    extrapolate, the end values hold beyond it.
    """

    wavelength_um: np.ndarray
    n: np.ndarray
    k: np.ndarray | None = None
    name: str = ""

    def __post_init__(self):
        lam = np.array(self.wavelength_um, dtype=float).reshape(-1)
        n = np.array(self.n, dtype=float).reshape(-1)
        k = np.zeros_like(n) if self.k is None else np.array(self.k, dtype=float).reshape(-1)
        if lam.size < 2 or n.size != lam.size or k.size != lam.size:
            raise ValueError(f"{self.name or 'Table'}: at least two wavelengths and as many n "
                             f"and k values, got {lam.size}, {n.size} and {k.size}")
        if not (np.all(np.isfinite(lam)) and np.all(np.isfinite(n)) and np.all(np.isfinite(k))):
            raise ValueError(f"{self.name or 'Table'}: finite numbers only")
        if lam[0] <= 0 or np.any(np.diff(lam) <= 0):
            row = 0 if lam[0] <= 0 else int(np.argmax(np.diff(lam) <= 0)) + 1
            raise ValueError(f"{self.name or 'Table'}: wavelengths above 0 and strictly "
                             f"increasing, not so at row {row + 1} ({lam[row]!r} um)")
        if np.any(k < 0):
            row = int(np.argmax(k < 0))
            raise ValueError(f"{self.name or 'Table'}: k >= 0 (absorbing), got {k[row]!r} at "
                             f"{lam[row]!r} um (row {row + 1})")
        for array in (lam, n, k):
            array.setflags(write=False)
        object.__setattr__(self, "wavelength_um", lam)
        object.__setattr__(self, "n", n)
        object.__setattr__(self, "k", k)

    @property
    def range_um(self):
        return (float(self.wavelength_um[0]), float(self.wavelength_um[-1]))

    def __eq__(self, other):
        return (type(other) is type(self) and self.name == other.name
                and all(np.array_equal(getattr(self, a), getattr(other, a))
                        for a in ("wavelength_um", "n", "k")))

    def __hash__(self):
        return hash((self.name, self.wavelength_um.tobytes(), self.n.tobytes(), self.k.tobytes()))

    def _index(self, lam):
        return _complex(np.interp(lam, self.wavelength_um, self.n),
                        np.interp(lam, self.wavelength_um, self.k))


@dataclass(frozen=True)
class Combined(Material):
    """n from one material and k from another: N = Re N_n + i Im N_k.

    The database's way of pairing a formula for n with a table of k (or two
    tables on different wavelengths). Valid where both are.
    """

    n_from: Material
    k_from: Material
    name: str = ""

    def __post_init__(self):
        for key in ("n_from", "k_from"):
            if not isinstance(getattr(self, key), Material):
                raise ValueError(f"{key}: a Material, got {getattr(self, key)!r}")
        _intersection([self.n_from.range_um, self.k_from.range_um])

    @property
    def range_um(self):
        return _intersection([self.n_from.range_um, self.k_from.range_um])

    def _index(self, lam):
        n = np.asarray(self.n_from.index(lam, extrapolate=True))
        k = np.asarray(self.k_from.index(lam, extrapolate=True))
        return _complex(n.real, k.imag)
