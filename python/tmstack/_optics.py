"""reflect and ellipsometry: the stack at every (wavelength, angle) point."""

from __future__ import annotations

import math
import warnings
from dataclasses import dataclass

import numpy as np

from . import _core
from ._errors import RunTimeError, ZeroDivisorWarning
from .materials import indices_at

MAX_MEDIA = 10  # the program's stack, and so program=True's
MAX_THREADS = 2**31 - 1  # the core's count is an int; the system may start fewer
PROGRAM_PI = 3.1415927  # the program's pi, for the words of its errors


class Reflection:
    """Amplitude coefficients r, t, the powers R, T, A = 1 - R - T, and the
    fraction of the incident power absorbed in each medium.

    The physics evaluation (the default) gives r, t, R and T with the call.
    With program=True, r and R are evaluated by the call, and t, T and A at
    their first use, from what the call kept of each point (a few operations
    a point; the layers are evaluated again only where a point is not
    clean): a fit that only needs R does not pay for the transmission.
    absorbed (physics only; None with program=True) is evaluated at its
    first use, the stack once more: a fit that needs R alone does not pay
    for it. Either way the results do not depend on the caller's arrays
    after the call.

    r and t are None where they are not defined: for unpolarised light
    (pol="u") and for a stack with incoherent layers, whose R, T and
    absorbed are sums of intensities.
    """

    # Slots: a fit's loop makes one of these a call, where a dict's nine
    # entries cost a third of a one-angle call; __dict__ and __weakref__ keep
    # a caller's own attributes, weak references and pickling as before.
    __slots__ = ("r", "R", "_grad", "_gradient", "_t", "_T", "_transmission", "_absorption",
                 "_absorbed", "__dict__", "__weakref__")

    def __init__(self, r, R, t=None, T=None, transmission=None, absorption=None, grad=None,
                 gradient=None):
        self.r = r
        self.R = R
        self._grad = grad  # Gradient with gradient=True, else None
        # () -> Gradient, at the first use of grad, or _gradient's arguments; or None
        self._gradient = gradient
        self._t = t
        self._T = T
        self._transmission = transmission  # () -> (t, T), once
        # () -> absorbed, once, or _common_absorbed's arguments; None: not available
        self._absorption = absorption
        self._absorbed = None

    def _complete(self):
        if self._transmission is not None:
            self._t, self._T = self._transmission()
            self._transmission = None

    @property
    def t(self):
        self._complete()
        return self._t

    @property
    def T(self):
        self._complete()
        return self._T

    @property
    def A(self):
        return 1 - self.R - self.T

    @property
    def grad(self):
        """Gradient with gradient=True (views of the call's derivatives, formed
        at the first use), else None."""
        if self._gradient is not None:
            gradient = self._gradient
            self._grad = _gradient(*gradient) if type(gradient) is tuple else gradient()
            self._gradient = None
        return self._grad

    @property
    def absorbed(self):
        """The fraction of the incident power absorbed in each medium, shape
        R.shape + (media,): 0 in the incident and the exit medium, >= 0, and
        R + T + absorbed.sum(-1) = 1 to rounding. None with program=True."""
        if self._absorption is not None:
            absorption = self._absorption
            self._absorbed = (_common_absorbed(*absorption) if type(absorption) is tuple
                              else absorption())
            self._absorption = None
        return self._absorbed

    def __repr__(self):
        return f"Reflection(R={self.R!r})"


# The core's common call makes its results as this class's objects.
_core.reflect_common_result(Reflection)


class Derivatives:
    """One quantity's exact derivatives at every point (its shape first):
    thickness (..., layers), each interior layer's; n and k (..., media),
    each medium's (at that point's wavelength); angle (...), per degree;
    wavelength (...), with the indices held fixed. Those with respect to
    the incident medium's k are NaN: it must be lossless."""

    __slots__ = ("_raw", "_media", "_part", "_complex", "_fields")
    FIELDS = ("thickness", "n", "k", "angle", "wavelength")

    def __init__(self, thickness, n, k, angle, wavelength):
        self._raw = None
        self._media = 0
        self._part = None
        self._complex = None
        self._fields = (thickness, n, k, angle, wavelength)

    @classmethod
    def _of(cls, raw, media, part=None):
        """Views of raw, whose last axis runs over the core's parameters
        (each medium's n, each k, each layer's thickness, the angle, the
        wavelength), formed at each use: a fit's loop reads a few of the
        many. With part, raw has one more axis, the core's six reals of each
        parameter (_views), and the quantity is raw[..., part], taken in the
        same indexing as the field (R and T); r and t (part 0 and 2) as a
        complex view of raw, formed at the first use of a field."""
        derivatives = cls.__new__(cls)
        derivatives._raw = raw
        derivatives._media = media
        derivatives._part = part
        derivatives._complex = None
        derivatives._fields = None
        return derivatives

    def _field(self, j):
        if self._fields is not None:
            return self._fields[j]
        raw, media, part = self._raw, self._media, self._part
        if j == 0:
            parameters = slice(2 * media, 2 * media + max(0, media - 2))
        elif j == 1:
            parameters = slice(0, media)
        elif j == 2:
            parameters = slice(media, 2 * media)
        else:
            parameters = j - 5
        if part is None:
            return raw[..., parameters]
        if part >= 4:
            return raw[..., parameters, part]
        if self._complex is None:
            self._complex = raw[..., part:part + 2].view(complex)[..., 0]
        return self._complex[..., parameters]

    thickness = property(lambda self: self._field(0))
    n = property(lambda self: self._field(1))
    k = property(lambda self: self._field(2))
    angle = property(lambda self: self._field(3))
    wavelength = property(lambda self: self._field(4))

    def __repr__(self):
        return "Derivatives(" + ", ".join(
            f"{name}={getattr(self, name)!r}" for name in self.FIELDS) + ")"


