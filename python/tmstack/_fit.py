"""fit: a stack's parameters from measured R, T, psi and Delta, by least
squares with the Jacobian from reflect's and ellipsometry's exact
derivatives (gradient=True). scipy is imported at the first call."""

from __future__ import annotations

import math
from collections import OrderedDict
from dataclasses import dataclass, field
from numbers import Real

import numpy as np

from . import _optics
from .materials import UNITS, Material

JACOBIANS = ("exact", "2-point", "3-point")
QUANTITIES = ("R", "T", "psi", "delta")  # the order of the residual's parts in a data set
# The builder's outputs (indices, thicknesses, offset, scale, background) are
# differentiated by central differences of this relative step: cheap (no
# optics), exact to rounding for a linear dependence (a thickness, an n, a
# Cauchy coefficient) and to about 1e-10 relative for a curved one.
BUILDER_STEP = 1e-5
MATERIALS_KEPT = 16  # a data set's evaluated materials, for a builder's fixed ones


@dataclass(frozen=True)
class Parameter:
    """A fitted parameter: its name, its starting value and its bounds
    (low, high), either of them infinite for none."""

    name: str
    value: float
    bounds: tuple = (-math.inf, math.inf)

    def __post_init__(self):
        if not isinstance(self.name, str) or not self.name.isidentifier():
            raise ValueError(f"Parameter name: a Python identifier, got {self.name!r}")
        if isinstance(self.value, bool) or not isinstance(self.value, Real) \
                or not math.isfinite(self.value):
            raise ValueError(f"Parameter {self.name!r}: a finite starting value, "
                             f"got {self.value!r}")
        try:
            low, high = (float(b) for b in self.bounds)
        except (TypeError, ValueError):
            raise ValueError(f"Parameter {self.name!r}: bounds (low, high), "
                             f"got {self.bounds!r}") from None
        if not low < high:
            raise ValueError(f"Parameter {self.name!r}: bounds with low < high, "
                             f"got {self.bounds!r}")
        if not low <= self.value <= high:
            raise ValueError(f"Parameter {self.name!r}: the starting value {self.value!r} is "
                             f"outside its bounds {self.bounds!r}")
        object.__setattr__(self, "value", float(self.value))
        object.__setattr__(self, "bounds", (low, high))


@dataclass(frozen=True)
class Stack:
    """What a fit's model builder returns for a set of parameter values:
    the stack as reflect takes it, and the instrument.

    index: the media, incident first, each a number, an array over the
        data's wavelengths or a tmstack.materials material (with unit).
    thickness: the len(index) - 2 interior layers' thicknesses.
    unit: "um" or "nm", the wavelengths' and thicknesses' unit; needed with
        materials.
    angle_offset: degrees added to the data's angles: the model is
        evaluated at angles + angle_offset.
    scale, background: the model's R is scale * R + background (a
        detector's gain and stray light); T, psi and Delta are not changed.
    """

    index: list
    thickness: list
    unit: str | None = None
    angle_offset: float = 0.0
    scale: float = 1.0
    background: float = 0.0


@dataclass(frozen=True)
class Data:
    """A data set: the quantities measured at one sweep of wavelengths and
    angles, each of shape wavelength.shape + angles.shape.

    R, T: reflectance and transmittance for light of polarisation pol ("p",
        "s" or "u"); psi, delta: ellipsometric angles in degrees, in
        ellipsometry's default convention (N = n + ik, Delta in
        (-180, 180]; the Delta residual is taken modulo 360).
    sigma: the uncertainty of a value, by which its residual is divided: a
        number, or a dict from quantity to a number or an array of the
        data's shape ({"psi": 0.02, "delta": 0.1}); None: 1 for all.
    model: a builder for this data set alone, instead of the fit's (data
        sets of several samples that share some parameters).
    """

    wavelength: object
    angles: object
    R: object = None
    T: object = None
    psi: object = None
    delta: object = None
    pol: str = "p"
    sigma: object = None
    model: object = None


