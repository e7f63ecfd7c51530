"""The physics default against the textbooks: random stacks of 2 to 150
media against an independent model (textbook_model.py, itself checked here
first), quarter-wave mirrors against their closed form, opaque absorbers
against one interface, ellipsometry of oxide on silicon against the
three-media Airy formula, passivity, and the program's mode beside the
physics."""

from __future__ import annotations

import cmath
import math
import warnings

import numpy as np
import pytest

import tmstack
from textbook_model import airy, characteristic_matrix, fresnel

# The two model forms and Fresnel's formulas: the same physics in other
# roundings, a few ulps apart on the stacks below.
MODEL_RTOL, MODEL_ATOL = 1e-12, 1e-14
# tmstack against the model: relative where a value is not tiny, absolute
# near zero, where relative precision is not the question (R at a Brewster
# angle, T behind an absorber, t of an evanescent exit) and a rounding of a
# phase of hundreds of radians already moves the last digits.
RTOL, ATOL = 1e-10, 1e-12
# R and T against the model, absolutely, on every stack.
POWER_ATOL = 1e-12
# A passive stack's R, T and A = 1 - R - T: within a few ulps of [0, 1].
PASSIVE_SLACK = 1e-15

POLS = ["p", "s"]


def random_stack(rng, media, absorbing=0.3):
    """index, thickness of a stack of `media` media: lossless incident
    medium, n in [1, 3]; a share `absorbing` of the other media with k in
    [0, 2]; thicknesses in [0, 0.5], a few exactly 0."""
    index = [complex(rng.uniform(1, 3))]
    for _ in range(media - 1):
        k = rng.uniform(0, 2) if rng.random() < absorbing else 0.0
        index.append(complex(rng.uniform(1, 3), k))
    thickness = [0.0 if rng.random() < 0.05 else rng.uniform(0, 0.5) for _ in range(media - 2)]
    return index, thickness


def model_grid(model, index, thickness, wavelengths, angles, pol):
    """r, t, R, T of the model over wavelengths x angles, as arrays."""
    values = [[model(index, thickness, w, a, pol) for a in angles] for w in wavelengths]
    return [np.array([[point[i] for point in row] for row in values]) for i in range(4)]


def reflect(index, thickness, wavelength, angles, pol):
    res = tmstack.reflect(index=index, thickness=thickness, wavelength=wavelength,
                          angles=angles, pol=pol)
    return res.r, res.t, res.R, res.T


# --- the model's own checks -------------------------------------------------

@pytest.mark.parametrize("pol", POLS)
def test_model_forms_agree(pol):
    rng = np.random.default_rng(11)
    for media in [2, 3, 4, 7, 12, 20, 30]:
        index, thickness = random_stack(rng, media)
        angles = [0.0] + list(rng.uniform(0, 89, 5))
        wavelengths = rng.uniform(0.4, 1.0, 2)
        matrix = model_grid(characteristic_matrix, index, thickness, wavelengths, angles, pol)
        recursion = model_grid(airy, index, thickness, wavelengths, angles, pol)
        for got, want in zip(matrix, recursion):
            np.testing.assert_allclose(got, want, rtol=MODEL_RTOL, atol=MODEL_ATOL)


INTERFACES = [(1.0, 1.5), (1.5, 1.0), (1.0, 0.18 + 3.0j), (1.46, 3.88 + 0.02j), (3.0, 1.2 + 0.5j)]


@pytest.mark.parametrize("n1, n2", INTERFACES)
def test_model_single_interface_is_fresnel(n1, n2):
    for angle in [0.0, 20.0, 45.0, 70.0, 89.0]:
        for pol in POLS:
            want = fresnel(n1, n2, angle, pol)
            for model in (characteristic_matrix, airy):
                got = model([n1, n2], [], 0.5, angle, pol)
                np.testing.assert_allclose(got, want, rtol=MODEL_RTOL, atol=MODEL_ATOL)
    p, s = fresnel(n1, n2, 0.0, "p"), fresnel(n1, n2, 0.0, "s")
    assert p[0] == pytest.approx(-s[0], abs=1e-15)  # r_p = -r_s at normal incidence
    assert p[1] == pytest.approx(s[1], abs=1e-15)


