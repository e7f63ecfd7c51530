"""tmstack.field: against a point-by-point model, the power each layer absorbs,
the boundary conditions, the incident and reflected waves, the evanescent
wave beyond the critical angle, shapes and argument errors."""

from __future__ import annotations

import cmath
import math

import numpy as np
import pytest
from scipy.integrate import simpson

import tmstack
from tmstack import _core
from field_model import field_model, normal_root

WAVELENGTH = 0.633
# (index, thickness): a gold film (Kretschmann), a dielectric over two
# absorbers on an absorbing substrate, a layer of zero thickness, and a
# lossless stack (nothing absorbed anywhere).
STACKS = [
    ([1.515, 0.18 + 3.0j, 1.333], [0.048]),
    ([1.0, 1.46, 0.2 + 3.4j, 2.0 + 0.5j, 3.9 + 0.02j], [0.11, 0.02, 0.07]),
    ([1.5, 2.1 + 0.3j, 1.8, 1.0], [0.09, 0.0]),
    ([1.0, 2.3, 1.38, 1.52], [0.07, 0.12]),
]
ANGLES = [0.0, 35.0, 62.0, 88.0]


def fronts(thickness):
    return np.concatenate([[0.0], np.cumsum(thickness)])


def evaluate_physics(index, thickness, pol, angles=ANGLES):
    """r and the absorbed fractions (angles, media) of _core.physics."""
    d = np.concatenate([[0.0], thickness, [0.0]])
    r, _, _, _, absorbed, _ = _core.physics(np.array([index], complex), d, np.array([WAVELENGTH]),
                                            np.array(angles, float), pol == "s", absorbed=True)
    return r[0], absorbed[0]


@pytest.mark.parametrize("pol", ["s", "p"])
@pytest.mark.parametrize("index, thickness", STACKS)
def test_agrees_with_the_point_model(index, thickness, pol):
    z = np.linspace(-0.4, sum(thickness) + 0.3, 71)
    z = np.concatenate([z, fronts(thickness)])  # at the interfaces too
    result = tmstack.field(index=index, thickness=thickness, wavelength=WAVELENGTH,
                           angles=ANGLES, pol=pol, z=z)
    for column, angle in enumerate(ANGLES):
        model = field_model(index, thickness, WAVELENGTH, angle, pol, z)
        E = np.array([point[0] for point in model])
        absorption = np.array([point[1] for point in model])
        scale = np.abs(E).max()
        np.testing.assert_allclose(result.E[column], E, rtol=0, atol=1e-11 * scale)
        np.testing.assert_allclose(result.absorption[column], absorption, rtol=1e-10,
                                   atol=1e-12 * absorption.max())
    np.testing.assert_allclose(result.E2, np.sum(np.abs(result.E) ** 2, axis=-1), rtol=1e-14)
    if pol == "s":
        assert np.all(result.E[..., [0, 2]] == 0)
    else:
        assert np.all(result.E[..., 1] == 0)


@pytest.mark.parametrize("pol", ["s", "p"])
@pytest.mark.parametrize("index, thickness", STACKS)
def test_each_layer_absorbs_what_physics_says(index, thickness, pol):
    """The depth density integrated over each layer (Simpson, 2001 points,
    the back end just before the interface, which belongs to the next
    medium) against the fractions from the normal flux at the interfaces."""
    _, absorbed = evaluate_physics(index, thickness, pol)
    assert absorbed[:, 1:-1].max() > 0.01 or all(complex(n).imag == 0 for n in index)
    for j, (front, d) in enumerate(zip(fronts(thickness), thickness), start=1):
        if d == 0:
            assert np.all(abs(absorbed[:, j]) < 1e-13)  # the fluxes' rounding
            continue
        z = np.linspace(front, front + d, 2001)
        z[-1] = np.nextafter(z[-1], -np.inf)
        result = tmstack.field(index=index, thickness=thickness, wavelength=WAVELENGTH,
                               angles=ANGLES, pol=pol, z=z)
        np.testing.assert_allclose(simpson(result.absorption, x=z, axis=-1), absorbed[:, j],
                                   rtol=1e-9, atol=1e-13)


