"""tmstack.fit: known parameters found again from synthetic R, T and psi/Delta
(noise-free to the solver's tolerance, noisy within their standard errors),
the exact Jacobian against finite differences of the residual, bounds, the
standard errors against a direct computation, and the refusals of bad
parameter lists, data and builders."""

from __future__ import annotations

import numpy as np
import pytest

import tmstack
from tmstack import Data, Parameter, Stack, materials

PRISM, WATER = 1.515, 1.333
SPR_WAVELENGTH = 0.6328
SPR_ANGLES = np.arange(60, 80, 0.1)
SPECTRUM = np.linspace(0.45, 0.8, 36)
# silicon, roughly (n, k from about 0.45 to 0.8 um): a fixed substrate
SILICON = materials.Table([0.45, 0.5, 0.6, 0.7, 0.8], [4.67, 4.30, 3.94, 3.78, 3.69],
                          [0.14, 0.073, 0.025, 0.012, 0.006], name="silicon")


def gold_film(p):
    return Stack(index=[PRISM, complex(p["n"], p["k"]), WATER], thickness=[p["d"]])


def gold_film_instrument(p):
    """The film with an angle offset, a gain and stray light."""
    return Stack(index=[PRISM, 0.18 + 3.0j, WATER], thickness=[p["d"]],
                 angle_offset=p["offset"], scale=p["scale"], background=p["background"])


def oxide_on_silicon(p):
    return Stack(index=[1.0, materials.Cauchy(p["a"], p["b"]), SILICON], thickness=[p["d"]],
                 unit="um")


def coated_glass(p):
    """A Cauchy film on glass, seen in transmission."""
    return Stack(index=[1.0, materials.Cauchy(p["a"], p["b"]), 1.52], thickness=[p["d"]],
                 unit="um")


def synthetic(model, true, data):
    """data with every measured quantity replaced by the model's values at
    the true parameters."""
    stack = model(true)
    kwargs = dict(index=stack.index, thickness=stack.thickness, wavelength=data.wavelength,
                  angles=np.asarray(data.angles) + stack.angle_offset, unit=stack.unit)
    values = {}
    if data.R is not None or data.T is not None:
        res = tmstack.reflect(pol=data.pol, **kwargs)
        if data.R is not None:
            values["R"] = stack.scale * res.R + stack.background
        if data.T is not None:
            values["T"] = res.T
    if data.psi is not None or data.delta is not None:
        ell = tmstack.ellipsometry(**kwargs)
        values.update({q: getattr(ell, q) for q in ("psi", "delta")
                       if getattr(data, q) is not None})
    return Data(wavelength=data.wavelength, angles=data.angles, pol=data.pol, sigma=data.sigma,
                **values)


def shape(wavelength, angles):
    return np.zeros(np.shape(wavelength) + np.shape(angles))


# (name, model, true values, starting parameters, data sets with the shapes to fill)
CASES = [
    ("R of a gold film", gold_film, {"d": 0.047, "n": 0.18, "k": 3.0},
     [Parameter("d", 0.040, (0.001, 0.2)), Parameter("n", 0.3, (0, 5)),
      Parameter("k", 3.3, (0, 10))],
     [Data(wavelength=SPR_WAVELENGTH, angles=SPR_ANGLES, R=shape(0, SPR_ANGLES))]),
    ("R with angle offset, scale and background", gold_film_instrument,
     {"d": 0.047, "offset": 0.3, "scale": 0.92, "background": 0.02},
     [Parameter("d", 0.045, (0.001, 0.2)), Parameter("offset", 0.0, (-2, 2)),
      Parameter("scale", 1.0, (0.5, 1.5)), Parameter("background", 0.0, (-0.1, 0.1))],
     [Data(wavelength=SPR_WAVELENGTH, angles=SPR_ANGLES, R=shape(0, SPR_ANGLES))]),
    ("T of a Cauchy film, s and p at two angles", coated_glass,
     {"d": 0.45, "a": 2.0, "b": 0.02},
     [Parameter("d", 0.43, (0.1, 1)), Parameter("a", 1.9, (1.2, 3)),
      Parameter("b", 0.0, (-0.1, 0.1))],
     [Data(wavelength=SPECTRUM, angles=[0, 45], T=shape(SPECTRUM, [0, 45]), pol="s"),
      Data(wavelength=SPECTRUM, angles=45, T=shape(SPECTRUM, 45), pol="p")]),
    ("psi and Delta of oxide on silicon, three angles", oxide_on_silicon,
     {"d": 0.25, "a": 1.45, "b": 0.0036},
     [Parameter("d", 0.23, (0.01, 1)), Parameter("a", 1.5, (1.2, 2)),
      Parameter("b", 0.0, (-0.05, 0.05))],
     [Data(wavelength=SPECTRUM, angles=[65, 70, 75], psi=shape(SPECTRUM, [65, 70, 75]),
           delta=shape(SPECTRUM, [65, 70, 75]), sigma={"psi": 0.05, "delta": 0.1})]),
]
IDS = [case[0] for case in CASES]