@dataclass(frozen=True)
class Gradient:
    """The derivatives of each result (Derivatives): R, T, r and t for
    reflect (r and t None for pol="u"); psi and delta (degrees) for
    ellipsometry."""

    R: Derivatives | None = None
    T: Derivatives | None = None
    r: Derivatives | None = None
    t: Derivatives | None = None
    psi: Derivatives | None = None
    delta: Derivatives | None = None


def _gradient(raw, media):
    """Gradient of one polarisation from the core's derivatives (the
    parameters, then r's real and imaginary parts, t's, R and T last)."""
    # Without the frozen dataclass's __init__ (a setattr through object for
    # each field): this is in a fit's loop.
    gradient = Gradient.__new__(Gradient)
    of = Derivatives._of
    gradient.__dict__.update(R=of(raw, media, 4), T=of(raw, media, 5), r=of(raw, media, 0),
                             t=of(raw, media, 2))
    return gradient


def _with_chain(derivatives, f):
    """Derivatives of g from those of its operands: f maps each field's
    arrays (a tuple, one per operand) to g's."""
    return Derivatives(*(f(*(getattr(d, name) for d in derivatives))
                         for name in Derivatives.FIELDS))


@dataclass(frozen=True)
class Ellipsometry:
    """psi and Delta in degrees, rho = r_p / r_s = tan(psi) exp(i Delta) in
    the convention the call chose; grad (gradient=True) their derivatives,
    in degrees per unit of each parameter."""

    psi: np.ndarray
    delta: np.ndarray
    rho: np.ndarray
    grad: Gradient | None = None


def _reals(name, value):
    """value as an array of floats. numpy would cut complex values to their
    real parts with a warning; they are refused, whatever their imaginary
    parts, so that whether a call runs does not depend on the values."""
    array = np.asarray(value)
    if np.iscomplexobj(array):
        raise ValueError(f"{name}: real numbers, got complex ones (take .real if the imaginary "
                         "parts are meant to go)")
    return np.asarray(array, dtype=float)


def _index_table(index, wavelength, rows, program):
    """index as a (rows, media) complex table: a list of media, each a number
    or a 1-D array over the wavelengths; a 2-D array is (media, wavelengths),
    index[j] medium j, never taken the other way round."""
    media_range = f"1 to {MAX_MEDIA} media (program=True)" if program else "at least one medium"
    try:
        len(index)
    except TypeError:
        raise ValueError(f"index: a list of {media_range}, incident medium first; got "
                         f"{type(index).__name__}") from None
    try:  # the common cases: a number for each medium, or a (media, wavelengths) table
        numbers = np.asarray(index, dtype=complex)
    except (TypeError, ValueError):
        numbers = None
    if numbers is not None and numbers.ndim == 1:
        media = numbers.size
        table = numbers.reshape(1, media) if rows == 1 else np.tile(numbers, (rows, 1))
    elif numbers is not None and numbers.ndim == 2:
        media, columns = numbers.shape
        if wavelength.ndim != 1 or columns != wavelength.size:
            wavelengths = (f"{wavelength.size} wavelengths" if wavelength.ndim == 1
                           else "one wavelength (a number: give each medium as a number)")
            hint = ("; its transpose fits: pass table.T" if wavelength.ndim == 1
                    and media == wavelength.size else "")
            raise ValueError(f"index: a 2-D table is (media, wavelengths), index[j] medium j; "
                             f"got shape {numbers.shape} for {wavelengths}{hint}")
        table = numbers.T
    elif numbers is not None:
        raise ValueError(f"index: a list of media, each a number or a 1-D array over the "
                         f"wavelengths; got shape {numbers.shape}")
    else:
        media = len(index)
        table = np.empty((rows, media), dtype=complex)
        for j, medium in enumerate(index):
            medium = np.asarray(medium, dtype=complex)
            if medium.ndim == 0 or wavelength.ndim == 1 and medium.shape == wavelength.shape:
                table[:, j] = medium
            else:
                raise ValueError(f"index[{j}]: a number, or an array over the wavelengths "
                                 f"(shape {wavelength.shape}), got shape {medium.shape}")
    if not 1 <= media <= (MAX_MEDIA if program else np.inf):
        raise ValueError(f"index: {media_range}, incident medium first; got {media}")
    return table


def _first(mask):
    """The flat index of the first True in mask (row-major), or None."""
    found = np.flatnonzero(mask)
    return int(found[0]) if found.size else None


def _at_row(rows, row, wavelength):
    return f" at wavelength[{row}] = {wavelength[row]:.10g}" if rows > 1 else ""


def _physical(table, layers, wavelength, angles):
    """Whether every value has a physical meaning, in a few reductions (NaN
    fails every comparison), as a fit's many small calls need."""
    low, high = np.minimum.reduce, np.maximum.reduce
    k = table.imag
    return (bool(np.isfinite(table).all()) and low(k, axis=None) >= 0
            and not k[:, 0].any()
            and (layers.size == 0 or low(layers) >= 0 and high(layers) < np.inf)
            and low(wavelength, axis=None) > 0 and high(wavelength, axis=None) < np.inf
            and (angles.size == 0 or low(angles, axis=None) >= 0
                 and high(angles, axis=None) <= 90))