@dataclass(frozen=True)
class FitResult:
    """The fit's outcome.

    values, errors: dicts from parameter name to the fitted value and its
        standard error, sqrt of the covariance's diagonal.
    covariance: s^2 (J^T J)^-1 with J the Jacobian of the weighted residual
        at the solution and s^2 = chi2 / dof the residual variance (with
        absolute_sigma=True, (J^T J)^-1: the sigmas taken as known); NaN
        for the parameters the data cannot tell apart (J^T J singular,
        such as two thicknesses that enter only as their sum).
    correlation: covariance_ij / (error_i error_j).
    names: the parameters' names, the order of covariance's rows.
    residual: the weighted residual (model - data) / sigma of every value,
        the data sets' quantities one after another (R, T, psi, delta).
    fitted: for each data set, a dict from quantity to the model's values
        at the solution, in the data's shape.
    chi2: the sum of the squared weighted residuals; dof: values minus
        parameters (minus the rank of J, where J^T J is singular).
    at_bound: the names of the parameters that ended on a bound (their
        errors are not meaningful).
    model_calls: evaluations of the model over all data sets, each a call
        of reflect or ellipsometry per data set, gradient_calls of them with
        gradient=True; scipy's finite differences (jac="2-point") count each
        of their evaluations.
    optimizer: scipy's OptimizeResult.
    """

    values: dict
    errors: dict
    covariance: np.ndarray
    correlation: np.ndarray
    names: tuple
    residual: np.ndarray
    fitted: list
    chi2: float
    dof: int
    at_bound: tuple
    model_calls: int
    gradient_calls: int
    success: bool
    message: str
    optimizer: object = field(repr=False)


class _Values(dict):
    """The parameter values a builder sees: a name that is not a parameter
    is a ValueError naming the parameters there are."""

    def __missing__(self, name):
        raise ValueError(f"model: uses the parameter {name!r}, which is not among the "
                         f"parameters ({', '.join(self)})")


def _parameters(parameters):
    try:
        parameters = list(parameters)
    except TypeError:
        raise ValueError("parameters: a list of tmstack.Parameter") from None
    if not parameters:
        raise ValueError("parameters: at least one tmstack.Parameter to fit")
    for i, p in enumerate(parameters):
        if not isinstance(p, Parameter):
            raise ValueError(f"parameters[{i}]: a tmstack.Parameter, got {p!r}")
    names = [p.name for p in parameters]
    for name in names:
        if names.count(name) > 1:
            raise ValueError(f"parameters: the name {name!r} is given {names.count(name)} times")
    return parameters


@dataclass
class _Set:
    """A data set checked: floats, the quantities present, their weights."""

    wavelength: np.ndarray
    angles: np.ndarray
    shape: tuple
    pol: str
    measured: dict
    weight: dict  # 1 / sigma
    model: object
    # (id, unit) -> (material, its index at the wavelengths), least recently used first
    materials: OrderedDict = field(default_factory=OrderedDict)


def _data_set(i, data, model):
    where = f"data[{i}]"
    if not isinstance(data, Data):
        raise ValueError(f"{where}: a tmstack.Data, got {type(data).__name__}")
    wavelength = np.asarray(data.wavelength, dtype=float)
    angles = np.asarray(data.angles, dtype=float)
    for name, v in (("wavelength", wavelength), ("angles", angles)):
        if v.ndim > 1:
            raise ValueError(f"{where}.{name}: a number or a 1-D array, got shape {v.shape}")
    shape = wavelength.shape + angles.shape
    measured = {}
    for q in QUANTITIES:
        value = getattr(data, q)
        if value is None:
            continue
        value = np.asarray(value, dtype=float)
        if value.shape != shape:
            raise ValueError(f"{where}.{q}: shape wavelength.shape + angles.shape = {shape}, "
                             f"got {value.shape}")
        if not np.isfinite(value).all():
            raise ValueError(f"{where}.{q}: finite values only")
        measured[q] = value
    if not measured:
        raise ValueError(f"{where}: no measured values (give R, T, psi or delta)")
    if ("R" in measured or "T" in measured) and data.pol not in ("p", "s", "u"):
        raise ValueError(f"{where}.pol: 'p', 's' or 'u', got {data.pol!r}")
    sigma = data.sigma
    if sigma is None:
        sigma = {}
    elif not isinstance(sigma, dict):
        sigma = {q: sigma for q in measured}
    unknown = set(sigma) - set(measured)
    if unknown:
        raise ValueError(f"{where}.sigma: for the measured quantities ({', '.join(measured)}), "
                         f"got {sorted(unknown)}")
    weight = {}
    for q in measured:
        s = np.asarray(sigma.get(q, 1.0), dtype=float)
        try:
            s = np.broadcast_to(s, shape)
        except ValueError:
            raise ValueError(f"{where}.sigma[{q!r}]: a number or an array of shape {shape}, "
                             f"got shape {s.shape}") from None
        if not (np.isfinite(s).all() and (s > 0).all()):
            raise ValueError(f"{where}.sigma[{q!r}]: finite values > 0")
        weight[q] = 1.0 / s
    builder = data.model if data.model is not None else model
    if not callable(builder):
        raise ValueError(f"{where}: no model: give fit a builder, values -> tmstack.Stack")
    return _Set(wavelength, angles, shape, data.pol, measured, weight, builder)