@pytest.mark.parametrize("name, model, true, start, data", CASES, ids=IDS)
def test_noise_free_data_give_the_parameters(name, model, true, start, data):
    data = [synthetic(model, true, d) for d in data]
    result = tmstack.fit(model, start, data, ftol=1e-14, xtol=1e-14, gtol=1e-14)
    assert result.success, result.message
    for key, value in true.items():
        assert result.values[key] == pytest.approx(value, rel=1e-7, abs=1e-9), key
    assert result.chi2 < 1e-16
    assert result.model_calls == result.optimizer.nfev + result.optimizer.njev
    assert result.gradient_calls == result.optimizer.njev
    for fitted, d in zip(result.fitted, data):
        for q, values in fitted.items():
            np.testing.assert_allclose(values, getattr(d, q), atol=1e-8)


@pytest.mark.parametrize("name, model, true, start, data", CASES, ids=IDS)
def test_noisy_data_give_the_parameters_within_their_errors(name, model, true, start, data):
    rng = np.random.default_rng(7)
    noisy = []
    for d in data:
        d = synthetic(model, true, d)
        sigma = d.sigma or {}
        values = {q: getattr(d, q) + rng.normal(0, sigma.get(q, 0.002), np.shape(getattr(d, q)))
                  for q in ("R", "T", "psi", "delta") if getattr(d, q) is not None}
        noisy.append(Data(wavelength=d.wavelength, angles=d.angles, pol=d.pol,
                          sigma=d.sigma, **values))
    result = tmstack.fit(model, start, noisy)
    for key, value in true.items():
        error = result.errors[key]
        assert 0 < error < 0.05 * max(abs(value), 0.01), key
        assert abs(result.values[key] - value) < 4 * error, key
    # weighted residuals of unit variance where the sigmas are the noise's
    if data[0].sigma:
        assert 0.8 < result.chi2 / result.dof < 1.2


@pytest.mark.parametrize("name, model, true, start, data", CASES, ids=IDS)
def test_exact_jacobian_is_the_residuals_derivative(name, model, true, start, data):
    """The chain through the builder (materials, offset, scale, background)
    against central differences of the whole residual."""
    from tmstack._fit import _data_set, _Model

    evaluator = _Model(start, [_data_set(i, d, model) for i, d in enumerate(data)])
    x = np.array([true[p.name] for p in start]) * 1.01
    J = evaluator.jacobian(x)
    for i in range(x.size):
        h = 1e-6 * max(abs(x[i]), 0.01)
        up, down = x.copy(), x.copy()
        up[i] += h
        down[i] -= h
        column = (evaluator.residual(up) - evaluator.residual(down)) / (2 * h)
        np.testing.assert_allclose(J[:, i], column, rtol=1e-5,
                                   atol=1e-6 * np.abs(column).max(), err_msg=start[i].name)