def _check_physics(table, layers, wavelength, angles):
    """ValueError for what has no physical meaning: the physics evaluation
    itself checks nothing. Vectorised; the loops are over the media."""
    if _physical(table, layers, wavelength, angles):
        return
    rows = table.shape[0]
    lambdas = wavelength.reshape(-1)
    finite = np.isfinite(table)
    if not finite.all():
        j = _first(~finite.all(axis=0))
        row = _first(~finite[:, j])
        raise ValueError(f"index[{j}]: finite numbers only, got {table[row, j]}"
                         f"{_at_row(rows, row, lambdas)}")
    absorbing_backwards = table.imag < 0
    if absorbing_backwards.any():
        j = _first(absorbing_backwards.any(axis=0))
        row = _first(absorbing_backwards[:, j])
        raise ValueError(
            f"index[{j}]: k < 0 ({table[row, j]}{_at_row(rows, row, lambdas)}): the convention "
            "is N = n + ik with k >= 0 absorbing (time factor exp(-i omega t)); an index "
            "written n - ik is to be conjugated, e.g. index=np.conj(index)")
    incident = table[:, 0]
    if (incident.imag != 0).any():
        row = _first(incident.imag != 0)
        raise ValueError(
            f"index[0]: the incident medium must be lossless, got {incident[row]}"
            f"{_at_row(rows, row, lambdas)}: a wave cannot arrive through an absorbing "
            "half-space; give the incident medium's index as real (e.g. its n, "
            f"{incident[row].real!r}), or add the absorber as a layer behind a lossless "
            "incident medium")
    for name, values in (("thickness", layers), ("wavelength", wavelength), ("angles", angles)):
        values = values.reshape(-1)
        i = _first(~np.isfinite(values))
        if i is not None:
            raise ValueError(f"{name}: finite numbers only, got {values[i]} at {name}[{i}]")
    i = _first(layers < 0)
    if i is not None:
        raise ValueError(f"thickness[{i}] (the layer index[{i + 1}]): a thickness >= 0, "
                         f"got {layers[i]!r}")
    i = _first(lambdas <= 0)
    if i is not None:
        at = f"wavelength[{i}]" if wavelength.ndim else "wavelength"
        raise ValueError(f"{at}: a vacuum wavelength > 0, got {lambdas[i]!r}")
    i = _first((angles.reshape(-1) < 0) | (angles.reshape(-1) > 90))
    if i is not None:
        at = f"angles[{i}]" if angles.ndim else "angles"
        raise ValueError(f"{at}: angles of incidence from 0 to 90 degrees (90 grazing), got "
                         f"{angles.reshape(-1)[i]!r}")


def _arguments(index, thickness, wavelength, angles, program, check=True):
    """The arguments as the core's arrays, and the shape of every result.
    check=False leaves the physics' value checks to the core, whose
    ValueError _core_physics turns into these words."""
    wavelength = _reals("wavelength", wavelength)
    if wavelength.ndim > 1:
        raise ValueError(f"wavelength: a number or a 1-D array, got shape {wavelength.shape}")
    rows = wavelength.size if wavelength.ndim == 1 else 1
    angles = _reals("angles", angles)
    if angles.ndim > 1:
        raise ValueError(f"angles: a number or a 1-D array, got shape {angles.shape}")

    table = _index_table(index, wavelength, rows, program)
    media = table.shape[1]
    layers = np.atleast_1d(_reals("thickness", thickness))
    if layers.ndim != 1 or layers.size != max(0, media - 2):
        raise ValueError(f"thickness: {max(0, media - 2)} values (the interior layers of "
                         f"{media} media), got {np.shape(thickness)}")
    if not program and check:
        _check_physics(table, layers, wavelength, angles)
    thicknesses = np.zeros(media)
    thicknesses[1:media - 1] = layers

    # the program's evaluation: the core checks that every number is finite
    shape = wavelength.shape + angles.shape
    return (table, thicknesses, wavelength.reshape(-1), angles.reshape(-1), shape,
            wavelength.ndim == 1)


def _point(row, column, by_wavelength):
    return (row, column) if by_wavelength else column


REFLECTION_P, ALL_P, ALL_S, REFLECTION_S = 0, 1, 2, 3  # what the core evaluates


def _arguments_checked(index, thickness, wavelength, angles, pol, errors, threads,
                       program=True):
    if pol not in ("p", "s"):
        raise ValueError(f"pol: 'p' or 's', got {pol!r}")
    if errors not in ("raise", "nan"):
        raise ValueError(f"errors: 'raise' or 'nan', got {errors!r}")
    if threads is not None and (not isinstance(threads, (int, np.integer))
                                or not 1 <= threads <= MAX_THREADS):
        raise ValueError(f"threads: None (every processor) or a count from 1 to {MAX_THREADS}, "
                         f"got {threads!r}")
    if not isinstance(program, (bool, np.bool_)):
        raise ValueError(f"program: True or False, got {program!r}")
    return _arguments(index, thickness, wavelength, angles, bool(program), check=False) + (
        int(threads or 0),)


def _number(x):
    return f"{x:.10g}"


# --- the program's evaluation ------------------------------------------------

# The places a sweep can fail at, in the words of the program's explanations.
_COMPLEX_OPERATIONS = {
    "0003:0001": "a complex addition", "0003:0002": "a complex subtraction",
    "0003:0003": "a complex multiplication", "0003:0004": "a complex division",
    "0003:0005": "a squared modulus", "0003:0006": "a complex square root",
}
_PHASE_OPERATIONS = {
    "0003:0007": "cosh", "0003:0008": "sinh", "0003:0009": "a complex sine",
    "0003:000A": "a complex cosine",
}
# cosh and sinh overflow beyond an imaginary phase of 709.8; the matrices'
# products, whose parts must stay below about 1.3E154, beyond about half that.
COSH_LIMIT = 709.8
PRODUCT_LIMIT = 354.9


def _most_opaque_layer(n, thicknesses, wavelength, angle):
    """(j, phase): the interior medium with the largest imaginary phase
    thickness |2 pi d_j / lambda Im sqrt(N_j^2 - (n_0 sin theta)^2)| at the
    point, as the program forms it; (0, 0.0) when there is none."""
    if wavelength == 0 or len(n) < 3:
        return (0, 0.0)
    # the values that failed may overflow here too: they drop out as not finite
    with np.errstate(all="ignore"):
        s = n[0].real * math.sin(angle * PROGRAM_PI / 180)
        layers = n[1:-1]
        phase = np.abs(2 * PROGRAM_PI * thicknesses[1:-1] / wavelength
                       * np.sqrt(layers * layers - s * s).imag)
    phase[~np.isfinite(phase)] = 0
    j = int(np.argmax(phase))
    return (j + 1, float(phase[j])) if phase[j] > 0 else (0, 0.0)


