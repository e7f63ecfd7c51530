"""reflect's common call (the core's reflect_common: numbers or arrays of
one wavelength, a float64 array of angles, p or s, the physics): taken where it should be, and then the same
results, of the same types and shapes, as the package's general path; and
declined (None) for everything that path has to look at itself."""

from __future__ import annotations

import numpy as np
import pytest

import tmstack
from tmstack import _core

SPR = dict(index=[1.5, 0.2 + 3.4j, 1.0], thickness=[0.05], wavelength=0.63)
ANGLES = np.linspace(0, 90, 1000)  # four blocks and a part


def _common(index, thickness, wavelength, angles, pol="p", errors="raise", threads=None,
            unit=None, program=False, incoherent=None, gradient=False):
    return _core.reflect_common(index, thickness, wavelength, angles, pol, errors, threads, unit,
                                program, incoherent, gradient)


def _general(index, thickness, wavelength, angles, **options):
    """The same call through the general path (the package's function that
    reflect hands every other call to): the index as an array."""
    return tmstack._optics._reflect(index=np.array(index, dtype=complex), thickness=thickness,
                                    wavelength=wavelength, angles=angles, **options)


def _same(a, b):
    assert type(a) is type(b)
    assert np.shape(a) == np.shape(b) and np.asarray(a).dtype == np.asarray(b).dtype
    assert np.asarray(a).tobytes() == np.asarray(b).tobytes()


COMMON = {
    "one angle": (SPR, 44.0, {}),
    "an int angle, s": (SPR, 44, {"pol": "s"}),
    "a numpy float angle": (SPR, np.float64(44.5), {}),
    "a 0-d array of angles": (SPR, np.array(44.0), {}),
    "an array of angles": (SPR, ANGLES, {"threads": 3}),
    "one thread": (SPR, ANGLES, {"threads": 1, "pol": "s"}),
    "errors nan": (SPR, ANGLES, {"errors": "nan"}),
    "one medium": (dict(index=[1.5], thickness=[], wavelength=0.5), ANGLES[:10], {}),
    "two media, a tuple": (dict(index=(1, 1.5 + 0j), thickness=(), wavelength=1), 30.0, {}),
    "thickness an array": (dict(index=[1.5, 2.1, 0.2 + 3.4j, np.complex128(1.33)],
                                thickness=np.array([0.1, 0.05]), wavelength=np.float64(0.6)),
                           ANGLES, {"pol": "s"}),
    "a 0-d thickness array": (dict(SPR, thickness=np.array(0.05)), 10.0, {}),
    "an index array": (dict(SPR, index=np.array(SPR["index"])), ANGLES, {}),
    "a float64 index array": (dict(SPR, index=np.array([1.5, 1.2, 1.0])), 30.0, {}),
    "a wavelength array of one": (dict(SPR, wavelength=np.array([0.63])), ANGLES, {}),
    "one angle, a wavelength array of one": (dict(SPR, wavelength=np.array([0.63])), 30.0, {}),
    "a 0-d wavelength array": (dict(SPR, wavelength=np.array(0.63)), ANGLES, {}),
    "an index table over one wavelength": (
        dict(SPR, index=np.array(SPR["index"])[:, None], wavelength=np.array([0.63])), ANGLES,
        {"pol": "s"}),
}


@pytest.mark.parametrize("stack, angles, options", COMMON.values(), ids=COMMON.keys())
def test_the_common_call_is_the_general_paths(stack, angles, options):
    assert _common(angles=angles, **stack, **options) is not None  # taken
    res = tmstack.reflect(angles=angles, **stack, **options)
    want = _general(angles=angles, **stack, **options)
    assert res.grad is None
    for name in ("r", "t", "R", "T", "A", "absorbed"):
        _same(getattr(res, name), getattr(want, name))


@pytest.mark.parametrize("stack, angles, options", COMMON.values(), ids=COMMON.keys())
def test_the_common_calls_derivatives_are_the_general_paths(stack, angles, options):
    assert _common(angles=angles, **stack, **options, gradient=True) is not None  # taken
    res = tmstack.reflect(angles=angles, **stack, **options, gradient=True)
    want = _general(angles=angles, **stack, **options, gradient=True)
    for name in ("r", "t", "R", "T", "absorbed"):
        _same(getattr(res, name), getattr(want, name))
    for quantity in ("R", "T", "r", "t"):
        for name in ("thickness", "n", "k", "angle", "wavelength"):
            _same(getattr(getattr(res.grad, quantity), name),
                  getattr(getattr(want.grad, quantity), name))


def test_large_derivatives_are_their_own_memory_through_the_next_calls():
    # Large results' memory (the derivatives' too) is kept from a result to the next
    # call's: a view that outlives its result keeps its values, and a call in
    # memory given back has its own.
    stack = dict(index=[1.0, 1.38, 2.1 + 0.01j, 1.52], thickness=[0.1, 0.2], wavelength=0.55)
    other = dict(stack, thickness=[0.3, 0.05])
    angles = np.linspace(0, 89, 40000)  # 23 MB of derivatives
    first = tmstack.reflect(angles=angles, **stack, gradient=True).grad.R.n
    want = first.copy()
    for _ in range(3):
        res = tmstack.reflect(angles=angles, **other, gradient=True)
        _same(first, want)
    del first
    again = tmstack.reflect(angles=angles, **other, gradient=True)
    _same(again.grad.T.thickness, res.grad.T.thickness)
    assert not np.array_equal(again.grad.R.n, want)