@pytest.mark.parametrize("model", [characteristic_matrix, airy])
def test_model_conserves_energy_in_lossless_stacks(model):
    # an exit medium denser than the incident one: its wave always propagates,
    # whatever is evanescent inside
    rng = np.random.default_rng(12)
    for media in [2, 5, 15, 30]:
        index, thickness = random_stack(rng, media, absorbing=0)
        index[-1] = complex(index[0].real + rng.uniform(0, 1))
        for angle in rng.uniform(0, 89, 6):
            for pol in POLS:
                _, _, R, T = model(index, thickness, 0.633, angle, pol)
                assert R + T == pytest.approx(1, abs=1e-13)
                assert T > 0


# --- tmstack against the model ----------------------------------------------

@pytest.mark.parametrize("pol", POLS)
@pytest.mark.parametrize("media, absorbing, stacks", [
    (2, 0.3, 6), (3, 0.3, 6), (5, 0.3, 5), (10, 0.3, 4), (11, 0.3, 4), (20, 0.3, 3),
    (30, 0.3, 3), (30, 0.0, 3), (120, 0.0, 1), (150, 0.1, 1)])
def test_random_stacks_agree_with_the_model(pol, media, absorbing, stacks):
    rng = np.random.default_rng(1000 * media + int(100 * absorbing))
    worst = 0.0
    for _ in range(stacks):
        index, thickness = random_stack(rng, media, absorbing)
        wavelengths = rng.uniform(0.4, 1.0, 3)
        angles = np.concatenate([[0.0], rng.uniform(0, 89, 7)])
        got = reflect(index, thickness, wavelengths, angles, pol)
        want = model_grid(airy, index, thickness, wavelengths, angles, pol)
        for name, g, w in zip("rtRT", got, want):
            assert g.shape == w.shape
            np.testing.assert_allclose(g, w, rtol=RTOL, atol=ATOL,
                                       err_msg=f"{name}: index={index} thickness={thickness} "
                                               f"wavelengths={wavelengths} angles={angles}")
            if name in "RT":  # absolutely too: what the vector exp, sin and cos may cost
                np.testing.assert_allclose(g, w, rtol=0, atol=POWER_ATOL, err_msg=f"{name}")
            worst = max(worst, float(np.max(np.abs(g - w) / np.maximum(np.abs(w), 1e-2))))
    print(f"{media} media, {pol}: worst difference {worst:.2e} (relative above 1e-2)")


@pytest.mark.parametrize("pairs", [10, 50])
def test_quarter_wave_mirror_is_the_closed_form(pairs):
    # (H L)^N on glass at the design wavelength, normal incidence: each pair
    # turns the admittance Y below it into (nH / nL)^2 Y, so
    #   Y = (nH / nL)^(2N) nS,  R = ((n0 - Y) / (n0 + Y))^2,  T = 4 n0 Y / (n0 + Y)^2
    n0, n_high, n_low, n_sub, wavelength = 1.0, 2.3, 1.38, 1.52, 0.55
    index = [n0] + [n_high, n_low] * pairs + [n_sub]
    thickness = [wavelength / (4 * n_high), wavelength / (4 * n_low)] * pairs
    y = (n_high / n_low) ** (2 * pairs) * n_sub
    for pol in POLS:
        res = tmstack.reflect(index=index, thickness=thickness, wavelength=wavelength, angles=0.0,
                              pol=pol)
        assert res.R == pytest.approx(((n0 - y) / (n0 + y)) ** 2, rel=0, abs=1e-12)
        assert res.T == pytest.approx(4 * n0 * y / (n0 + y) ** 2, rel=RTOL)


OPAQUE = {  # incident, absorber, thickness, exit, wavelength
    "gold 20 um": (1.0, 0.18 + 3.0j, 20.0, 1.52, 0.633),
    "silicon wafer 500 um": (1.0, 5.57 + 0.387j, 500.0, 1.0, 0.4),
}


@pytest.mark.parametrize("pol", POLS)
@pytest.mark.parametrize("stack", OPAQUE.values(), ids=OPAQUE.keys())
def test_opaque_layer_reflects_as_its_front_interface(pol, stack):
    incident, absorber, thickness, exit_medium, wavelength = stack
    angles = [0.0, 30.0, 60.0, 85.0]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        res = tmstack.reflect(index=[incident, absorber, exit_medium], thickness=[thickness],
                              wavelength=wavelength, angles=angles, pol=pol)
        r, t, R, T, A = res.r, res.t, res.R, res.T, res.A
    front = [fresnel(incident, absorber, a, pol) for a in angles]
    np.testing.assert_allclose(r, [f[0] for f in front], rtol=1e-12, atol=0)
    np.testing.assert_allclose(R, [f[2] for f in front], rtol=1e-12, atol=0)
    assert np.all((0 <= T) & (T < 1e-300)) and np.all(np.abs(t) < 1e-150)
    np.testing.assert_allclose(A, 1 - R, rtol=0, atol=1e-15)