def _opaque_layer_words(n, thicknesses, wavelength, j, phase, limit):
    medium = f"index[{j}] = {complex(n[j])}"
    wavelengths = thicknesses[j] / wavelength
    if not abs(wavelengths) >= 1:
        # thin, so its index is what is extreme
        return f"{medium}, a thin layer, has an extreme index; check for extreme indices"
    thick = f"{wavelengths:.1f} wavelengths thick (thickness {_number(thicknesses[j])})"
    here = f"its imaginary phase thickness here is {phase:.1f}, beyond about {limit}"
    if n[j].imag != 0:
        return (f"{medium}, {thick}, absorbs too strongly to compute ({here}); are the "
                "thickness and the wavelength in the same unit? If they are, use a thinner "
                "layer, or leave it out: it lets no light through")
    # lossless: beyond total reflection the field dies away across the layer,
    # the faster the larger the angle; from sin(theta) = s on it is too much
    q = limit * wavelength / (2 * PROGRAM_PI * thicknesses[j])
    s = math.sqrt(n[j].real ** 2 + q * q) / n[0].real if n[0].real else math.inf
    before = (f", or end the sweep before {math.degrees(math.asin(s)):.1f} degrees"
              if s <= 1 else "")
    return (f"beyond total reflection the field dies away across {medium}, {thick}, too "
            f"strongly to compute ({here}); use a thinner layer{before}")


def _program_words(number, place, n, thicknesses, wavelength, angle):
    """What failed, in the user's terms, for the places a sweep reaches."""
    if place == "0002:0001":
        return (f"the angle or the incident index is too large: angle {_number(angle)}, "
                f"n of index[0] {_number(n[0].real)}; check them")
    if place == "0002:0002":
        if number == 200:
            return "the wavelength is 0, and the stack has layers; give the wavelength"
        return ("a thickness / the wavelength overflows; check the units of the thicknesses "
                "and the wavelength")
    if place == "0002:0004":
        return "a transmittance overflows; check for extreme indices"
    if place in _COMPLEX_OPERATIONS:
        j, phase = _most_opaque_layer(n, thicknesses, wavelength, angle)
        words = f"{_COMPLEX_OPERATIONS[place]} overflows (parts beyond about 1.3E154): "
        if j > 0 and phase > PRODUCT_LIMIT * 0.9:
            return words + _opaque_layer_words(n, thicknesses, wavelength, j, phase,
                                               PRODUCT_LIMIT)
        return words + "check for extreme indices"
    if place in _PHASE_OPERATIONS:
        j, phase = _most_opaque_layer(n, thicknesses, wavelength, angle)
        words = f"{_PHASE_OPERATIONS[place]} overflows: "
        if j > 0:
            return words + _opaque_layer_words(n, thicknesses, wavelength, j, phase, COSH_LIMIT)
        return words + ("a strongly absorbing layer many wavelengths thick (imaginary phase "
                        f"beyond about {COSH_LIMIT}); use a thinner layer, or leave it out: it "
                        "lets no light through")
    return f"the program's error {number} at {place}"


def _program_failure(arguments, row, column, number, place):
    table, thicknesses, lambdas, angle_list, _, by_wavelength, _ = arguments
    point = _point(row, column, by_wavelength)
    wavelength, angle = float(lambdas[row]), float(angle_list[column])
    console = f"Runtime error {number:03d} at {place}."
    words = _program_words(number, place, table[row], thicknesses, wavelength, angle)
    return RunTimeError(number, place, point,
                        f"{console} At wavelength {_number(wavelength)}, angle "
                        f"{_number(angle)} degrees (point {point}): {words}", console)


def _evaluate(arguments, quantities, errors, warn=True, sums=None):
    """The program's evaluation: r, t, R and T in the results' shape; with a
    list as sums, the core's kept sums (or None) appended to it."""
    table, thicknesses, lambdas, angle_list, shape, by_wavelength, threads = arguments
    r, t, R, T, failures, zero_divisors, kept = _core.evaluate(
        table, thicknesses, lambdas, angle_list, quantities, errors == "raise", threads,
        sums is not None, program=True)
    if sums is not None:
        sums.append(kept)
    if failures and errors == "raise":
        raise _program_failure(arguments, *failures[0])
    if zero_divisors and warn:
        points = [_point(row, column, by_wavelength) for row, column in zero_divisors]
        shown = ", ".join(map(str, points[:10])) + (", ..." if len(points) > 10 else "")
        warnings.warn(ZeroDivisorWarning(
            f"a complex division by zero at {len(points)} point(s): {shown}; "
            "their results keep values of the previous point, as the program's do", points),
            stacklevel=3)
    return [None if a is None else a.reshape(shape)[()] for a in (r, t, R, T)]


def _program_reflect(arguments, pol, errors):
    reflection, everything = (REFLECTION_S, ALL_S) if pol == "s" else (REFLECTION_P, ALL_P)
    kept = []
    r, _, R, _ = _evaluate(arguments, reflection, errors, sums=kept)
    sums = kept[0]
    table = arguments[0]
    if sums is not None:
        n_first, n_last = table[:, 0].copy(), table[:, -1].copy()
    # copies: the results do not depend on the caller's arrays after the call
    arguments = tuple(a.copy() if isinstance(a, np.ndarray) else a for a in arguments)
    shape = arguments[4]

    def transmission():
        if sums is not None:
            t_T = _core.transmission(sums, n_first, n_last, pol == "s")
            if t_T is not None:
                return [a.reshape(shape)[()] for a in t_T]
        # the zero divisors were reported with r already
        return _evaluate(arguments, everything, errors, warn=False)[1::2]

    return Reflection(r, R, transmission=transmission)