@pytest.mark.parametrize("pol", ["s", "p"])
@pytest.mark.parametrize("index, thickness", STACKS)
def test_boundary_conditions_at_each_interface(index, thickness, pol):
    """Tangential E (E_y for s, E_x for p) and, for p, the normal D = N^2 E_z
    are continuous: just before an interface and at it (in the next medium)."""
    starts = np.concatenate([[-np.inf], fronts(thickness)])  # each medium's front
    at = np.unique(fronts(thickness))
    before = np.nextafter(at, -np.inf)
    result = tmstack.field(index=index, thickness=thickness, wavelength=WAVELENGTH,
                           angles=ANGLES, pol=pol, z=np.concatenate([before, at]))
    E_before, E_at = result.E[:, : at.size], result.E[:, at.size:]
    scale = np.abs(result.E).max()
    tangential = 1 if pol == "s" else 0
    np.testing.assert_allclose(E_before[..., tangential], E_at[..., tangential],
                               rtol=0, atol=1e-12 * scale)
    if pol == "p":
        # the medium holding each depth: the last whose front is at or before it
        n2 = np.array(index, complex) ** 2
        ahead = n2[np.searchsorted(starts, before, side="right") - 1]
        behind = n2[np.searchsorted(starts, at, side="right") - 1]
        np.testing.assert_allclose(ahead * E_before[..., 2], behind * E_at[..., 2],
                                   rtol=0, atol=1e-12 * scale * np.abs(n2).max())
        # E_z itself jumps where N^2 does: the check above is not vacuous
        assert np.abs(E_before[..., 2] - E_at[..., 2]).max() > 1e-3 * scale


@pytest.mark.parametrize("pol", ["s", "p"])
@pytest.mark.parametrize("index, thickness", STACKS[:2])
def test_incident_medium_holds_incident_and_reflected_waves(index, thickness, pol):
    """E(z <= 0) = incident + r x reflected, r from _core.physics: for s
    E_y = e^(i q z) + r e^(-i q z); for p (r the ratio of H_y)
    E_x = cos(theta) (e^(i q z) - r e^(-i q z)) and
    E_z = -sin(theta) (e^(i q z) + r e^(-i q z)), q = k0 n_1 cos theta."""
    r, _ = evaluate_physics(index, thickness, pol)
    z = [-0.37, -0.05, -1e-300]
    result = tmstack.field(index=index, thickness=thickness, wavelength=WAVELENGTH,
                           angles=ANGLES, pol=pol, z=z)
    n1 = complex(index[0]).real
    for column, angle in enumerate(ANGLES):
        theta = math.radians(angle)
        q = 2 * math.pi / WAVELENGTH * n1 * math.cos(theta)
        for k, depth in enumerate(z):
            forward, backward = cmath.exp(1j * q * depth), r[column] * cmath.exp(-1j * q * depth)
            expected = ((0, forward + backward, 0) if pol == "s" else
                        (math.cos(theta) * (forward - backward), 0,
                         -math.sin(theta) * (forward + backward)))
            np.testing.assert_allclose(result.E[column, k], expected, rtol=0, atol=1e-12)
    # at the interface from the incident side: 1 + r (s), cos theta (1 - r) (p)
    edge = result.E[:, -1, 1] if pol == "s" else result.E[:, -1, 0] / np.cos(np.radians(ANGLES))
    np.testing.assert_allclose(edge, 1 + r if pol == "s" else 1 - r, rtol=0, atol=1e-12)


@pytest.mark.parametrize("pol", ["s", "p"])
@pytest.mark.parametrize("angle", [30.0, 45.0, 70.0])
def test_single_interface_transmitted_wave(pol, angle):
    """Glass to air: below the critical angle (41.8 degrees) the transmitted
    wave keeps |E|^2; beyond it |E|^2 decays as exp(-z / delta), delta =
    1 / (2 k0 Im xi), xi = sqrt(1 - (n sin theta)^2); at the interface
    E_y = 2 q1 / (q1 + xi) for s, q1 = n cos theta, and for p
    |E|^2 = |n t_H|^2 (|xi|^2 + beta^2), t_H = 2 q1 / (q1 + n^2 xi) the ratio
    of the transmitted to the incident H_y."""
    n, wavelength = 1.5, 0.8
    k0 = 2 * math.pi / wavelength
    beta = n * math.sin(math.radians(angle))
    xi = normal_root(1 - beta * beta)
    q1 = n * math.cos(math.radians(angle))
    z = np.linspace(0, 2.0, 41)
    result = tmstack.field(index=[n, 1.0], thickness=[], wavelength=wavelength, angles=angle,
                           pol=pol, z=z)
    if pol == "s":
        at_interface = abs(2 * q1 / (q1 + xi)) ** 2
    else:
        at_interface = abs(n * 2 * q1 / (q1 + n * n * xi)) ** 2 * (abs(xi) ** 2 + beta ** 2)
    decay = np.exp(-2 * k0 * xi.imag * z)
    np.testing.assert_allclose(result.E2, at_interface * decay, rtol=1e-12)
    assert (xi.imag > 0) == (angle > 41.82)
    assert np.all(result.absorption == 0)