def _stack(builder, values):
    stack = builder(values)
    if not isinstance(stack, Stack):
        raise ValueError(f"model: returns a tmstack.Stack, got {type(stack).__name__}")
    return stack


@dataclass
class _Resolved:
    """A stack at a data set's wavelengths: index (wavelengths' shape +
    (media,), or (media,) when no medium depends on the wavelength),
    thickness (layers,), and the instrument."""

    index: np.ndarray
    thickness: np.ndarray
    offset: float
    scale: float
    background: float

    def index_argument(self):
        # reflect's (media, wavelengths) table
        return self.index.T if self.index.ndim == 2 else self.index


def _resolved(stack, s):
    media = []
    for j, medium in enumerate(stack.index):
        if isinstance(medium, Material):
            media.append(_material_index(medium, j, stack.unit, s))
        else:
            media.append(medium)
    try:
        index = np.array(media, dtype=complex)  # numbers, or arrays of one shape
    except (TypeError, ValueError):
        index = None
    if index is None or index.ndim != 1:
        for j, m in enumerate(media):
            if np.ndim(m) and np.shape(m) != s.wavelength.shape:
                raise ValueError(f"Stack index[{j}]: a number, a material or an array over the "
                                 f"data's wavelengths (shape {s.wavelength.shape}), got shape "
                                 f"{np.shape(m)}")
        index = np.stack([np.broadcast_to(np.asarray(m, dtype=complex), s.wavelength.shape)
                          for m in media], axis=-1)
    return _Resolved(index, np.asarray(stack.thickness, dtype=float).reshape(-1),
                     float(stack.angle_offset), float(stack.scale), float(stack.background))


def _material_index(material, j, unit, s):
    """The material's index at the data set's wavelengths. A builder returns
    its fixed materials (a substrate) as the same objects every time: those
    are evaluated once for the data set."""
    if unit not in UNITS:
        raise ValueError(f"Stack index[{j}] is a material: give the Stack the wavelength's "
                         f"unit, unit='um' or unit='nm' (got {unit!r})")
    key = (id(material), unit)
    known = s.materials.get(key)
    if known is not None and known[0] is material:  # kept alive there: the id is its own
        s.materials.move_to_end(key)
        return known[1]
    try:
        index = material.index(s.wavelength / UNITS[unit])
    except ValueError as error:
        raise ValueError(f"Stack index[{j}]: {error}") from None
    # the least recently used go: the fixed materials are used at every call,
    # a builder's new objects (a Cauchy of this step's a and b) only once
    s.materials[key] = (material, index)
    if len(s.materials) > MATERIALS_KEPT:
        s.materials.popitem(last=False)
    return index


def _wrapped(degrees):
    """degrees taken into (-180, 180]."""
    return 180.0 - np.mod(180.0 - degrees, 360.0)