# --- the physics evaluation ---------------------------------------------------

def _core_physics(arguments, pol, absorbed=False, layers=(), gradient=False, both=False):
    """The core's physics evaluation (python/optics.cpp, physics): r, t, R,
    T (with both, s's and p's along a first axis), absorbed fractions or
    derivatives (or None) and whether R and T are finite. The core
    checks the values in one pass; a ValueError from it becomes the words of
    _check_physics."""
    table, thicknesses, lambdas, angle_list, shape, by_wavelength, threads = arguments
    try:
        return _core.physics(table, thicknesses, lambdas, angle_list, pol == "s", threads,
                             absorbed, None, list(layers), gradient, both)
    except ValueError:
        wavelength = lambdas if by_wavelength else lambdas.reshape(())
        angles = angle_list.reshape(shape[wavelength.ndim:])
        _check_physics(table, thicknesses[1:-1], wavelength, angles)
        raise


def _views(raw):
    """r, t, R, T from an array whose last axis holds r's real and
    imaginary parts, t's, R and T: views (r and t complex in place)."""
    return [raw[..., 0:2].view(complex)[..., 0], raw[..., 2:4].view(complex)[..., 0],
            raw[..., 4], raw[..., 5]]


def _not_finite(values, finite):
    if finite:
        return None
    r, t, R, T = values[:4]
    return ~(np.isfinite(r) & np.isfinite(t) & np.isfinite(R) & np.isfinite(T))


def _physics_pass(arguments, pol, gradient=False):
    """r, t, R, T as (rows, columns) arrays, and where they are not finite;
    with gradient, their derivatives after them, each (rows, columns,
    parameters)."""
    r, t, R, T, raw, finite = _core_physics(arguments, pol, gradient=gradient)
    values = [r, t, R, T] + (_views(raw) if gradient else [])
    return values, _not_finite(values, finite)


def _physics_passes(arguments, pols, gradient=False):
    """_physics_pass of each polarisation; s and p together in one pass of
    the core (the same bits as two)."""
    if len(pols) == 1 or gradient:
        return [_physics_pass(arguments, pol, gradient) for pol in pols]
    *values, _, finite = _core_physics(arguments, "s", both=True)  # (2, rows, columns), s first
    by_pol = {pol: [a[half] for a in values] for half, pol in enumerate(("s", "p"))}
    return [(by_pol[pol], _not_finite(by_pol[pol], finite)) for pol in pols]


def _physics_cause(n, pol, angle):
    """The likely reason a point has no finite result."""
    zero = np.flatnonzero(n == 0)
    if pol == "p" and zero.size:
        return (f"index[{zero[0]}] is exactly 0, where the p field's cos theta = "
                "N cos theta / N divides by zero; give it a small nonzero index (such as "
                "1e-9j)")
    large = np.flatnonzero(np.abs(n) > 1e150)
    if large.size:
        j = large[0]
        return (f"index[{j}] = {complex(n[j]):.3g} is too large to compute (indices beyond about "
                "1e150 overflow); check its unit")
    # N_j cos theta_j = sqrt(N_j^2 - (n_0 sin theta)^2) = 0: the interface's
    # formulas are 0 / 0 there (to the rounding of the sine)
    along = n[0].real * math.sin(math.radians(angle))
    normal = np.abs(n * n - along * along)
    flat = np.flatnonzero(normal[1:] <= 1e-12 * np.maximum(np.abs(n[1:] ** 2), along ** 2))
    if flat.size:
        j = flat[0] + 1  # not the incident medium's own grazing incidence
        return (f"N cos theta is 0 in index[{j}] at this angle (N = n_0 sin theta: a medium "
                "at exactly its critical angle, or an index of 0 at normal incidence), where the "
                "interface's formulas are 0 / 0; an angle a little off it gives finite values")
    if (n.imag == 0).all():
        return ("a pole of the lossless stack at exactly this angle (a guided mode or a "
                "resonance where r and t are infinite); an angle a little off it, or a small "
                "k in a layer, gives finite values")
    return "the evaluation overflows here; check the stack for extreme indices or thicknesses"


def _physics_failure(arguments, flat, pol):
    table, _, lambdas, angle_list, _, by_wavelength, _ = arguments
    row, column = divmod(flat, angle_list.size)
    point = _point(row, column, by_wavelength)
    return RunTimeError(
        None, None, point,
        f"no finite result at wavelength {_number(lambdas[row])}, angle "
        f"{_number(angle_list[column])} degrees (point {point}): "
        f"{_physics_cause(table[row], pol, float(angle_list[column]))}")


def _physics_results(arguments, pols, errors, gradient=False):
    """Each polarisation's r, t, R, T in the results' shape (with gradient
    their derivatives after them, the parameters last): a RunTimeError at
    the first point (in sweep order) where one of them is not finite, or
    with errors="nan" NaN in all of them there."""
    passes = _physics_passes(arguments, pols, gradient)
    masks = [b for _, b in passes if b is not None]
    bad = np.logical_or.reduce(masks) if masks else None
    if bad is not None and bad.any():
        if errors == "raise":
            flat = _first(bad)
            pol = next(p for p, (_, b) in zip(pols, passes) if b is not None and b.flat[flat])
            raise _physics_failure(arguments, flat, pol)
        for values, _ in passes:
            for a in values:
                a[bad] = complex(np.nan, np.nan) if np.iscomplexobj(a) else np.nan
    shape = arguments[4]
    return [[a.reshape(shape + a.shape[2:])[()] for a in values] for values, _ in passes]


