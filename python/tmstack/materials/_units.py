"""Materials in reflect and ellipsometry: each evaluated at the call's wavelengths."""

from __future__ import annotations

import numpy as np

from ._base import Material

# wavelength in the unit / this = wavelength in um (a division: 1e-3 is not exact)
UNITS = {"um": 1.0, "µm": 1.0, "nm": 1000.0}


def indices_at(index, wavelength, unit):
    """index with every Material replaced by its index at the wavelengths.

    unit: the unit of wavelength (and of the thicknesses), "um" or "nm";
    needed when a medium is a Material, whose wavelengths are in um. Without
    materials index is returned as it is.
    """
    if unit is not None and unit not in UNITS:
        raise ValueError(f"unit: the wavelength's unit, 'um' or 'nm', got {unit!r}")
    if isinstance(index, np.ndarray) or isinstance(index, (str, bytes)):
        return index
    try:
        media = list(index)
    except TypeError:
        return index  # the argument check names the error
    if not any(isinstance(medium, Material) for medium in media):
        return index
    if unit is None:
        j = next(j for j, medium in enumerate(media) if isinstance(medium, Material))
        raise ValueError(f"index[{j}] is a material: give the wavelength's unit, unit='um' or "
                         "unit='nm' (the thicknesses in the same unit)")
    wavelength = np.asarray(wavelength, dtype=float)
    scale = UNITS[unit]
    wavelength_um = wavelength if scale == 1.0 else wavelength / scale
    resolved = []
    for j, medium in enumerate(media):
        if isinstance(medium, Material):
            try:
                medium = medium.index(wavelength_um)
            except ValueError as error:
                raise ValueError(f"index[{j}]: {error}") from None
        resolved.append(medium)
    return resolved
