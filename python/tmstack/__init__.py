"""tmstack: reflectance and transmittance of planar stacks of optical media.

The compiled core of the command-line program ``tmstack``, numpy arrays in
and out. By default ``reflect`` and ``ellipsometry`` compute the physics:
angles with the true pi, N cos theta on the decaying branch in every
medium, any number of media, stable for layers of any thickness and
absorption (the Airy recursion), and ValueError for arguments without a
physical meaning (k < 0, an absorbing incident medium, a negative
thickness, a wavelength <= 0, an angle outside 0 to 90, NaN).

    >>> import numpy as np, tmstack
    >>> res = tmstack.reflect(index=[1.5, 0.2 + 3.4j, 1.0], thickness=[0.05],
    ...                       wavelength=0.63, angles=np.arange(40, 50, 0.1))
    >>> round(float(res.R.min()), 4)
    0.0125

``program=True`` evaluates as the program does instead, operation by
operation in IEEE double with its value of pi, 3.1415927, its square root,
at most 10 media, its errors and zero divisors: p-polarised R equals the
program's bit for bit, and ``format_results`` gives its results file byte
for byte. Its results differ from the default by relative amounts of about
1e-7, and up to about 1e-5 in R and T where a medium's N^2 - (n_1 sin theta)^2
has a negative real part (metal films, evanescent waves in absorbing media).
"""

from ._core import __version__
from ._errors import ParamFileNotFoundError, ParamFileWarning, RunTimeError, ZeroDivisorWarning
from ._fields import Field, field
from ._fit import Data, FitResult, Parameter, Stack, fit
from ._files import Params, format_results, parse_params, read_params, read_results, write_params
from ._optics import Derivatives, Ellipsometry, Gradient, Reflection, ellipsometry, reflect
from ._resonance import Resonance, critical_angle, resonance
from . import materials  # noqa: E402  (dispersion models and the database reader)

__all__ = [
    "__version__",
    "Data",
    "Derivatives",
    "Ellipsometry",
    "Gradient",
    "Field",
    "FitResult",
    "Parameter",
    "ParamFileNotFoundError",
    "ParamFileWarning",
    "Params",
    "Reflection",
    "Resonance",
    "RunTimeError",
    "Stack",
    "ZeroDivisorWarning",
    "critical_angle",
    "ellipsometry",
    "field",
    "fit",
    "format_results",
    "parse_params",
    "read_params",
    "read_results",
    "reflect",
    "resonance",
    "write_params",
]