def test_the_exact_jacobian_needs_fewer_model_calls_for_the_same_fit():
    name, model, true, start, data = CASES[0]
    data = synthetic(model, true, data[0])
    rng = np.random.default_rng(3)
    data = Data(wavelength=data.wavelength, angles=data.angles,
                R=data.R + rng.normal(0, 0.005, data.R.shape))
    exact = tmstack.fit(model, start, data)
    differences = tmstack.fit(model, start, data, jac="2-point")
    assert exact.model_calls < differences.model_calls
    assert differences.gradient_calls == 0
    for key in true:
        assert abs(exact.values[key] - differences.values[key]) < 0.01 * exact.errors[key]
        assert exact.errors[key] == pytest.approx(differences.errors[key], rel=1e-3)


def test_bounds_hold_the_parameters():
    """A film of 47 nm fitted with the thickness bounded to 30-45 nm: it
    ends on 45 nm and says so; the others stay within theirs."""
    name, model, true, _, data = CASES[0]
    data = synthetic(model, true, data[0])
    start = [Parameter("d", 0.040, (0.03, 0.045)), Parameter("n", 0.3, (0.1, 0.5)),
             Parameter("k", 3.3, (2.5, 3.5))]
    result = tmstack.fit(model, start, data)
    for p in start:
        low, high = p.bounds
        assert low <= result.values[p.name] <= high
    assert result.values["d"] == pytest.approx(0.045, abs=1e-9)
    assert result.at_bound == ("d",)


def test_standard_errors_are_those_of_the_jacobian_and_the_residual_variance():
    """s^2 (J^T J)^-1 formed here from reflect directly: J by central
    differences of R, s^2 from the residual at the fitted values."""
    rng = np.random.default_rng(11)
    true = np.array([0.047, 0.18, 3.0])

    def R(x):
        return tmstack.reflect(index=[PRISM, complex(x[1], x[2]), WATER], thickness=[x[0]],
                               wavelength=SPR_WAVELENGTH, angles=SPR_ANGLES).R

    sigma = 0.004
    measured = R(true) + rng.normal(0, sigma, SPR_ANGLES.size)
    start = [Parameter("d", 0.04), Parameter("n", 0.3), Parameter("k", 3.3)]
    data = Data(wavelength=SPR_WAVELENGTH, angles=SPR_ANGLES, R=measured)
    result = tmstack.fit(gold_film, start, data)
    x = np.array([result.values[n] for n in ("d", "n", "k")])

    J = np.empty((SPR_ANGLES.size, 3))
    for i in range(3):
        h = 1e-6 * abs(x[i])
        up, down = x.copy(), x.copy()
        up[i] += h
        down[i] -= h
        J[:, i] = (R(up) - R(down)) / (2 * h)
    residual = R(x) - measured
    s2 = residual @ residual / (SPR_ANGLES.size - 3)
    covariance = s2 * np.linalg.inv(J.T @ J)
    errors = np.sqrt(np.diag(covariance))
    for i, name in enumerate(("d", "n", "k")):
        assert result.errors[name] == pytest.approx(errors[i], rel=1e-5), name
    np.testing.assert_allclose(result.correlation,
                               covariance / np.outer(errors, errors), atol=1e-5)
    np.testing.assert_allclose(np.diag(result.correlation), 1.0)
    np.testing.assert_allclose(result.residual, residual, atol=1e-12)
    assert result.chi2 == pytest.approx(residual @ residual, rel=1e-9)

    # the sigmas as known: (J^T J)^-1 of the weighted residual, not rescaled
    weighted = Data(wavelength=SPR_WAVELENGTH, angles=SPR_ANGLES, R=measured, sigma=sigma)
    known = tmstack.fit(gold_film, start, weighted, absolute_sigma=True)
    for i, name in enumerate(("d", "n", "k")):
        assert known.errors[name] == pytest.approx(
            np.sqrt(np.linalg.inv(J.T @ J)[i, i]) * sigma, rel=1e-5), name