def reflect(*, index, thickness, wavelength, angles, pol="p", errors="raise",
            threads=None, unit=None, program=False, incoherent=None,
            gradient=False) -> Reflection:
    """The stack's amplitude coefficients and powers at every angle.

    index: the media's complex indices N = n + ik (k >= 0 absorbs; an index
        written n - ik is to be conjugated, np.conj(index)), incident medium
        first, any number of them (1 to 10 with program=True). A list of
        media, each a number or a 1-D array over the wavelengths; a 2-D
        array is (media, wavelengths): index[j] is medium j (a (wavelengths,
        media) table is to be passed as table.T). The incident medium is
        lossless: its index is real, for s and p alike (a wave cannot arrive
        through an absorbing half-space; add an absorber as a layer).
    thickness: the interior layers' thicknesses, len(index) - 2 values >= 0,
        in the unit of the wavelength.
    wavelength: vacuum wavelength > 0, a number or a 1-D array.
    angles: angle of incidence in degrees, 0 to 90 (90 grazing), a number
        or a 1-D array. Thicknesses, wavelengths and angles are real:
        complex ones raise ValueError. NaN and infinities raise ValueError.
        The default refuses values outside these ranges with a ValueError
        naming the argument and the fix; program=True takes what the
        program takes.
    pol: "p" (TM), "s" (TE) or "u" (unpolarised: R, T, A and absorbed the
        means of s and p; r and t None); or a list of them, such as
        ["s", "p"] (each of "s" and "p" once): every result, grad's too,
        then has a leading axis over the list, res.R[0] the first's, and s
        and p come from one evaluation of the layers (the same values as
        two calls).
    errors: "raise" raises RunTimeError at the first point without a
        result (in order: wavelengths, then angles); "nan" puts NaN in r, t,
        R and T there and goes on.
    threads: how many threads evaluate a long sweep; None, one for each
        processor the process may run on. The results do not depend on it.
    unit: "um" or "nm", the unit of wavelength and thickness; needed when a
        medium is a tmstack.materials material (evaluated at the wavelengths).
    program: False (the default), the physics: angles converted with the
        full pi, the decaying (principal) square root in every medium, any
        number of media, stable for thick absorbing layers; r, t, R and T
        evaluated together by the call. A point without a finite result (an
        index of exactly 0 for p light, N cos theta exactly 0 in a medium,
        the pole of a lossless stack at exactly its angle, indices beyond
        about 1e150) is a RunTimeError naming the point's wavelength and
        angle and the likely cause, its number and place None.
        True: the program's evaluation, its pi 3.1415927 and its square
        root, at most 10 media, its checks: p-polarised R equals the
        program's bit for bit (format_results gives its results file), the
        program's error numbers and places, a complex division by zero warns
        with ZeroDivisorWarning naming the points (their results keep values
        of the previous point, as the program's do), the incident medium's
        k enters as the program takes it, and t, T and A are evaluated when
        first used; incoherent= and absorbed are not available.
    incoherent: None (or empty), or the media (0-based positions in index) that are
        thick incoherent layers, such as a substrate of a millimetre: their
        phase averages out and intensities add (the intensity-matrix
        method), each a factor P = exp(-4 pi d Im(N cos theta) / lambda) on
        the intensity that crosses it. The media between them are evaluated
        coherently. The incident and exit media are semi-infinite and may
        not be listed (ValueError). r and t are None: a sum of intensities
        has no amplitude. Not with program=True (ValueError).
    gradient: True adds res.grad (Gradient), the exact derivatives of R, T,
        r and t (r and t None for pol="u") with respect to each layer's
        thickness, each medium's n and k, the angle (per degree) and the
        wavelength (the indices held fixed), from the same evaluation's
        values (each step's derivatives in closed form, joined by the chain
        rule), in the same call. Each field of res.grad.R (a
        Derivatives) has R's shape, and for thickness, n and k one more
        axis: res.grad.R.thickness[..., j] = dR / d thickness[j]. Physics
        only: not with program=True or incoherent= (ValueError). With a
        tmstack.materials material the derivatives are those with respect
        to its n and k at each wavelength (the material's own parameters
        are tmstack.fit's business).

    Every result has the shape wavelength.shape + angles.shape (after the
    polarisations' axis for a list of them). Each
    wavelength is evaluated as one sweep over the angles: a row equals the
    call with that wavelength alone.

    r is the reflected over the incident amplitude; t the transmitted over
    the incident amplitude of the electric field (for p, of the field
    component in the plane of incidence, as Fresnel's t_p; r_p = -r_s at
    normal incidence). T is the transmitted power relative to the incident,
    Re(N_out cos theta_out) / Re(N_in cos theta_in) |t|^2 for s and its TM
    counterpart for p; A = 1 - R - T the power absorbed in the stack, and
    absorbed (physics only, evaluated at its first use) its part in each
    medium, shape R.shape + (media,), summing with R and T to 1.
    """
    # Every call but the common one (reflect below takes that in the core).
    each = isinstance(pol, (list, tuple))
    if each:
        pols = _polarisations(pol)
    elif pol not in ("p", "s", "u"):
        raise ValueError(f"pol: 'p', 's', 'u' (unpolarised) or a list such as ['s', 'p'], "
                         f"got {pol!r}")
    index = indices_at(index, wavelength, unit)
    arguments = _arguments_checked(index, thickness, wavelength, angles,
                                   "p" if each or pol == "u" else pol, errors, threads, program)
    if program and incoherent is not None:
        raise ValueError("incoherent: only with the physics evaluation (program=False)")
    if not isinstance(gradient, (bool, np.bool_)):
        raise ValueError(f"gradient: True or False, got {gradient!r}")
    if gradient and program:
        raise ValueError("gradient: only with the physics evaluation (program=False)")
    if gradient and incoherent is not None and len(list(incoherent)) > 0:
        raise ValueError("gradient: not with incoherent layers")
    if not each:
        pols = ["s", "p"] if pol == "u" else [pol]
    combine = np.stack if each else _mean
    if program:
        if pol in ("p", "s"):
            return _program_reflect(arguments, pol, errors)
        lights = [_program_reflect(arguments, p, errors) for p in pols]
        r, t = (np.stack([light.r for light in lights]), lambda: np.stack(
            [light.t for light in lights])) if each else (None, lambda: None)
        return Reflection(r, combine([light.R for light in lights]),
                          transmission=lambda: (t(), combine([light.T for light in lights])))
    if incoherent is not None:
        layers = _incoherent_layers(incoherent, arguments[0].shape[1])
        if layers:
            return _incoherent_reflect(arguments, pols, errors, layers, combine)
    return _physics_reflect(arguments, pols, errors, bool(gradient), each)