@dataclass
class _Moves:
    """The derivatives of a data set's resolved stack in each parameter:
    index (parameters,) + wavelengths' shape + (media,), thickness
    (parameters, layers), offset, scale and background (parameters,)."""

    index: np.ndarray
    thickness: np.ndarray
    offset: np.ndarray
    scale: np.ndarray
    background: np.ndarray

    def __post_init__(self):
        # the media whose n, k, and the layers whose thickness, any parameter moves
        axes = tuple(range(self.index.ndim - 1))
        self.moved_n = np.flatnonzero(np.any(self.index.real != 0, axis=axes))
        self.moved_k = np.flatnonzero(np.any(self.index.imag != 0, axis=axes))
        self.moved_thickness = np.flatnonzero(np.any(self.thickness != 0, axis=0))


def _chained(g, moves, angle_dims):
    """d value / d parameter, shape value.shape + (parameters,): the optics'
    derivatives g (Derivatives) chained with the stack's moves. A medium's
    n or k enters only where some parameter moves it: d/dk of the incident
    medium is NaN."""
    total = 0.0
    for move, derivative, moved in ((moves.index.real, g.n, moves.moved_n),
                                    (moves.index.imag, g.k, moves.moved_k)):
        if not moved.size:
            continue
        move = move[..., moved]
        if move.ndim == 2:  # no medium that moves depends on the wavelength
            total = total + derivative[..., moved] @ move.T
        else:  # (parameters, wavelengths, media): for each wavelength's row
            move = move.reshape(move.shape[:-1] + (1,) * angle_dims + move.shape[-1:])
            total = total + np.einsum("...m,p...m->...p", derivative[..., moved], move)
    moved = moves.moved_thickness
    if moved.size:
        total = total + g.thickness[..., moved] @ moves.thickness[:, moved].T
    if np.any(moves.offset != 0):
        total = total + g.angle[..., np.newaxis] * moves.offset
    return total


class _Model:
    """The residual and its Jacobian at parameter values x, counting the
    evaluations."""

    def __init__(self, parameters, sets):
        self.parameters = parameters
        self.names = [p.name for p in parameters]
        self.sets = sets
        self.calls = 0
        self.gradient_calls = 0

    def values(self, x):
        return _Values(zip(self.names, (float(v) for v in x)))

    def evaluate(self, x, gradient=False):
        """For each data set, a dict from quantity to the model's values,
        and with gradient the optics' derivatives (Derivatives) of each."""
        self.calls += 1
        self.gradient_calls += bool(gradient)
        values = self.values(x)
        out = []
        for s in self.sets:
            stack = _resolved(_stack(s.model, values), s)
            arguments = dict(index=stack.index_argument(), thickness=stack.thickness,
                             wavelength=s.wavelength, angles=s.angles + stack.offset,
                             **_gradient(gradient))
            curves, grads = {}, {}
            if "R" in s.measured or "T" in s.measured:
                res = _optics.reflect(pol=s.pol, **arguments)
                for q in ("R", "T"):
                    if q in s.measured:
                        curves[q] = np.asarray(getattr(res, q), dtype=float)
                        if gradient:
                            grads[q] = getattr(res.grad, q)
                if "R" in curves:
                    curves["R_optics"] = curves["R"]
                    curves["R"] = stack.scale * curves["R"] + stack.background
            if "psi" in s.measured or "delta" in s.measured:
                ell = _optics.ellipsometry(**arguments)
                for q in ("psi", "delta"):
                    if q in s.measured:
                        curves[q] = np.asarray(getattr(ell, q), dtype=float)
                        if gradient:
                            grads[q] = getattr(ell.grad, q)
            out.append((curves, grads, stack.scale))
        return out

    def residual_of(self, evaluation):
        parts = []
        for s, (curves, _, _) in zip(self.sets, evaluation):
            for q in s.measured:
                difference = curves[q] - s.measured[q]
                if q == "delta":
                    difference = _wrapped(difference)
                parts.append((difference * s.weight[q]).reshape(-1))
        return np.concatenate(parts)

    def residual(self, x):
        return self.residual_of(self.evaluate(x))

    def builder_derivatives(self, x):
        """For each data set, the derivatives of its resolved stack in every
        parameter (_Moves), by central differences (one-sided at a bound)."""
        ends, widths = [], []
        for i, p in enumerate(self.parameters):
            low, high = p.bounds
            h = BUILDER_STEP * max(abs(x[i]), 1.0 if math.isinf(high - low)
                                   else min(1.0, high - low))
            up, down = min(x[i] + h, high), max(x[i] - h, low)
            for value in (up, down):
                moved = np.array(x, dtype=float)
                moved[i] = value
                ends.append(self.values(moved))
            widths.append(up - down)
        widths = np.array(widths)
        result = []
        for s in self.sets:
            stacks = [_resolved(_stack(s.model, v), s) for v in ends]
            shape = np.broadcast_shapes(*(t.index.shape for t in stacks))
            index = np.stack([np.broadcast_to(t.index, shape) for t in stacks])
            thickness = np.stack([t.thickness for t in stacks])
            instrument = np.array([(t.offset, t.scale, t.background) for t in stacks])
            index, thickness, instrument = (
                (v[0::2] - v[1::2]) / widths.reshape((-1,) + (1,) * (v.ndim - 1))
                for v in (index, thickness, instrument))
            result.append(_Moves(index, thickness, *instrument.T))
        return result

    def jacobian(self, x):
        evaluation = self.evaluate(x, gradient=True)
        parts = []
        for s, moves, (curves, grads, scale) in zip(self.sets, self.builder_derivatives(x),
                                                    evaluation):
            for q in s.measured:
                d = np.broadcast_to(_chained(grads[q], moves, s.angles.ndim),
                                    s.shape + (len(x),))
                if q == "R":
                    d = (scale * d + curves["R_optics"][..., np.newaxis] * moves.scale
                         + moves.background)
                parts.append((d * s.weight[q][..., np.newaxis]).reshape(-1, len(x)))
        return np.concatenate(parts)