def oxide_on_silicon(thickness, wavelength, angle, pol):
    """The three-media Airy formula, air | film | substrate:
    r = (r01 + r12 e^(2i b)) / (1 + r01 r12 e^(2i b)), b = (2 pi / lambda) d N1 cos1."""
    n = [1.0, 1.46 + 0j, 3.88 + 0.02j]
    s = n[0] * math.sin(math.radians(angle))
    xi = [cmath.sqrt(m * m - s * s) for m in n]  # Im >= 0 here: principal roots

    def interface(a, b):
        if pol == "s":
            return (xi[a] - xi[b]) / (xi[a] + xi[b])
        return ((n[b] ** 2 * xi[a] - n[a] ** 2 * xi[b])
                / (n[b] ** 2 * xi[a] + n[a] ** 2 * xi[b]))

    phase = cmath.exp(2j * (2 * math.pi / wavelength) * thickness * xi[1])
    r01, r12 = interface(0, 1), interface(1, 2)
    return (r01 + r12 * phase) / (1 + r01 * r12 * phase)


@pytest.mark.parametrize("thickness", [0.0, 0.002, 0.025, 0.1, 0.3, 1.0])
def test_ellipsometry_of_oxide_on_silicon(thickness):
    wavelength, angles = 0.633, [65.0, 70.0, 75.0]
    res = tmstack.ellipsometry(index=[1.0, 1.46, 3.88 + 0.02j], thickness=[thickness],
                               wavelength=wavelength, angles=angles)
    rho = [oxide_on_silicon(thickness, wavelength, a, "p")
           / oxide_on_silicon(thickness, wavelength, a, "s") for a in angles]
    psi = [math.degrees(math.atan(abs(z))) for z in rho]
    delta = [math.degrees(cmath.phase(z)) for z in rho]
    np.testing.assert_allclose(res.rho, rho, rtol=1e-10, atol=0)
    np.testing.assert_allclose(res.psi, psi, rtol=0, atol=1e-9)
    # Delta compared on the circle: 180 and -180 are the same
    turn = (np.asarray(res.delta) - delta + 180) % 360 - 180
    np.testing.assert_allclose(turn, 0, rtol=0, atol=1e-9)


PASSIVE = {  # incident medium, exit medium, media, angles
    "one interface, weakly absorbing exit beyond the critical angle":
        (1.5, 1.0 + 1e-9j, 2, np.linspace(50, 89, 40)),
    "weakly absorbing exit": (1.5, 1.0 + 1e-9j, 8, np.linspace(0, 89, 90)),
    "absorbing exit": (1.5, None, 12, np.linspace(0, 89, 90)),
}


@pytest.mark.parametrize("pol", POLS)
@pytest.mark.parametrize("case", PASSIVE.values(), ids=PASSIVE.keys())
def test_passive_stacks_neither_create_nor_lose_more_than_they_get(pol, case):
    incident, exit_medium, media, angles = case
    rng = np.random.default_rng(media)
    for _ in range(5):
        index, thickness = random_stack(rng, media, absorbing=0.5)
        index[0] = incident
        if exit_medium is not None:
            index[-1] = exit_medium
        res = tmstack.reflect(index=index, thickness=thickness,
                              wavelength=rng.uniform(0.4, 1.0, 3), angles=angles, pol=pol)
        for name, value in (("R", res.R), ("T", res.T), ("A", res.A)):
            assert value.min() >= -PASSIVE_SLACK, (name, index, thickness)
            assert value.max() <= 1 + PASSIVE_SLACK, (name, index, thickness)


PROGRAM_PI = 3.1415927


@pytest.mark.parametrize("pol", POLS)
def test_program_mode_is_the_physics_with_the_programs_pi(pol):
    # The program's pi is 4.6e-8 relative above pi, in the angle and in every
    # phase. A lossless stack below its critical angle takes no square root of
    # a complex number, whose branch is the program's other difference: there
    # the program's mode is the model with that pi, the default the model
    # with pi, and the two differ by about 1e-7.
    index, thickness, wavelength = [1.5] + [1.38, 2.3] * 4 + [1.0], [0.1, 0.06] * 4, 0.55
    angles = np.linspace(0, 41, 42)  # the critical angle is asin(1 / 1.5) = 41.8
    physics = reflect(index, thickness, wavelength, angles, pol)
    res = tmstack.reflect(index=index, thickness=thickness, wavelength=wavelength,
                          angles=angles, pol=pol, program=True)
    program = res.r, res.t, res.R, res.T
    model = model_grid(airy, index, thickness, [wavelength], angles, pol)
    model_program = model_grid(lambda *point: airy(*point, pi=PROGRAM_PI), index, thickness,
                               [wavelength], angles, pol)
    for got, want in zip(physics, model):
        np.testing.assert_allclose(got, want[0], rtol=RTOL, atol=ATOL)
    for got, want in zip(program, model_program):
        np.testing.assert_allclose(got, want[0], rtol=RTOL, atol=ATOL)
    assert 1e-9 < np.max(np.abs(program[0] - physics[0])) < 1e-5