# reflect itself: the common call (numbers, a float64 array of angles, p or
# s, the physics) checked and evaluated by the core at once, its Reflection
# made there, without a Python frame in front of it; any other call, and
# anything the core would not take or name, goes to the function above as
# it came (its errors name it reflect).
_reflect = reflect
reflect = _core.reflect_front(_reflect, _reflect.__doc__)


def _polarisations(pol):
    """The polarisations of pol given as a list or tuple: "s" and "p", each
    once, in the order of the results' leading axis."""
    names = list(pol)
    if (not names or not all(isinstance(p, str) and p in ("s", "p") for p in names)
            or len(set(names)) != len(names)):
        raise ValueError("pol: a list of polarisations takes 's' and 'p', each once (the "
                         f"results' leading axis in its order), got {pol!r}")
    return names


def _common_absorbed(stack, angles, by_wavelength, pol, threads):
    """The absorbed fractions of a common call (the core's reflect_common,
    which kept the stack as it read it, packed as float64 values: the media's
    count, the wavelength, the layers' thicknesses, each index's real and
    imaginary part; and a copy of the angles): the call's evaluation again.
    by_wavelength: the wavelength was an array of one (the results' first
    axis)."""
    values = np.frombuffer(stack, dtype=np.float64)
    media = int(values[0])
    layers = max(media - 2, 0)
    wavelength = values[1:2].copy() if by_wavelength else float(values[1])
    thickness = values[2:2 + layers].copy()
    index = values[2 + layers:].copy().view(np.complex128)
    arguments = _arguments(index, thickness, wavelength, angles, False, check=False) + (
        int(threads or 0),)
    absorbed = _core_physics(arguments, pol, True)[4]
    return absorbed.reshape(arguments[4] + (arguments[0].shape[1],))


def _mean(values):
    return values[0] if len(values) == 1 else (values[0] + values[1]) / 2


def _copies(arguments):
    """The arguments as the results' later evaluations use them: independent
    of the caller's arrays after the call."""
    table, thicknesses, lambdas, angle_list, shape, by_wavelength, threads = arguments
    return (table.copy(), thicknesses.copy(), lambdas.copy(), angle_list.copy(), shape,
            by_wavelength, threads)


def _stack(parts):
    """parts along a new first axis: as the array they are the consecutive
    parts of where they are (s and p of one pass), else a copy."""
    base = getattr(parts[0], "base", None)
    if (isinstance(base, np.ndarray) and base.flags.c_contiguous
            and base.size == len(parts) * parts[0].size
            and all(isinstance(p, np.ndarray) and p.base is base and p.flags.c_contiguous
                    and p.ctypes.data == base.ctypes.data + j * p.nbytes
                    for j, p in enumerate(parts))):
        return base.reshape((len(parts),) + parts[0].shape)
    return np.stack(parts)


def _physics_reflect(arguments, pols, errors, gradient=False, each=False):
    """With each, every result has a leading axis over pols; else the
    powers are their mean (one polarisation, or s and p for pol="u")."""
    results = _physics_results(arguments, pols, errors, gradient)
    combine = _stack if each else _mean
    R = combine([values[2] for values in results])
    T = combine([values[3] for values in results])
    amplitudes = each or len(pols) == 1
    r, t = (combine([values[j] for values in results]) if amplitudes else None for j in (0, 1))
    grad = None
    if gradient:
        media = arguments[0].shape[1]

        def of(j):
            return Derivatives._of(combine([values[j] for values in results]), media)

        grad = Gradient(R=of(6), T=of(7), r=of(4) if amplitudes else None,
                        t=of(5) if amplitudes else None)
    arguments = _copies(arguments)
    shape = arguments[4]
    # NaN only with errors="nan"
    # NaN alike in every polarisation
    failed = None if np.isfinite(R).all() else np.isnan(np.asarray(R)).reshape(
        (-1,) + shape)[0]

    def absorption():
        # the same evaluation as the call's, with the absorbed fractions
        absorbed = [_core_physics(arguments, pol, True)[4].reshape(
            shape + (arguments[0].shape[1],)) for pol in pols]
        if failed is not None:
            for a in absorbed:
                a[failed] = np.nan
        return combine(absorbed)

    return Reflection(r, R, t=t, T=T, absorption=absorption, grad=grad)


def _incoherent_layers(incoherent, media):
    """The media numbers of the incoherent layers, sorted; ValueError unless
    each is an interior medium (1 ... media - 2), once."""
    try:
        numbers = list(incoherent)
    except TypeError:
        raise ValueError("incoherent: a list of media numbers (0-based positions in index), "
                         f"got {incoherent!r}") from None
    if not all(isinstance(j, (int, np.integer)) and not isinstance(j, (bool, np.bool_))
               for j in numbers):
        raise ValueError(f"incoherent: whole media numbers, got {incoherent!r}")
    numbers = [int(j) for j in numbers]
    for j in numbers:
        if not 1 <= j <= media - 2:
            raise ValueError(f"incoherent: {j} is not an interior medium of {media} (1 to "
                             f"{media - 2}); the incident and exit media are semi-infinite")
    if len(set(numbers)) != len(numbers):
        raise ValueError(f"incoherent: each medium once, got {incoherent!r}")
    return sorted(numbers)


