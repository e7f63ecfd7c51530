"""gradient=True: the exact derivatives against central differences of the
plain evaluation on random stacks (s, p, unpolarised, wavelength arrays,
ellipsometry), the values unchanged by asking for them, and the refusals."""

from __future__ import annotations

import numpy as np
import pytest

import tmstack

# Central differences with a step of 1e-6 are good to about 1e-8 of the
# derivative's size; the bar is 1e-6 relative.
STEP = 1e-6
RTOL, ATOL = 1e-6, 1e-7


def random_stack(rng, media):
    """A lossless incident medium, absorbing layers (k >= 0.05, so that
    k - STEP stays physical) up to half a wavelength thick."""
    index = [complex(rng.uniform(1.3, 1.8))]
    for _ in range(media - 1):
        index.append(complex(rng.uniform(1, 3), rng.uniform(0.05, 2)))
    return index, list(rng.uniform(0.01, 0.3, media - 2))


def moved(index, thickness, wavelength, angles, name, j, by):
    index, thickness = list(index), list(thickness)
    if name == "n":
        index[j] += by
    elif name == "k":
        index[j] += 1j * by
    elif name == "thickness":
        thickness[j] += by
    elif name == "angle":
        angles = angles + by
    else:
        wavelength = wavelength + by
    return index, thickness, wavelength, angles


def parameters(media):
    yield from (("n", j) for j in range(media))
    yield from (("k", j) for j in range(1, media))
    yield from (("thickness", j) for j in range(media - 2))
    yield ("angle", None)
    yield ("wavelength", None)


def field(derivatives, name, j):
    values = getattr(derivatives, name)
    return values if j is None else values[..., j]


@pytest.mark.parametrize("pol", ["p", "s", "u"])
@pytest.mark.parametrize("media", [2, 3, 6, 14])
def test_reflect_derivatives_are_central_differences(pol, media):
    rng = np.random.default_rng(media * 10 + len(pol) + (pol == "s"))
    index, thickness = random_stack(rng, media)
    wavelength, angles = 0.6, np.array([0.5, 17.0, 41.5, 70.0, 88.0])
    res = tmstack.reflect(index=index, thickness=thickness, wavelength=wavelength,
                          angles=angles, pol=pol, gradient=True)
    quantities = ["R", "T"] if pol == "u" else ["R", "T", "r", "t"]
    for name, j in parameters(media):
        up, down = (tmstack.reflect(
            index=i, thickness=d, wavelength=w, angles=a, pol=pol)
            for i, d, w, a in (moved(index, thickness, wavelength, angles, name, j, by)
                               for by in (STEP, -STEP)))
        for q in quantities:
            want = (getattr(up, q) - getattr(down, q)) / (2 * STEP)
            got = field(getattr(res.grad, q), name, j)
            np.testing.assert_allclose(got, want, rtol=RTOL, atol=ATOL,
                                       err_msg=f"d{q}/d{name}[{j}]")
    assert np.isnan(res.grad.R.k[..., 0]).all()  # the incident medium is lossless
    if pol == "u":
        assert res.grad.r is None and res.grad.t is None


def test_values_are_the_same_with_and_without_the_gradient():
    rng = np.random.default_rng(3)
    index, thickness = random_stack(rng, 5)
    angles = np.linspace(0, 89, 1001)
    for pol in ("p", "s"):
        plain = tmstack.reflect(index=index, thickness=thickness, wavelength=0.55,
                                angles=angles, pol=pol)
        with_gradient = tmstack.reflect(index=index, thickness=thickness, wavelength=0.55,
                                        angles=angles, pol=pol, gradient=True)
        for q in ("r", "t", "R", "T"):
            np.testing.assert_array_equal(getattr(with_gradient, q), getattr(plain, q))


def test_shapes_and_dispersive_media_over_wavelengths():
    """Each wavelength's row is that wavelength's call: the derivative with
    respect to a dispersive medium's n is the one at that wavelength."""
    wavelengths = np.array([0.5, 0.6, 0.7])
    gold = np.array([0.97 + 1.87j, 0.25 + 2.98j, 0.16 + 3.95j])
    index = [1.515, gold, 1.332]
    angles = np.linspace(60, 80, 7)
    res = tmstack.reflect(index=index, thickness=[0.05], wavelength=wavelengths,
                          angles=angles, gradient=True)
    assert res.grad.R.n.shape == (3, 7, 3) and res.grad.R.k.shape == (3, 7, 3)
    assert res.grad.R.thickness.shape == (3, 7, 1)
    assert res.grad.R.angle.shape == res.grad.R.wavelength.shape == (3, 7)
    assert res.grad.r.n.dtype == complex
    for row, wavelength in enumerate(wavelengths):
        alone = tmstack.reflect(index=[1.515, gold[row], 1.332], thickness=[0.05],
                                wavelength=wavelength, angles=angles, gradient=True)
        np.testing.assert_array_equal(res.grad.R.k[row], alone.grad.R.k)
        np.testing.assert_array_equal(res.grad.T.wavelength[row], alone.grad.T.wavelength)
    one = tmstack.reflect(index=index[:1] + [gold[0], 1.332], thickness=[0.05],
                          wavelength=0.5, angles=70.0, gradient=True)
    assert one.grad.R.n.shape == (3,) and one.grad.R.angle.shape == ()


@pytest.mark.parametrize("convention", ["n+ik", "n-ik"])
def test_ellipsometry_derivatives_are_central_differences(convention):
    # SiO2 on Si at 633 nm, and a thin absorbing top layer
    index = [1.0, 1.5 + 0.05j, 1.457, 3.882 + 0.019j]
    thickness = [0.01, 0.1]
    wavelength, angles = 0.633, np.array([55.0, 65.0, 75.0])
    res = tmstack.ellipsometry(index=index, thickness=thickness, wavelength=wavelength,
                               angles=angles, convention=convention, gradient=True)
    for name, j in parameters(len(index)):
        if name == "k" and index[j].imag == 0:
            continue  # k - STEP would be gain
        up, down = (tmstack.ellipsometry(index=i, thickness=d, wavelength=w, angles=a,
                                         convention=convention)
                    for i, d, w, a in (moved(index, thickness, wavelength, angles, name, j, by)
                                       for by in (STEP, -STEP)))
        for q in ("psi", "delta"):
            want = (getattr(up, q) - getattr(down, q)) / (2 * STEP)
            np.testing.assert_allclose(field(getattr(res.grad, q), name, j), want,
                                       rtol=RTOL, atol=1e-5, err_msg=f"d{q}/d{name}[{j}]")


@pytest.mark.parametrize("call, words", [
    (dict(program=True), "gradient: only with the physics evaluation"),
    (dict(incoherent=[1]), "gradient: not with incoherent layers"),
    (dict(gradient="yes"), "gradient: True or False"),
])
def test_refusals(call, words):
    arguments = dict(index=[1.0, 1.5, 1.0], thickness=[1.0], wavelength=0.6, angles=10.0,
                     gradient=True)
    arguments.update(call)
    with pytest.raises(ValueError, match=words):
        tmstack.reflect(**arguments)
    if "incoherent" not in call:
        arguments.pop("pol", None)
        with pytest.raises(ValueError, match=words):
            tmstack.ellipsometry(**arguments)
