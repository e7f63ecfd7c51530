"""The file helpers: the program's reader, its results format, round trips."""

from __future__ import annotations

import math
import random

import numpy as np
import pytest

import tmstack
import tmstack_reference as ref
from conftest import EXAMPLES, SOURCE_DIR


def reference_params(data: bytes):
    """The independent model's reading of a parameter file."""
    p = ref.read_stack_params(data)
    n = p.layer_count
    return dict(
        results_name=p.base_name, count=p.point_count, wavelength=p.wavelength,
        start=p.angle_start, end=p.angle_end, step=p.angle_step,
        index=[complex(*p.index[j]) for j in range(1, n + 1)],
        thickness=[p.thickness[j] for j in range(2, n)],
    )


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.parent.name)
def test_examples_read_as_the_independent_reader_reads_them(path):
    params = tmstack.read_params(path)
    expected = reference_params(path.read_bytes())
    assert params.results_name.encode() == expected["results_name"]
    assert params.name + ".txt" == params.results_name
    for key in ("count", "wavelength", "start", "end", "step"):
        assert getattr(params, key) == expected[key], key
    assert params.index.tolist() == expected["index"]
    assert params.thickness.tolist() == expected["thickness"]


def test_angles_are_the_programs(run_program):
    data = (SOURCE_DIR / "examples" / "spr" / "a.txt").read_bytes()
    params = tmstack.parse_params(data)
    run = run_program(data)
    program_angles = [float(line.split()[0]) for line in run.results.splitlines()]
    assert len(params.angles()) == params.count == 100
    np.testing.assert_array_equal(np.round(params.angles(), 4), program_angles)
    # i * step + start, each operation rounded once
    assert params.angles()[37] == 37 * 0.1 + 40


@pytest.mark.parametrize("start, end, step, angles", [
    (0, 1.25, 0.5, [0, 0.5, 1]),      # 2.5 rounds away from zero
    (0, -1.25, 0.5, []),              # count -3: no point
    (10, 10, 1, []),
    (0, 90, 1, list(range(90))),      # the end angle is not computed
])
def test_sweep_counts(start, end, step, angles):
    data = f"s\r\n1\r\n0.5\r\n{start}\r\n{end}\r\n{step}\r\n1\r\n0\r\n".encode()
    params = tmstack.parse_params(data)
    assert params.angles().tolist() == angles


# Reader rules: (file bytes, what is read)
READ_CASES = [
    (b"  my run\t\r\n1\r\n0.5\r\n0\r\n1\r\n1\r\n1\r\n0", dict(name="  my run\t")),
    (b"x\n2\n0.5\n0\n1\n1\n1.5 BK7\n0\n1\n0\n", dict(name="x", index=[1.5, 1])),
    (b"x\r1\r0.5\r\r\r0\r1\r1\r2\r0\r", dict(index=[2], start=0)),  # CR alone, empty lines
    (b"x\r\n$2\r\n0.5\r\n0\r\n1\r\n1\r\n1.5\r\n0\x1a\r\n7\r\n0", dict(index=[1.5, 0])),  # Ctrl-Z ends
    (b"n" * 70 + b"\r\n1\r\n1\r\n0\r\n2\r\n1\r\n1\r\n0", dict(name="n" * 64, results_name="n" * 64)),
    (b"n" * 62 + b"\r\n1\r\n1\r\n0\r\n2\r\n1\r\n1\r\n0", dict(results_name="n" * 62 + ".t")),
    (b"x\r\n3\r\n0.63\r\n40\r\n50\r\n0.1\r\n1.5\r\n0\r\n0.2\r\n3.4\r\n5E-2\r\n1\r\n0",
     dict(thickness=[0.05], count=100)),
]


@pytest.mark.parametrize("data, expected", READ_CASES)
def test_reading_rules(data, expected):
    params = tmstack.parse_params(data)
    for key, value in expected.items():
        got = getattr(params, key)
        assert (got.tolist() if isinstance(got, np.ndarray) else got) == value, key