def test_parameters_the_data_cannot_tell_apart_have_no_error():
    """Two thicknesses that enter only as their sum: J^T J is singular. Their
    errors are NaN; n's and k's are those of the fit with the sum as one
    parameter."""
    rng = np.random.default_rng(5)
    measured = tmstack.reflect(index=[PRISM, 0.18 + 3.0j, WATER], thickness=[0.047],
                               wavelength=SPR_WAVELENGTH, angles=SPR_ANGLES).R
    data = Data(wavelength=SPR_WAVELENGTH, angles=SPR_ANGLES,
                R=measured + rng.normal(0, 0.003, SPR_ANGLES.size))

    def split(p):
        return gold_film({"d": p["d1"] + p["d2"], "n": p["n"], "k": p["k"]})

    nk = [Parameter("n", 0.3, (0, 1)), Parameter("k", 3.3, (2, 4))]
    result = tmstack.fit(split, [Parameter("d1", 0.02, (0.001, 0.1)),
                                 Parameter("d2", 0.02, (0.001, 0.1))] + nk, data)
    single = tmstack.fit(gold_film, [Parameter("d", 0.04, (0.002, 0.2))] + nk, data)
    assert np.isnan(result.errors["d1"]) and np.isnan(result.errors["d2"])
    assert result.values["d1"] + result.values["d2"] == pytest.approx(single.values["d"],
                                                                      rel=1e-6)
    for key in ("n", "k"):
        assert result.values[key] == pytest.approx(single.values[key], rel=1e-6)
        assert result.errors[key] == pytest.approx(single.errors[key], rel=1e-4)
    assert result.correlation[2, 3] == pytest.approx(single.correlation[1, 2], rel=1e-4)


def test_data_sets_with_their_own_models_share_parameters():
    """Two films of one gold (n, k), each of its own thickness."""
    true = {"n": 0.18, "k": 3.0, "d1": 0.045, "d2": 0.052}

    def film(d):
        return lambda p: Stack(index=[PRISM, complex(p["n"], p["k"]), WATER], thickness=[p[d]])

    data = [synthetic(film(d), true, Data(wavelength=SPR_WAVELENGTH, angles=SPR_ANGLES,
                                          R=shape(0, SPR_ANGLES), model=film(d)))
            for d in ("d1", "d2")]
    data = [Data(wavelength=d.wavelength, angles=d.angles, R=d.R, model=film(name))
            for d, name in zip(data, ("d1", "d2"))]
    start = [Parameter("n", 0.3, (0, 1)), Parameter("k", 3.3, (2, 4)),
             Parameter("d1", 0.04, (0.01, 0.1)), Parameter("d2", 0.04, (0.01, 0.1))]
    result = tmstack.fit(None, start, data)
    for key, value in true.items():
        assert result.values[key] == pytest.approx(value, rel=1e-6), key


def test_delta_residuals_are_taken_modulo_360():
    """Delta near 180 degrees (a bare substrate below Brewster's angle)
    measured as -179.99 is 0.02 from 179.99, not 359.98."""
    def substrate(p):
        return Stack(index=[1.0, complex(p["n"], 0.01), 1.0], thickness=[10.0])

    from tmstack._fit import _data_set, _Model

    ell = tmstack.ellipsometry(index=[1.0, 1.5 + 0.01j, 1.0], thickness=[10.0],
                               wavelength=0.6, angles=[20.0, 30.0])
    measured = ell.delta.copy()
    measured[0] = -measured[0] if abs(measured[0]) > 179 else measured[0]
    data = Data(wavelength=0.6, angles=[20.0, 30.0], delta=measured)
    evaluator = _Model([Parameter("n", 1.5)], [_data_set(0, data, substrate)])
    residual = evaluator.residual(np.array([1.5]))
    assert abs(measured[0]) > 179
    assert np.all(np.abs(residual) <= 2 * abs(180 - abs(measured[0])) + 1e-12)


def good_data():
    return Data(wavelength=SPR_WAVELENGTH, angles=SPR_ANGLES, R=np.zeros(SPR_ANGLES.size))


def good_parameters():
    return [Parameter("d", 0.04), Parameter("n", 0.3), Parameter("k", 3.3)]