def test_the_results_do_not_depend_on_the_arguments_after_the_call():
    index, thickness, angles = list(SPR["index"]), list(SPR["thickness"]), ANGLES.copy()
    res = tmstack.reflect(index=index, thickness=thickness, wavelength=0.63, angles=angles)
    index[1], thickness[0], angles[:] = 2.0, 0.5, 10.0
    want = tmstack.reflect(angles=ANGLES, **SPR)
    _same(res.absorbed, want.absorbed)
    _same(res.R, want.R)
    # arrays
    index, thickness = np.array(SPR["index"]), np.array(SPR["thickness"])
    wavelength, angles = np.array([0.63]), ANGLES.copy()
    res = tmstack.reflect(index=index, thickness=thickness, wavelength=wavelength, angles=angles)
    index[1], thickness[0], wavelength[0], angles[:] = 2.0, 0.5, 0.9, 10.0
    want = tmstack.reflect(angles=ANGLES, **dict(SPR, wavelength=[0.63]))
    _same(res.absorbed, want.absorbed)
    _same(res.R, want.R)


DECLINED = {
    "k < 0": dict(SPR, index=[1.5, 0.2 - 3.4j, 1.0]),
    "an absorbing incident medium": dict(SPR, index=[1.5 + 0.1j, 1.0]),
    "NaN": dict(SPR, index=[1.5, float("nan"), 1.0]),
    "a negative thickness": dict(SPR, thickness=[-0.05]),
    "an infinite thickness": dict(SPR, thickness=[float("inf")]),
    "a complex thickness": dict(SPR, thickness=[0.05 + 0j]),
    "too few thicknesses": dict(SPR, thickness=[]),
    "a number as thickness": dict(SPR, thickness=0.05),
    "wavelength 0": dict(SPR, wavelength=0.0),
    "wavelengths": dict(SPR, wavelength=np.array([0.6, 0.7])),
    "angle 91": dict(SPR, angles=91.0),
    "angles with a NaN": dict(SPR, angles=np.array([10.0, float("nan")])),
    "angles as a list": dict(SPR, angles=[10.0, 20.0]),
    "angles not contiguous": dict(SPR, angles=ANGLES[::2]),
    "big-endian angles": dict(SPR, angles=ANGLES.astype(">f8")),
    "float32 angles": dict(SPR, angles=ANGLES.astype(np.float32)),
    "2-D angles": dict(SPR, angles=ANGLES.reshape(10, 100)),
    "an index table with a number as wavelength": dict(SPR, index=np.array(SPR["index"])[:, None]),
    "an index table over two wavelengths": dict(SPR, index=np.array(SPR["index"])[:, None] * [1, 1],
                                                wavelength=np.array([0.6, 0.7])),
    "a complex64 index": dict(SPR, index=np.array(SPR["index"], dtype=np.complex64)),
    "a big-endian index": dict(SPR, index=np.array(SPR["index"]).astype(">c16")),
    "an index array not contiguous": dict(SPR, index=np.array(SPR["index"] * 2)[::2]),
    "an index over the wavelengths": dict(SPR, index=[1.5, np.array([0.2 + 3.4j]), 1.0]),
    "a bool in the index": dict(SPR, index=[True, 1.5]),
    "an int beyond 2^53": dict(SPR, index=[2**60, 1.5]),
    "unpolarised": dict(SPR, pol="u"),
    "pol unknown": dict(SPR, pol="x"),
    "errors unknown": dict(SPR, errors="warn"),
    "threads 0": dict(SPR, threads=0),
    "threads True": dict(SPR, threads=True),
    "threads a numpy int": dict(SPR, threads=np.int64(2)),
    "a unit": dict(SPR, unit="um"),
    "the program's evaluation": dict(SPR, program=True),
    "incoherent layers": dict(SPR, incoherent=[1]),
    "gradient a numpy bool": dict(SPR, gradient=np.True_),
    "the derivatives without a finite result": dict(SPR, index=[1.5, 1.0, 0j], gradient=True),
    "no finite result (p, an exit index of 0)": dict(SPR, index=[1.5, 1.0, 0j]),
}


@pytest.mark.parametrize("arguments", DECLINED.values(), ids=DECLINED.keys())
def test_the_common_call_declines_what_the_general_path_looks_at(arguments):
    arguments = dict(arguments)
    arguments.setdefault("angles", 44.0)
    assert _common(**arguments) is None


def test_a_result_takes_attributes_weak_references_and_pickles():
    import pickle
    import weakref
    res = tmstack.reflect(angles=ANGLES[:5], **SPR)
    res.note = "mine"
    assert weakref.ref(res)() is res
    back = pickle.loads(pickle.dumps(res))
    assert back.note == "mine"
    _same(back.R, res.R)
    _same(back.absorbed, res.absorbed)


def test_reflect_hands_every_other_call_to_the_package_as_it_came():
    import inspect
    # (the same parameters; a built-in function has no return annotation)
    assert (inspect.signature(tmstack.reflect).parameters
            == inspect.signature(tmstack._optics._reflect).parameters)
    assert tmstack.reflect.__doc__ == tmstack._optics._reflect.__doc__
    # keywords made at run time are the same keywords
    res = tmstack.reflect(**{"ang" + "les": ANGLES[:7], **SPR})
    _same(res.R, _general(angles=ANGLES[:7], **SPR).R)
    for call, words in [
        (lambda: tmstack.reflect(SPR["index"], angles=1.0), "reflect() takes 0 positional"),
        (lambda: tmstack.reflect(index=[1.5, 1.0], thickness=[]), "reflect() missing 2 required"),
        (lambda: tmstack.reflect(angles=1.0, colour="red", **SPR), "unexpected keyword"),
    ]:
        with pytest.raises(TypeError, match=words.replace("(", r"\(").replace(")", r"\)")):
            call()