# Reader errors: (file bytes, number, place); the message must be the program's line.
ERROR_CASES = [
    (b"x\r\n3.0\r\n", 106, "0001:0003"),
    (b"x\r\n11\r\n", 201, "0001:0004"),
    (b"x\r\n0\r\n", 201, "0001:0004"),
    (b"x\r\n1\r\n0,63\r\n", 106, "0001:0005"),
    (b"x\r\n1\r\n.5\r\n", 106, "0001:0005"),
    (b"x\r\n1\r\n1e64\r\n", 106, "0001:0005"),
    (b"x\r\n1\r\n0.5\r\n0\r\n90\r\n", 200, "0001:0006"),       # step missing: 0
    (b"x\r\n1\r\n0.5\r\n0\r\n1e30\r\n1e-30\r\n", 207, "0001:0007"),
    (b"x\n1\n0.5\n0\n90\n1\n", None, None),                     # LF ends read fine
]


@pytest.mark.parametrize("data, number, place", ERROR_CASES)
def test_reader_errors_are_the_programs(run_program, data, number, place):
    run = run_program(data)
    if number is None:
        tmstack.parse_params(data)
        assert run.status == 0
        return
    with pytest.raises(tmstack.RunTimeError) as caught:
        tmstack.parse_params(data)
    error = caught.value
    assert (error.number, error.place, error.point) == (number, place, None)
    assert run.status == number
    assert run.console.splitlines()[-1].decode() == str(error)


def test_file_errors(tmp_path):
    # as the program: a missing file is 2 even when its folder is missing too
    cases = [(tmp_path / "absent.txt", 2), (tmp_path, 5), (tmp_path / "no" / "a.txt", 2)]
    for path, number in cases:
        with pytest.raises(tmstack.RunTimeError) as caught:
            tmstack.read_params(path)
        assert (caught.value.number, caught.value.place) == (number, "0001:0001")
        assert str(caught.value) == f"Runtime error {number:03d} at 0001:0001."


def random_real(rng: random.Random) -> float:
    """Doubles of every kind the file can hold: tiny, huge, subnormal, short, long."""
    kind = rng.randrange(6)
    sign = rng.choice((1, -1))
    if kind == 0:
        return sign * rng.choice((5e-324, 2.2250738585072014e-308, 1.7976931348623157e308))
    if kind == 1:
        return sign * 10.0 ** rng.randint(-320, 308) * rng.random()
    if kind == 2:
        return sign * round(rng.uniform(0, 100), rng.randint(0, 6))
    if kind == 3:
        return rng.choice((0.0, -0.0, 1.0, 0.1, 1e63, 1e-63, 1e64, 9.999999999999999e-64))
    return sign * rng.uniform(0, 10) * 2.0 ** rng.randint(-60, 60)


def test_write_params_reads_back_identically(tmp_path):
    rng = random.Random(12)
    for case in range(300):
        media = rng.randint(1, 10)
        values = dict(
            name="".join(rng.choice("ab \t.-_9é") for _ in range(rng.randint(0, 30))),
            wavelength=random_real(rng), start=random_real(rng), end=random_real(rng),
            step=random_real(rng) or 1.0,
            index=[complex(random_real(rng), random_real(rng)) for _ in range(media)],
            thickness=[random_real(rng) for _ in range(max(0, media - 2))],
        )
        path = tmp_path / f"p{case}.txt"
        span = values["end"] - values["start"]
        if not math.isfinite(span) or not math.isfinite(span / values["step"]) or \
                abs(span / values["step"]) >= 2**31:
            continue  # the reader would stop at the point count
        tmstack.write_params(path, **values)
        back = tmstack.read_params(path)
        assert back.name == values["name"]
        for key in ("wavelength", "start", "end", "step"):
            assert getattr(back, key) == values[key], (key, values[key])
        assert back.index.tolist() == values["index"]
        assert back.thickness.tolist() == values["thickness"]
        # and a Params writes itself
        tmstack.write_params(tmp_path / "again.txt", back)
        assert tmstack.read_params(tmp_path / "again.txt") == back