def _gradient(gradient):
    # only asked for when needed: reflect without it is the cheaper call
    return {"gradient": True} if gradient else {}


def _inverse_normal(J):
    """((J^T J)^-1, the rank of J), by the SVD of J. Where J^T J is singular,
    the pseudo-inverse for the parameters outside the directions J does not
    determine, NaN in the rows and columns of those inside them."""
    _, singular, vt = np.linalg.svd(J, full_matrices=False)
    tolerance = max(J.shape) * np.finfo(float).eps * singular[0]
    good = singular > tolerance
    inverse = (vt[good].T / singular[good] ** 2) @ vt[good]
    if not good.all():
        undetermined = np.any(np.abs(vt[~good]) >= 1e-8, axis=0)
        inverse[undetermined, :] = np.nan
        inverse[:, undetermined] = np.nan
    return inverse, int(good.sum())


def fit(model, parameters, data, *, jac="exact", absolute_sigma=False, **options) -> FitResult:
    """Fits parameters of a stack to measured R, T, psi and Delta.

    model: the builder, a callable from the parameter values (a dict from
        name to float) to a tmstack.Stack: the media, the thicknesses and
        the instrument (angle offset, scale and background of R).
    parameters: a list of tmstack.Parameter (name, starting value, bounds).
    data: a tmstack.Data or a list of them: measured values over one or
        several wavelengths and angles, with their sigmas.
    jac: "exact" (the default): the Jacobian from reflect's and
        ellipsometry's exact derivatives (gradient=True), each value's
        derivatives in the media's n and k, the thicknesses and the angle,
        chained with the builder's derivatives, which are central
        differences of the builder's output (no optics: a material model
        is evaluated twice more per parameter). "2-point" or "3-point":
        scipy's finite differences of the residual instead.
    absolute_sigma: the sigmas as known uncertainties: the covariance is
        (J^T J)^-1, not scaled by the residual variance.
    options: passed on to scipy.optimize.least_squares (x_scale is "jac"
        unless given; method, ftol, xtol, max_nfev, ...).

    Parameters, data sets and the builder's result are checked before the
    fit, with a ValueError naming the problem: a name given twice, a start
    outside its bounds, a parameter the builder does not use (the model
    does not change with it), a name the builder uses that is not a
    parameter, fewer values than parameters.

    A gold film's thickness and index from an SPR curve:

    >>> import numpy as np, tmstack
    >>> angles = np.arange(60, 80, 0.1)
    >>> def film(p):
    ...     return tmstack.Stack(index=[1.515, complex(p["n"], p["k"]), 1.333],
    ...                          thickness=[p["d"]])
    >>> true = tmstack.reflect(index=[1.515, 0.18 + 3.0j, 1.333], thickness=[0.047],
    ...                        wavelength=0.6328, angles=angles).R
    >>> result = tmstack.fit(film, [tmstack.Parameter("d", 0.04, (0.001, 0.2)),
    ...                             tmstack.Parameter("n", 0.3, (0, 5)),
    ...                             tmstack.Parameter("k", 3.3, (0, 10))],
    ...                      tmstack.Data(wavelength=0.6328, angles=angles, R=true))
    >>> {name: round(value, 4) for name, value in result.values.items()}
    {'d': 0.047, 'n': 0.18, 'k': 3.0}
    """
    from scipy.optimize import least_squares  # here: import tmstack needs no scipy

    if jac not in JACOBIANS:
        raise ValueError(f"jac: 'exact', '2-point' or '3-point', got {jac!r}")
    if model is not None and not callable(model):
        raise ValueError(f"model: a callable, parameter values -> tmstack.Stack, got {model!r}")
    parameters = _parameters(parameters)
    datasets = [data] if isinstance(data, Data) else data
    try:
        datasets = list(datasets)
    except TypeError:
        raise ValueError("data: a tmstack.Data or a list of them") from None
    if not datasets:
        raise ValueError("data: at least one tmstack.Data")
    sets = [_data_set(i, d, model) for i, d in enumerate(datasets)]
    size = sum(v.size for s in sets for v in s.measured.values())
    if size <= len(parameters):
        raise ValueError(f"data: {size} values for {len(parameters)} parameters; a fit needs "
                         "more values than parameters")

    evaluator = _Model(parameters, sets)
    x0 = np.array([p.value for p in parameters])
    # every parameter must move the model: one the builder ignores would make
    # J^T J singular and leave its error undefined
    moves = evaluator.builder_derivatives(x0)
    for i, p in enumerate(parameters):
        if not any(np.any(m.index[i] != 0) or np.any(m.thickness[i] != 0) or m.offset[i]
                   or m.scale[i] or m.background[i] for m in moves):
            raise ValueError(f"parameter {p.name!r}: the model does not change with it (the "
                             "builder does not use it)")

    options.setdefault("x_scale", "jac")
    low = np.array([p.bounds[0] for p in parameters])
    high = np.array([p.bounds[1] for p in parameters])
    solution = least_squares(evaluator.residual, x0,
                             jac=evaluator.jacobian if jac == "exact" else jac,
                             bounds=(low, high), **options)
    x = solution.x
    J = solution.jac
    residual = solution.fun
    chi2 = float(residual @ residual)
    inverse, rank = _inverse_normal(J)
    dof = size - rank  # parameters the data cannot tell apart count once
    covariance = inverse if absolute_sigma else chi2 / dof * inverse
    errors = np.sqrt(np.diag(covariance))
    with np.errstate(invalid="ignore", divide="ignore"):
        correlation = covariance / np.outer(errors, errors)
    calls, gradient_calls = evaluator.calls, evaluator.gradient_calls
    final = evaluator.evaluate(x)  # the curves at the solution (not counted as the fit's)
    evaluator.calls, evaluator.gradient_calls = calls, gradient_calls
    fitted = [{q: curves[q] for q in s.measured} for s, (curves, _, _) in zip(sets, final)]
    names = tuple(evaluator.names)
    return FitResult(
        values={n: float(v) for n, v in zip(names, x)},
        errors={n: float(e) for n, e in zip(names, errors)},
        covariance=covariance, correlation=correlation, names=names, residual=residual,
        fitted=fitted, chi2=chi2, dof=dof,
        at_bound=tuple(n for n, a in zip(names, solution.active_mask) if a != 0),
        model_calls=calls, gradient_calls=gradient_calls, success=bool(solution.success),
        message=str(solution.message), optimizer=solution)