def _incoherent_reflect(arguments, pols, errors, layers, combine=None):
    """The core's intensity recursion over the coherent groups between the
    incoherent layers (IncoherentEvaluator): R and T with the call, the
    absorbed fractions at their first use; combine (the mean by default)
    makes one result of the polarisations'."""
    combine = combine or _mean
    shape = arguments[4]

    def evaluate(arguments, absorbed):
        return [_core_physics(arguments, pol, absorbed, layers)[2:5] for pol in pols]

    results = evaluate(arguments, False)
    failed = np.logical_or.reduce([~(np.isfinite(R) & np.isfinite(T)) for R, T, _ in results])
    if failed.any():
        if errors == "raise":
            flat = _first(failed)
            pol = next(p for p, (R_, T_, _) in zip(pols, results)
                       if not (np.isfinite(R_.flat[flat]) and np.isfinite(T_.flat[flat])))
            raise _physics_failure(arguments, flat, pol)
        for R, T, _ in results:
            R[failed] = T[failed] = np.nan
    arguments = _copies(arguments)
    media = arguments[0].shape[1]
    failed = failed.reshape(shape)

    def absorption():
        absorbed = [a.reshape(shape + (media,)) for _, _, a in evaluate(arguments, True)]
        for a in absorbed:
            a[failed] = np.nan
        return combine(absorbed)

    R, T = (combine([values[j].reshape(shape)[()] for values in results]) for j in (0, 1))
    return Reflection(None, R, T=T, absorption=absorption)


CONVENTIONS = ("n+ik", "n-ik")
DELTA_RANGES = ("(-180,180]", "[0,360)")


def ellipsometry(*, index, thickness, wavelength, angles, errors="raise", threads=None,
                 unit=None, program=False, convention="n+ik",
                 delta_range="(-180,180]", gradient=False) -> Ellipsometry:
    """Ellipsometric angles psi and Delta in degrees, and rho = r_p / r_s =
    tan(psi) exp(i Delta); the arguments as reflect's, without pol.

    r_p and r_s are reflect's: r_p = -r_s at normal incidence, so Delta =
    180 there, and for a bare substrate below Brewster's angle.
    convention: how rho and Delta are reported (the index is given as n + ik
        with k >= 0 either way):
        "n+ik" (the default): N = n + ik, time factor exp(-i omega t), rho =
        r_p / r_s as reflect gives them;
        "n-ik": N = n - ik, time factor exp(+i omega t), as many
        ellipsometry texts write it: rho is conjugated, Delta changes sign.
    delta_range: "(-180,180]" (the default) or "[0,360)".
    psi is in [0, 90].
    gradient: True adds grad (Gradient) with the exact derivatives of psi
        and delta in degrees per unit of each parameter (reflect's
        gradient=True says which), from those of r_p and r_s:
        d|z| = Re(conj(z) dz) / |z| and d arg z = Im(conj(z) dz) / |z|^2.
        Physics only (ValueError with program=True).
    """
    if convention not in CONVENTIONS:
        raise ValueError(f"convention: 'n+ik' or 'n-ik', got {convention!r}")
    if delta_range not in DELTA_RANGES:
        raise ValueError(f"delta_range: '(-180,180]' or '[0,360)', got {delta_range!r}")
    if not isinstance(gradient, (bool, np.bool_)):
        raise ValueError(f"gradient: True or False, got {gradient!r}")
    if gradient and program:
        raise ValueError("gradient: only with the physics evaluation (program=False)")
    index = indices_at(index, wavelength, unit)
    arguments = _arguments_checked(index, thickness, wavelength, angles, "p", errors, threads,
                                   program)
    grad = None
    if program:
        r_p = _evaluate(arguments, REFLECTION_P, errors)[0]
        r_s = _evaluate(arguments, REFLECTION_S, errors)[0]
    else:
        p_light, s_light = _physics_results(arguments, ["p", "s"], errors, bool(gradient))
        r_p, r_s = p_light[0], s_light[0]
        if gradient:
            grad = _ellipsometry_gradient(r_p, r_s, p_light[4], s_light[4],
                                          arguments[0].shape[1], convention)
    with np.errstate(divide="ignore", invalid="ignore"):
        psi = np.degrees(np.arctan2(np.abs(r_p), np.abs(r_s)))
        rho = r_p / r_s
        if convention == "n-ik":
            rho = np.conj(rho)
        delta = np.degrees(np.angle(rho))
    if delta_range == "(-180,180]":
        # np.angle gives -180 for a negative real with a -0.0 imaginary part
        delta = np.where(delta == -180, 180.0, delta)
    else:
        delta = np.where(delta < 0, delta + 360, delta)
        delta = np.where(delta == 360, 0.0, delta)  # -1e-20 + 360 rounds to 360
    return Ellipsometry(psi=psi, delta=delta[()], rho=rho, grad=grad)


def _ellipsometry_gradient(r_p, r_s, dr_p, dr_s, media, convention):
    """psi = atan(|r_p| / |r_s|), Delta = arg r_p - arg r_s (negated for
    n-ik), differentiated: d psi = (|r_s| d|r_p| - |r_p| d|r_s|) / (|r_p|^2
    + |r_s|^2), in degrees."""
    r_p = np.asarray(r_p)[..., np.newaxis]
    r_s = np.asarray(r_s)[..., np.newaxis]
    degrees = 180 / math.pi
    sign = -1 if convention == "n-ik" else 1
    with np.errstate(divide="ignore", invalid="ignore"):
        size_p, size_s = np.abs(r_p), np.abs(r_s)
        d_size_p = (np.conj(r_p) * dr_p).real / size_p
        d_size_s = (np.conj(r_s) * dr_s).real / size_s
        d_psi = (size_s * d_size_p - size_p * d_size_s) / (size_p ** 2 + size_s ** 2) * degrees
        d_delta = sign * ((np.conj(r_p) * dr_p).imag / size_p ** 2
                          - (np.conj(r_s) * dr_s).imag / size_s ** 2) * degrees
    return Gradient(psi=Derivatives._of(d_psi, media), delta=Derivatives._of(d_delta, media))