def test_write_params_spellings(tmp_path):
    path = tmp_path / "a.txt"
    tmstack.write_params(path, name="spr", wavelength=0.63, start=40, end=50, step=0.1,
                         index=[1.5, 0.2 + 3.4j, 1], thickness=[0.05])
    assert path.read_bytes() == (b"spr\r\n3\r\n0.63\r\n40.0\r\n50.0\r\n0.1\r\n"
                                 b"1.5\r\n0\r\n0.2\r\n3.4\r\n0.05\r\n1.0\r\n0\r\n")
    # exponents beyond the reader's -63 ... 63 move into the digits
    tmstack.write_params(path, name="x", wavelength=1e-100, start=-2.5e70, end=0, step=1e70,
                         index=[1e-5], thickness=[])
    lines = path.read_bytes().split(b"\r\n")
    assert lines[2] == b"0." + b"0" * 36 + b"1e-63"
    assert lines[3] == b"-25000000e63"
    assert lines[6] == b"1e-05"


@pytest.mark.parametrize("change, message", [
    (dict(name="a\rb"), "line end"),
    (dict(name="x" * 65), "64"),
    (dict(index=[1.0] * 11, thickness=[0.1] * 9), "1 to 10"),
    (dict(index=[]), "1 to 10"),
    (dict(thickness=[0.1, 0.2]), "thickness"),
    (dict(wavelength=math.nan), "finite"),
    (dict(index=[1.5, complex(1, math.inf), 1]), "finite"),
])
def test_write_params_refuses_what_the_file_cannot_hold(tmp_path, change, message):
    values = dict(name="x", wavelength=0.63, start=40, end=50, step=0.1,
                  index=[1.5, 0.2 + 3.4j, 1], thickness=[0.05])
    values.update(change)
    with pytest.raises(ValueError, match=message):
        tmstack.write_params(tmp_path / "a.txt", **values)
    assert not (tmp_path / "a.txt").exists()


# The program's number format: (value, field)
FORMAT_CASES = [
    (0.15625, "  0.1563"),      # exact halfway: away from zero
    (44.4, " 44.4000"),
    (-1e-9, " -0.0000"),        # negative, however small
    (-0.0, "  0.0000"),
    (0.99995, "  1.0000"),      # carry into the units
    (123456789.5, "123456789.5000"),  # the field grows
    (1e20, "100000000000000000000.0000"),  # 11 digits, then zeros
]


def test_format_results_is_the_results_file():
    values = [v for v, _ in FORMAT_CASES]
    expected = "".join(f"{text}{text}\r\n" for _, text in FORMAT_CASES).encode()
    assert tmstack.format_results(values, values) == expected
    assert tmstack.format_results([], []) == b""
    with pytest.raises(ValueError):
        tmstack.format_results([1.0], [math.nan])
    with pytest.raises(ValueError):
        tmstack.format_results([1.0, 2.0], [0.5])


def test_read_results_round_trip(tmp_path):
    rng = np.random.default_rng(3)
    angles = np.arange(0, 90, 0.37)
    R = rng.random(angles.size)
    path = tmp_path / "r.txt"
    path.write_bytes(tmstack.format_results(angles, R))
    got_angles, got_R = tmstack.read_results(path)
    np.testing.assert_array_equal(got_angles, np.round(angles, 4))
    np.testing.assert_allclose(got_R, R, atol=5e-5, rtol=0)
    assert tmstack.format_results(got_angles, got_R) == path.read_bytes()
    # the committed example's results
    angles, R = tmstack.read_results(SOURCE_DIR / "examples" / "spr" / "spr.txt")
    assert angles.shape == R.shape == (100,)
    assert (angles[44], R[44]) == (44.4, 0.0125)
