"""tmstack: reflectance and transmittance of planar stacks of optical media.

The same compiled core as the command-line program ``tmstack``: the
characteristic-matrix method in IEEE double, operation by operation as the
program evaluates it, so that p-polarised R equals the program's bit for bit.

    >>> import numpy as np, tmstack
    >>> res = tmstack.reflect(index=[1.5, 0.2 + 3.4j, 1.0], thickness=[0.05],
    ...                       wavelength=0.63, angles=np.arange(40, 50, 0.1))
    >>> round(float(res.R.min()), 4)
    0.0125

Angles are in degrees, converted with the program's value of pi, 3.1415927:
results differ from libraries that use the full constant by relative amounts
of about 1e-8.
"""

from ._core import __version__
from ._errors import ParamFileNotFoundError, ParamFileWarning, RunTimeError, ZeroDivisorWarning
from ._fields import Field, field
from ._files import Params, format_results, parse_params, read_params, read_results, write_params
from ._optics import Ellipsometry, Reflection, ellipsometry, reflect
from . import materials  # noqa: E402  (dispersion models and the database reader)

__all__ = [
    "__version__",
    "Ellipsometry",
    "Field",
    "ParamFileNotFoundError",
    "ParamFileWarning",
    "Params",
    "Reflection",
    "RunTimeError",
    "ZeroDivisorWarning",
    "ellipsometry",
    "field",
    "format_results",
    "parse_params",
    "read_params",
    "read_results",
    "reflect",
    "write_params",
]
