"""Built-in materials from published formulas (immutable module constants).

Each is an instance of a small subclass of its model, so that help() on it
shows its source and valid range.
"""

from __future__ import annotations

from ._base import HC_EV_UM
from ._models import DrudeLorentz, Sellmeier


class _FusedSilica(Sellmeier):
    """Fused silica at 20 C: I. H. Malitson, J. Opt. Soc. Am. 55, 1205 (1965),
    his Sellmeier formula:

        n^2 - 1 = 0.6961663 l^2 / (l^2 - 0.0684043^2)
                + 0.4079426 l^2 / (l^2 - 0.1162414^2)
                + 0.8974794 l^2 / (l^2 - 9.896161^2),   l in um;  k = 0.

    Valid 0.21 to 3.71 um (the range of the measurements). n(0.5876 um) = 1.4585.
    """


FUSED_SILICA = _FusedSilica(
    b=(0.6961663, 0.4079426, 0.8974794),
    c=(0.0684043 ** 2, 0.1162414 ** 2, 9.896161 ** 2),
    range_um=(0.21, 3.71), name="fused silica (Malitson 1965)")


class _BK7(Sellmeier):
    """N-BK7 borosilicate crown glass: the Sellmeier coefficients of the
    manufacturer's data sheet (SCHOTT optical glass catalogue),

        n^2 - 1 = sum_i B_i l^2 / (l^2 - C_i),   l in um;  k = 0,
        B = 1.03961212, 0.231792344, 1.01046945,
        C = 0.00600069867, 0.0200179144, 103.560653 um^2

    (the internal transmittance the sheet also gives is left out). Valid 0.3
    to 2.5 um, the data sheet's range. n_d (587.56 nm) = 1.5168.
    """


BK7 = _BK7(
    b=(1.03961212, 0.231792344, 1.01046945),
    c=(0.00600069867, 0.0200179144, 103.560653),
    range_um=(0.3, 2.5), name="N-BK7 (manufacturer's Sellmeier)")


class _Water(Sellmeier):
    """Distilled water at 20.0 C: M. Daimon and A. Masumura, "Measurement of
    the refractive index of distilled water from the near-infrared region to
    the ultraviolet region", Appl. Opt. 46, 3811 (2007), their four-term
    Sellmeier formula for 20.0 C,

        n^2 - 1 = sum_i B_i l^2 / (l^2 - C_i),   l in um;  k = 0,
        B = 5.684027565e-1, 1.726177391e-1, 2.086189578e-2, 1.130748688e-1,
        C = 5.101829712e-3, 1.821153936e-2, 2.620722293e-2, 1.069792721e1 um^2

    (water's weak absorption, k < 1e-6 in this range, is left out). Valid
    0.182 to 1.129 um. n(0.5893 um) = 1.33335 (relative to vacuum; the 1.3330
    of handbooks is relative to air).
    """


WATER = _Water(
    b=(5.684027565e-1, 1.726177391e-1, 2.086189578e-2, 1.130748688e-1),
    c=(5.101829712e-3, 1.821153936e-2, 2.620722293e-2, 1.069792721e1),
    range_um=(0.182, 1.129), name="water, 20 C (Daimon & Masumura 2007)")


class _Gold(DrudeLorentz):
    """Gold: the Lorentz-Drude fit of A. D. Rakic, A. B. Djurisic, J. M.
    Elazar and M. L. Majewski, "Optical properties of metallic films for
    vertical-cavity optoelectronic devices", Appl. Opt. 37, 5271 (1998),
    with the formula of DrudeLorentz:

        hbar omega_p = 9.03 eV, f0 = 0.760, G0 = 0.053 eV,
        (f_j, E_j / eV, G_j / eV) = (0.024, 0.415, 0.241), (0.010, 0.830, 0.345),
            (0.071, 2.969, 0.870), (0.601, 4.304, 2.494), (4.384, 13.32, 2.214).

    Valid 0.2 to 5 eV, the range of the fit: 0.248 to 6.20 um.
    N(0.6328 um) = 0.31 + 3.14i.
    """


GOLD = _Gold(
    plasma_ev=9.03, f0=0.760, damping_ev=0.053,
    oscillators=((0.024, 0.415, 0.241), (0.010, 0.830, 0.345), (0.071, 2.969, 0.870),
                 (0.601, 4.304, 2.494), (4.384, 13.32, 2.214)),
    range_um=(HC_EV_UM / 5.0, HC_EV_UM / 0.2), name="gold (Rakic 1998, Lorentz-Drude)")


class _Silver(DrudeLorentz):
    """Silver: the Lorentz-Drude fit of Rakic et al., Appl. Opt. 37, 5271
    (1998), with the formula of DrudeLorentz:

        hbar omega_p = 9.01 eV, f0 = 0.845, G0 = 0.048 eV,
        (f_j, E_j / eV, G_j / eV) = (0.065, 0.816, 3.886), (0.124, 4.481, 0.452),
            (0.011, 8.185, 0.065), (0.840, 9.083, 0.916), (5.646, 20.29, 2.419).

    Valid 0.1 to 5 eV, the range of the fit: 0.248 to 12.4 um.
    N(0.6328 um) = 0.14 + 3.81i.
    """


SILVER = _Silver(
    plasma_ev=9.01, f0=0.845, damping_ev=0.048,
    oscillators=((0.065, 0.816, 3.886), (0.124, 4.481, 0.452), (0.011, 8.185, 0.065),
                 (0.840, 9.083, 0.916), (5.646, 20.29, 2.419)),
    range_um=(HC_EV_UM / 5.0, HC_EV_UM / 0.1), name="silver (Rakic 1998, Lorentz-Drude)")