@pytest.mark.parametrize("pol", ["s", "p"])
def test_thick_absorber_is_bulk(pol):
    """30 um of gold (e^(k0 k d) ~ 1e439 overflows a naive recursion): near
    its front the field is that of gold as the exit medium, and behind it
    nothing arrives."""
    z = np.linspace(-0.2, 0.2, 41)
    common = dict(wavelength=WAVELENGTH, angles=ANGLES, pol=pol)
    thick = tmstack.field(index=[1.0, 0.2 + 3.4j, 1.5], thickness=[30.0],
                          z=np.concatenate([z, [30.0, 31.0]]), **common)
    bulk = tmstack.field(index=[1.0, 0.2 + 3.4j], thickness=[], z=z, **common)
    assert np.all(np.isfinite(thick.E))
    np.testing.assert_allclose(thick.E[:, : z.size], bulk.E, rtol=0, atol=1e-12)
    np.testing.assert_allclose(thick.absorption[:, : z.size], bulk.absorption, rtol=1e-12,
                               atol=1e-12 * bulk.absorption.max())
    assert np.all(thick.E2[:, z.size:] < 1e-300)


def test_shapes_and_rows():
    """wavelength.shape + angles.shape + (len(z),); an index array over the
    wavelengths and materials with unit=; each row is the call with its
    wavelength alone, bit for bit."""
    index = [1.515, tmstack.materials.GOLD, tmstack.materials.WATER]
    wavelengths = np.array([600.0, 633.0, 700.0])
    z = np.linspace(-100, 200, 7)
    common = dict(thickness=[48.0], pol="p", z=z, unit="nm")
    both = tmstack.field(index=index, wavelength=wavelengths, angles=[60.0, 70.0], **common)
    assert both.E.shape == (3, 2, 7, 3) and both.E2.shape == both.absorption.shape == (3, 2, 7)
    assert np.array_equal(both.z, z)
    gold = tmstack.materials.GOLD.index(wavelengths / 1000)
    water = tmstack.materials.WATER.index(wavelengths / 1000)
    explicit = tmstack.field(index=[1.515, gold, water], wavelength=wavelengths,
                             angles=[60.0, 70.0], **dict(common, unit=None))
    assert np.array_equal(explicit.E, both.E)
    table = np.array([np.full(3, 1.515), gold, water])  # (media, wavelengths), as reflect's
    assert np.array_equal(tmstack.field(index=table, wavelength=wavelengths, angles=[60.0, 70.0],
                                        **dict(common, unit=None)).E, both.E)
    for row, wavelength in enumerate(wavelengths):
        alone = tmstack.field(index=index, wavelength=wavelength, angles=70.0, **common)
        assert alone.E.shape == (7, 3) and alone.E2.shape == (7,)
        assert np.array_equal(alone.E, both.E[row, 1])
        assert np.array_equal(alone.absorption, both.absorption[row, 1])
    by_angle = tmstack.field(index=index, wavelength=633.0, angles=[60.0, 70.0], **common)
    assert by_angle.E.shape == (2, 7, 3) and np.array_equal(by_angle.E, both.E[1])
    empty = tmstack.field(index=index, wavelength=wavelengths, angles=70.0,
                          **dict(common, z=[]))
    assert empty.E.shape == (3, 0, 3) and empty.E2.shape == (3, 0)


GOOD = dict(index=[1.5, 0.2 + 3j, 1.0], thickness=[0.05], wavelength=0.63, angles=45, z=[0.0])


@pytest.mark.parametrize("change, message", [
    (dict(z=0.1), "z: a 1-D array"),
    (dict(z=[[0.1, 0.2]]), "z: a 1-D array"),
    (dict(z=[0.1, math.nan]), "z: finite"),
    (dict(z=[-math.inf]), "z: finite"),
    (dict(z=[0.1j]), "z: real numbers"),
    (dict(z=["deep"]), "z: real numbers"),
    (dict(pol="TE"), "pol: 'p' or 's'"),
    (dict(thickness=[0.05, 0.1]), "thickness: 1 values"),
    (dict(index=1.5), "index: a list of at least one medium"),
    (dict(index=[1.5, [0.2 + 3j, 0.3 + 3j], 1.0]), r"index\[1\]: a number, or an array"),
    (dict(index=[1.5, tmstack.materials.GOLD, 1.0]), "give the wavelength's unit"),
    (dict(wavelength=[[0.63]]), "wavelength: a number or a 1-D array"),
    # reflect's checks of what has no physical meaning
    (dict(index=[1.5, 0.2 - 3j, 1.0]), r"index\[1\]: k < 0"),
    (dict(index=[1.5 + 0.01j, 0.2 + 3j, 1.0]), r"index\[0\]: the incident medium must be lossless"),
    (dict(index=[1.5, math.nan, 1.0]), r"index\[1\]: finite numbers only"),
    (dict(thickness=[-0.05]), r"thickness\[0\] \(the layer index\[1\]\): a thickness >= 0"),
    (dict(wavelength=0.0), "wavelength: a vacuum wavelength > 0"),
    (dict(angles=[45, 90.5]), r"angles\[1\]: angles of incidence from 0 to 90 degrees"),
])
def test_bad_arguments(change, message):
    with pytest.raises(ValueError, match=message):
        tmstack.field(**dict(GOOD, **change))