def test_s_and_p_in_one_pass_are_each_polarisations_bits():
    """ellipsometry and pol="u" evaluate s and p in one pass of the core:
    the same bits as each polarisation's own call, errors="nan" too."""
    rng = np.random.default_rng(5)
    index, thickness = random_stack(rng, 7, absorbing=0.5)
    arguments = dict(index=index, thickness=thickness, wavelength=np.array([0.5, 0.6]),
                     angles=np.linspace(0, 90, 301))
    s_light = tmstack.reflect(pol="s", **arguments)
    p_light = tmstack.reflect(pol="p", **arguments)
    both = tmstack.reflect(pol="u", **arguments)
    np.testing.assert_array_equal(both.R, (s_light.R + p_light.R) / 2)
    np.testing.assert_array_equal(both.T, (s_light.T + p_light.T) / 2)
    ell = tmstack.ellipsometry(errors="nan", **arguments)
    with np.errstate(divide="ignore", invalid="ignore"):
        np.testing.assert_array_equal(ell.rho, p_light.r / s_light.r)


def test_a_list_of_polarisations_gives_each_along_a_first_axis():
    """pol=["s", "p"] (either order): every result, its derivatives and its
    absorbed fractions are each polarisation's own call along a first axis,
    bit for bit, for the physics, program=True and incoherent layers."""
    rng = np.random.default_rng(11)
    index, thickness = random_stack(rng, 6, absorbing=0.5)
    arguments = dict(index=index, thickness=thickness, wavelength=np.array([0.5, 0.6]),
                     angles=np.linspace(0, 90, 37))
    cases = [dict(), dict(gradient=True), dict(program=True), dict(incoherent=[2])]
    for extra in cases:
        alone = {pol: tmstack.reflect(pol=pol, **arguments, **extra) for pol in "sp"}
        for order in (["s", "p"], ("p", "s")):
            each = tmstack.reflect(pol=order, **arguments, **extra)
            names = ["R", "T"] + ([] if extra.get("incoherent") else ["r", "t"])
            names += [] if extra.get("program") else ["absorbed"]
            for name in names:
                got = getattr(each, name)
                assert got.shape == (2, 2, 37) + got.shape[3:], (extra, name)
                for half, pol in enumerate(order):
                    np.testing.assert_array_equal(got[half], getattr(alone[pol], name),
                                                  err_msg=f"{extra} {order} {name}")
            if extra.get("gradient"):
                for half, pol in enumerate(order):
                    np.testing.assert_array_equal(each.grad.t.k[half], alone[pol].grad.t.k)
                    np.testing.assert_array_equal(each.grad.R.thickness[half],
                                                  alone[pol].grad.R.thickness)
            if extra.get("incoherent"):
                assert each.r is None and each.t is None


def test_a_list_of_polarisations_fails_where_either_fails():
    """A point without a finite value in one polarisation (an index of 0
    divides p's field by zero) fails the call, or is NaN in both with
    errors="nan"; a list holds s and p, each once."""
    arguments = dict(index=[1.5, 1.2, 0.0], thickness=[0.1], wavelength=0.6, angles=[30.0, 40.0])
    with pytest.raises(tmstack.RunTimeError, match="is exactly 0"):
        tmstack.reflect(pol=["s", "p"], **arguments)
    each = tmstack.reflect(pol=["s", "p"], errors="nan", **arguments)
    assert np.isnan(each.R).all() and np.isnan(each.r).all()
    assert np.isfinite(tmstack.reflect(pol="s", **arguments).R).all()
    for pol in (["s", "s"], [], ["u", "p"], ["x"], "sp", ("s", 1)):
        with pytest.raises(ValueError, match="^pol: "):
            tmstack.reflect(pol=pol, **dict(arguments, index=[1.5, 1.2, 1.0]))