BAD = [
    ("a name given twice", lambda: tmstack.fit(
        gold_film, good_parameters() + [Parameter("d", 0.05)], good_data()),
     "the name 'd' is given 2 times"),
    ("a start outside its bounds", lambda: Parameter("d", 0.3, (0, 0.2)),
     "starting value 0.3 is outside its bounds"),
    ("bounds the wrong way round", lambda: Parameter("d", 0.1, (0.2, 0)),
     "bounds with low < high"),
    ("a start that is not finite", lambda: Parameter("d", float("nan")),
     "a finite starting value"),
    ("a name that is not an identifier", lambda: Parameter("film thickness", 0.1),
     "a Python identifier"),
    ("no parameters", lambda: tmstack.fit(gold_film, [], good_data()),
     "at least one tmstack.Parameter"),
    ("a parameter that is not a Parameter", lambda: tmstack.fit(
        gold_film, [("d", 0.04)], good_data()), r"parameters\[0\]: a tmstack.Parameter"),
    ("a parameter the builder does not use", lambda: tmstack.fit(
        gold_film, good_parameters() + [Parameter("unused", 1.0)], good_data()),
     "parameter 'unused': the model does not change with it"),
    ("a name the builder uses that is not a parameter", lambda: tmstack.fit(
        gold_film, good_parameters()[:2], good_data()),
     "uses the parameter 'k', which is not among the parameters \\(d, n\\)"),
    ("a builder that returns no Stack", lambda: tmstack.fit(
        lambda p: ([PRISM, complex(p["n"], p["k"]), WATER], [p["d"]]), good_parameters(),
        good_data()), "returns a tmstack.Stack, got tuple"),
    ("a medium's array not over the data's wavelengths", lambda: tmstack.fit(
        lambda p: Stack(index=[PRISM, np.full(3, complex(p["n"], p["k"])), WATER],
                        thickness=[p["d"]]), good_parameters(), good_data()),
     r"Stack index\[1\]: a number, a material or an array over the data's wavelengths "
     r"\(shape \(\)\), got shape \(3,\)"),
    ("a material without a unit", lambda: tmstack.fit(
        lambda p: Stack(index=[PRISM, materials.Cauchy(p["n"]), materials.WATER],
                        thickness=[p["d"]]), good_parameters()[:2], good_data()),
     "Stack index\\[1\\] is a material: give the Stack the wavelength's unit"),
    ("fewer values than parameters", lambda: tmstack.fit(
        gold_film, good_parameters(), Data(wavelength=0.6328, angles=[60, 70], R=[0.5, 0.1])),
     "2 values for 3 parameters"),
    ("data of the wrong shape", lambda: tmstack.fit(
        gold_film, good_parameters(), Data(wavelength=0.6328, angles=SPR_ANGLES, R=[0.5])),
     r"data\[0\].R: shape wavelength.shape \+ angles.shape = \(200,\), got \(1,\)"),
    ("a data set without values", lambda: tmstack.fit(
        gold_film, good_parameters(), Data(wavelength=0.6328, angles=SPR_ANGLES)),
     r"data\[0\]: no measured values"),
    ("a sigma for a quantity not measured", lambda: tmstack.fit(
        gold_film, good_parameters(), Data(wavelength=0.6328, angles=SPR_ANGLES,
                                           R=np.zeros(200), sigma={"psi": 0.1})),
     r"data\[0\].sigma: for the measured quantities \(R\)"),
    ("a sigma of 0", lambda: tmstack.fit(
        gold_film, good_parameters(), Data(wavelength=0.6328, angles=SPR_ANGLES,
                                           R=np.zeros(200), sigma=0)),
     r"data\[0\].sigma\['R'\]: finite values > 0"),
    ("an unknown Jacobian", lambda: tmstack.fit(
        gold_film, good_parameters(), good_data(), jac="cs"), "jac: 'exact', '2-point'"),
]


@pytest.mark.parametrize("make, words", [case[1:] for case in BAD], ids=[c[0] for c in BAD])
def test_bad_arguments_are_refused_in_words(make, words):
    with pytest.raises(ValueError, match=words):
        make()
