"""Materials for tmstack: dispersion models, built-in materials from published
formulas, and a reader of the refractiveindex.info database's files.

Every material gives its complex index N = n + ik (k >= 0 absorbs) at vacuum
wavelengths in micrometres, as a numpy array of the wavelengths' shape:

    >>> from tmstack import materials
    >>> round(float(materials.BK7.index(0.5876).real), 4)
    1.5168

reflect and ellipsometry take a material wherever they take an index, with
the wavelength's unit: reflect(index=[materials.BK7, materials.GOLD,
materials.WATER], thickness=[50], wavelength=..., unit="nm", angles=...).
"""

from ._base import HC_EV_UM, Extrapolated, Material, photon_energy_ev
from ._builtin import BK7, FUSED_SILICA, GOLD, SILVER, WATER
from ._database import DatabaseFormula, read_yaml
from ._mixtures import Bruggeman, MaxwellGarnett
from ._models import (Cauchy, Combined, Constant, Drude, DrudeLorentz, Lorentz, Sellmeier, Table,
                      TaucLorentz)
from ._units import UNITS, indices_at

__all__ = [
    "BK7",
    "Bruggeman",
    "Cauchy",
    "Combined",
    "Constant",
    "DatabaseFormula",
    "Drude",
    "DrudeLorentz",
    "Extrapolated",
    "FUSED_SILICA",
    "GOLD",
    "HC_EV_UM",
    "Lorentz",
    "Material",
    "MaxwellGarnett",
    "SILVER",
    "Sellmeier",
    "Table",
    "TaucLorentz",
    "UNITS",
    "WATER",
    "indices_at",
    "photon_energy_ev",
    "read_yaml",
]
