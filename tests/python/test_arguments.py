"""reflect's and ellipsometry's arguments: the physics evaluation refuses
what has no physical meaning, naming the argument and the fix, while
program=True takes what the program takes; the index's shapes."""

from __future__ import annotations

import numpy as np
import pytest

import tmstack

GOLD = [1.5, 0.2 + 3.4j, 1.0]
TWO = np.array([0.6, 0.7])

# (changes to a good call, the message's words, what program=True does:
# "runs", or the exception it raises)
BAD_CALLS = [
    (dict(index=[1.5, 0.2 - 3.4j, 1.0]),
     r"^index\[1\]: k < 0 \(\(0.2-3.4j\)\): the convention is N = n \+ ik with k >= 0 "
     r"absorbing .*conjugated, e.g. index=np.conj\(index\)$", "runs"),
    (dict(index=[1.5, np.array([0.2 + 3j, 0.2 - 3j]), 1.0], wavelength=TWO),
     r"^index\[1\]: k < 0 \(\(0.2-3j\) at wavelength\[1\] = 0.7\)", "runs"),
    (dict(index=[1.5, 1.38, -0.5j]), r"^index\[2\]: k < 0", "runs"),
    (dict(index=[1.5 + 0.01j, 0.2 + 3.4j, 1.0]),
     r"^index\[0\]: the incident medium must be lossless, got \(1.5\+0.01j\): a wave cannot arrive "
     r"through an absorbing half-space; give the incident medium's index as real \(e.g. its n, "
     r"1.5\), or add the absorber as a layer", "runs"),
    (dict(index=[np.array([1.5, 1.5 + 1e-9j]), 0.2 + 3.4j, 1.0], wavelength=TWO),
     r"^index\[0\]: the incident medium must be lossless, got \(1.5\+1e-09j\) at wavelength\[1\]",
     "runs"),
    (dict(thickness=[-0.05]), r"^thickness\[0\] \(the layer index\[1\]\): a thickness >= 0, "
     r"got -0.05$", "runs"),
    (dict(wavelength=0.0), r"^wavelength: a vacuum wavelength > 0, got 0.0$",
     tmstack.RunTimeError),
    (dict(wavelength=[0.6, -0.6]), r"^wavelength\[1\]: a vacuum wavelength > 0, got -0.6$",
     "runs"),
    (dict(angles=-0.5), r"^angles: angles of incidence from 0 to 90 degrees \(90 grazing\), "
     r"got -0.5$", "runs"),
    (dict(angles=[0, 90, 90.001]), r"^angles\[2\]: angles of incidence from 0 to 90", "runs"),
    (dict(index=[1.5, complex(0.2, np.nan), 1.0]), r"^index\[1\]: finite numbers only",
     ValueError),
    (dict(index=[1.5, 0.2 + 3.4j, np.array([1.0, np.inf])], wavelength=TWO),
     r"^index\[2\]: finite numbers only, got \(inf\+0j\) at wavelength\[1\] = 0.7$", ValueError),
    (dict(thickness=[np.inf]), r"^thickness: finite numbers only, got inf at thickness\[0\]$",
     ValueError),
    (dict(wavelength=[0.6, np.nan]), r"^wavelength: finite numbers only", ValueError),
    (dict(angles=[10, -np.inf]), r"^angles: finite numbers only, got -inf at angles\[1\]$",
     ValueError),
]


@pytest.mark.parametrize("pol", ["p", "s"])
@pytest.mark.parametrize("changes, message, program", BAD_CALLS)
def test_unphysical_arguments_are_refused(changes, message, program, pol):
    arguments = dict(dict(index=GOLD, thickness=[0.05], wavelength=0.63, angles=[10, 40]),
                     **changes)
    with pytest.raises(ValueError, match=message):
        tmstack.reflect(pol=pol, **arguments)
    with pytest.raises(ValueError, match=message):
        tmstack.ellipsometry(**arguments)
    # the program takes what it takes
    if program == "runs":
        assert np.shape(tmstack.reflect(pol=pol, program=True, **arguments).R) == \
            np.shape(arguments["wavelength"]) + np.shape(arguments["angles"])
    else:
        with pytest.raises(program):
            tmstack.reflect(pol=pol, program=True, **arguments)


def test_a_bad_value_deep_in_a_large_call_is_named():
    wavelength = np.linspace(0.4, 0.9, 1000)
    gold = np.full(1000, 0.2 + 3.4j)
    gold[-1] = 0.2 - 3.4j
    with pytest.raises(ValueError, match=r"index\[1\]: k < 0 .* at wavelength\[999\] = 0.9"):
        tmstack.reflect(index=[1.5, gold, 1.0], thickness=[0.05], wavelength=wavelength,
                        angles=np.linspace(0, 90, 1000))


# --- the index's shape: a list of media; a 2-D array is (media, wavelengths)

LAMBDAS = np.array([0.5, 0.6328, 0.8])
GOLD_OVER_LAMBDAS = np.array([0.97 + 1.87j, 0.18 + 3.0j, 0.16 + 5.1j])
ANGLES = np.linspace(0, 89, 30)


@pytest.mark.parametrize("program", [False, True])
def test_a_table_is_media_by_wavelengths(program):
    media = [np.full(3, 1.515), GOLD_OVER_LAMBDAS, np.full(3, 1.333)]
    common = dict(thickness=[0.047], wavelength=LAMBDAS, angles=ANGLES, program=program)
    want = tmstack.reflect(index=[1.515, GOLD_OVER_LAMBDAS, 1.333], **common)
    for table in (np.array(media), [list(m) for m in media]):
        assert tmstack.reflect(index=table, **common).R.tobytes() == want.R.tobytes()
    # square: index[j] is medium j, never the transpose
    with pytest.raises(ValueError, match=r"index\[0\]: the incident medium must be lossless"):
        tmstack.reflect(index=np.array(media).T, **dict(common, program=False))


@pytest.mark.parametrize("index, wavelength, message", [
    # (wavelengths, media)
    (np.ones((3, 4)), LAMBDAS, r"^index: a 2-D table is \(media, wavelengths\), index\[j\] medium "
     r"j; got shape \(3, 4\) for 3 wavelengths; its transpose fits: pass table.T$"),
    (np.ones((2, 4)), LAMBDAS, r"got shape \(2, 4\) for 3 wavelengths$"),
    (np.ones((3, 1)), 0.6, r"got shape \(3, 1\) for one wavelength \(a number: give each medium "
     r"as a number\)$"),
    (np.ones((3, 3, 3)), LAMBDAS, r"^index: a list of media, each a number or a 1-D array"),
    ([1.5, np.ones(4), 1.0], LAMBDAS, r"^index\[1\]: a number, or an array over the wavelengths "
     r"\(shape \(3,\)\), got shape \(4,\)$"),
])
@pytest.mark.parametrize("program", [False, True])
def test_index_shapes_that_do_not_fit(index, wavelength, message, program):
    thickness = [0.05] * (len(index) - 2)
    with pytest.raises(ValueError, match=message):
        tmstack.reflect(index=index, thickness=thickness, wavelength=wavelength, angles=ANGLES,
                        program=program)
