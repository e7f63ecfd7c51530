"""The file helpers: the program's reader, its results format, round trips."""

from __future__ import annotations

import errno
import math
import os
import pickle
import random
import re
import subprocess
import sys
import textwrap
import warnings
from dataclasses import dataclass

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


# sweeps of no points draw the program's warning
@pytest.mark.filterwarnings("ignore::tmstack.ParamFileWarning")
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


# some of these files draw the program's warnings: a name ending in a blank,
# the values after a Ctrl-Z missing
@pytest.mark.filterwarnings("ignore::tmstack.ParamFileWarning")
@pytest.mark.parametrize("data, expected", READ_CASES)
def test_reading_rules(data, expected):
    params = tmstack.parse_params(data)
    for key, value in expected.items():
        got = getattr(params, key)
        assert (got.tolist() if isinstance(got, np.ndarray) else got) == value, key


def lines(*values: str) -> bytes:
    return "".join(v + "\r\n" for v in values).encode()


EXAMPLE = lines("spr", "3", "0.63", "40", "50", "0.1", "1.5", "0", "0.2", "3.4", "0.05", "1", "0")


def utf16(data: bytes) -> bytes:
    """As Notepad's "Unicode" saves it: a byte-order mark, then UTF-16 LE."""
    return b"\xff\xfe" + data.decode("latin-1").encode("utf-16-le")


# Files and the fatal error they stop at, (number, place), or None when they
# read; what read_params says about each must be what the program says.
FILE_CASES = {
    "count_not_integer": (b"x\r\n3.0\r\n", 106, "0001:0003"),
    "count_eleven": (b"x\r\n11\r\n", 201, "0001:0004"),
    "count_zero": (b"x\r\n0\r\n", 201, "0001:0004"),
    "count_missing": (b"x\r\n", 201, "0001:0004"),
    "decimal_comma": (b"x\r\n1\r\n0,63\r\n", 106, "0001:0005"),
    "leading_point": (b"x\r\n1\r\n.5\r\n", 106, "0001:0005"),
    "exponent_too_large": (b"x\r\n1\r\n1e64\r\n", 106, "0001:0005"),
    "unit_attached": (lines("x", "3", "0.63", "40", "50", "0.1", "1.5", "0", "0.2", "3.4", "50nm"),
                      106, "0001:0005"),
    "latin1_unit": (b"x\r\n1\r\n0.63\xb5m\r\n", 106, "0001:0005"),  # not UTF-8
    "step_missing": (b"x\r\n1\r\n0.5\r\n0\r\n90\r\n", 200, "0001:0006"),  # reads as 0
    "step_zero": (lines("x", "2", "0.63", "40", "50", "0.0", "1.5", "0", "1", "0"),
                  200, "0001:0006"),
    "count_beyond_32_bits": (b"x\r\n1\r\n0.5\r\n0\r\n1e30\r\n1e-30\r\n", 207, "0001:0007"),
    "utf16": (utf16(EXAMPLE), 200, "0001:0006"),
    # files that read
    "lf_line_ends": (b"x\n1\n0.5\n0\n90\n1\n", None, None),
    "example": (EXAMPLE, None, None),
    "words_after_values": (lines("spr", "3", "0.63 um", "40 deg", "50", "0.1", "1.5 BK7 prism",
                                 "0", "0.2", "3.4", "0.05 um (50 nm)", "1", "0", "",
                                 "gold film, measured 2026"), None, None),
    "line_left_out": (lines("e", "3", "0.63", "40", "41", "1", "1.5", "0", "0.2", "3.4", "1",
                            "0"), None, None),
    "two_values_on_a_line": (lines("e", "3", "0.63", "40", "41", "1", "1.5 0", "0.2 3.4", "0.05",
                                   "1", "0"), None, None),
    "numbers_after_the_last_value": (b"spr\n2\n0.63\n40\n50\n0.1\n1.5\n0\n0.2\n3.4\n0.05\n1\n0\n",
                                     None, None),
    "sweep_backwards": (lines("b", "2", "0.63", "50", "40", "0.5", "1", "0", "1", "0"),
                        None, None),
    "name_with_byte_order_mark": (b"\xef\xbb\xbf" + EXAMPLE, None, None),
    "name_with_trailing_blank": (b"spr " + EXAMPLE[3:], None, None),
    "name_with_control_character": (b"s\x01pr" + EXAMPLE[3:], None, None),
    "name_ending_in_txt": (b"spr.txt" + EXAMPLE[3:], None, None),
    "name_warnings_together": (b"\xef\xbb\xbfs\x01pr.TXT" + EXAMPLE[3:], None, None),
    # reads through (the sweep then fails on the name's NUL bytes)
    "utf16_read_through": (utf16(lines("s", "2", "1", "0", "2", "1", "1", "0", "1", "0")),
                           None, None),
}

PREFIX = "tmstack: "
WARNING = "tmstack: warning: "


@dataclass
class ProgramSays:
    status: int
    console: str  # the last console line
    warnings: list  # standard error's warnings, without the prefix
    errors: list  # its other lines, without the prefix


def program_says(program, folder, data: bytes) -> ProgramSays:
    """The program's run on a.txt = data in folder, with its standard error."""
    folder.mkdir()
    (folder / "a.txt").write_bytes(data)
    done = subprocess.run([str(program)], cwd=folder, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    said = [line.decode("utf-8", "backslashreplace") for line in done.stderr.splitlines()]
    # given again after a long console, which the library has not got
    said = [line for line in said if not line.startswith(WARNING + "(repeated) ")]
    return ProgramSays(
        done.returncode, done.stdout.decode("utf-8", "backslashreplace").splitlines()[-1],
        [line[len(WARNING):] for line in said if line.startswith(WARNING)],
        [line[len(PREFIX):] for line in said if not line.startswith(WARNING)])


def outcome(read):
    """The warnings read() gives (their messages) and its RunTimeError or None."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            read()
            error = None
        except tmstack.RunTimeError as e:
            error = e
    assert all(w.category is tmstack.ParamFileWarning for w in caught)
    return [str(w.message) for w in caught], error


@pytest.mark.parametrize("data, number, place", FILE_CASES.values(), ids=FILE_CASES.keys())
def test_reader_errors_and_warnings_are_the_programs(program, tmp_path, data, number, place):
    run = program_says(program, tmp_path / "run", data)
    path = tmp_path / "run" / "a.txt"
    for read, name in [(lambda: tmstack.read_params(path), str(path)),
                       (lambda: tmstack.parse_params(data), "the parameter file")]:
        said, error = outcome(read)
        assert said == [line.replace("a.txt", name) for line in run.warnings]
        if number is None:
            assert error is None
            continue
        assert (error.number, error.place, error.point) == (number, place, None)
        assert run.status == number
        assert error.console == run.console
        assert [str(error)] == [line.replace("a.txt", name) for line in run.errors]
        back = pickle.loads(pickle.dumps(error))
        assert (type(back), back.number, back.place, str(back), back.console) == \
            (type(error), error.number, error.place, str(error), error.console)


@pytest.mark.parametrize("where, number, message", [
    ("absent.txt", 2, "{path}: no such file"),
    ("no/a.txt", 2, "{path}: no such file"),  # 2, as the program, with its folder missing too
    ("spr", 2, "{path}: no such file, but {path}.txt is there"),
    (".", 5, "{path} cannot be opened: access denied (no permission to read it, or it is a "
             "folder)"),
    ("spr.txt/a.txt", 3, "{path} cannot be opened: path not found"),
])
def test_file_errors(tmp_path, where, number, message):
    (tmp_path / "spr.txt").write_bytes(EXAMPLE)
    path = tmp_path / where
    with pytest.raises(tmstack.RunTimeError) as caught:
        tmstack.read_params(path)
    error = caught.value
    assert (error.number, error.place, error.point) == (number, "0001:0001", None)
    assert error.console == f"Runtime error {number:03d} at 0001:0001."
    assert str(error).startswith(message.format(path=path))
    assert isinstance(error, FileNotFoundError) == (number == 2)
    if number == 2:
        assert (error.errno, error.filename) == (errno.ENOENT, str(path))
    back = pickle.loads(pickle.dumps(error))
    assert (type(back), str(back), back.console, getattr(back, "filename", None)) == \
        (type(error), str(error), error.console, getattr(error, "filename", None))


def test_a_missing_file_is_found_by_either_handler(tmp_path):
    path = os.fsencode(tmp_path / "absent.txt")
    try:
        tmstack.read_params(path)
    except FileNotFoundError as error:
        assert error.filename == path  # as given, bytes here
        assert str(error) == f"{os.fsdecode(path)}: no such file"
    with pytest.raises(tmstack.RunTimeError):
        tmstack.read_params(path)


def test_warnings_come_from_the_reading_not_from_writing(tmp_path):
    path = tmp_path / "backwards.txt"
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        tmstack.write_params(path, name="b ", wavelength=0.63, start=50, end=40, step=0.5,
                             index=[1, 1], thickness=[])
    with pytest.warns(tmstack.ParamFileWarning) as caught:
        params = tmstack.read_params(path)
    assert (params.name, params.count) == ("b ", -20)
    assert [str(w.message).split(": ", 1)[1] for w in caught] == [
        'the base name "b " ends in blanks, which are part of the name; the results go to '
        '"b .txt"',
        'the sweep has no points (-20): the first angle "50.0" (line 4) to the end angle "40.0" '
        '(line 5) in steps of the angle step "0.5" (line 6); the end angle must lie beyond the '
        'first in the direction of the step']
    assert [str(w.message).split(", ", 1)[0] for w in caught] == [str(path)] * 2
    # attributed to the line that reads
    assert {w.filename for w in caught} == {__file__}


def run_python(code: str, *args) -> list:
    """The lines a Python of its own prints running code, which may hang: a
    reader that holds the interpreter lock cannot be stopped from inside."""
    try:
        done = subprocess.run([sys.executable, "-c", code, *map(str, args)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
    except subprocess.TimeoutExpired:
        pytest.fail("the call hung")
    assert done.returncode == 0, done.stderr.decode()
    return done.stdout.decode().split()


def test_a_file_without_end_stops_at_the_limit():
    said = run_python(textwrap.dedent("""
        import time, tmstack
        started = time.monotonic()
        try:
            tmstack.read_params("/dev/zero")
        except ValueError as error:
            print(time.monotonic() - started, "1 MiB" in str(error), str(error).split(":")[0])
        """))
    seconds, names_limit, shown = said
    assert float(seconds) < 5
    assert (names_limit, shown) == ("True", "/dev/zero")


# 2 media; the last value ends the file, 1 MiB long exactly
LAST = lines("2", "0.63", "40", "50", "0.1", "1.5", "0", "1") + b"0"
AT_THE_LIMIT = b"spr" + b" " * ((1 << 20) - 5 - len(LAST)) + b"\r\n" + LAST


@pytest.mark.parametrize("data, reads", [
    (b"x" * (2 << 20), False),  # line 1 never ends
    (b"x\r\n" + b" " * (2 << 20) + b"1\r\n", False),  # nor do the blanks before N
    (AT_THE_LIMIT, True),
    (AT_THE_LIMIT + b"5", False),  # the last value goes on past it
    (EXAMPLE + b" " * (4 << 20), True),  # the reader never gets to what follows the values
], ids=["name_without_end", "blanks_without_end", "at_the_limit", "one_byte_beyond",
        "blanks_after_the_values"])
def test_the_limit_is_on_what_the_values_need(tmp_path, data, reads):
    path = tmp_path / "a.txt"
    path.write_bytes(data)
    if not reads:
        with pytest.raises(ValueError, match=r"a\.txt: .* 1 MiB"):
            tmstack.read_params(path)
        return
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tmstack.ParamFileWarning)
        assert tmstack.read_params(path) == tmstack.parse_params(data)


def test_a_fifo_without_writer_can_be_interrupted(tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    said = run_python(textwrap.dedent("""
        import os, signal, sys, threading, time, tmstack
        ticks = 0
        def tick():  # runs only while the reader lets the interpreter go
            global ticks
            while True:
                ticks += 1
                time.sleep(0.01)
        threading.Thread(target=tick, daemon=True).start()
        # a real signal to the process: any of its threads may receive it
        threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()
        time.sleep(0.05)
        started, before = time.monotonic(), ticks
        try:
            tmstack.read_params(sys.argv[1])
            print("returned")
        except KeyboardInterrupt:
            print(time.monotonic() - started, ticks - before)
        """), fifo)
    seconds, ticks = said
    assert 0.4 < float(seconds) < 1.45
    assert int(ticks) >= 15


def test_a_fifo_is_waited_for_as_the_program_waits(tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    # late, and in two pieces
    writer = subprocess.Popen([sys.executable, "-c", textwrap.dedent("""
        import sys, time
        with open(sys.argv[1], "wb", buffering=0) as f:
            time.sleep(0.2)
            f.write(bytes.fromhex(sys.argv[2]))
            time.sleep(0.2)
            f.write(bytes.fromhex(sys.argv[3]))
        """), str(fifo), EXAMPLE[:10].hex(), EXAMPLE[10:].hex()])
    try:
        assert tmstack.read_params(fifo) == tmstack.parse_params(EXAMPLE)
    finally:
        assert writer.wait(timeout=20) == 0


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


# names end in blanks and sweeps run backwards: the program's warnings
@pytest.mark.filterwarnings("ignore::tmstack.ParamFileWarning")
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
    (dict(thickness=[0.05 + 0.01j]), "thickness: real numbers, got complex"),
    (dict(wavelength=np.complex128(0.63)), "wavelength: real numbers, got complex"),
    (dict(step=0.1 + 0j), "step: real numbers, got complex"),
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


@pytest.mark.parametrize("angles, R, name", [
    ([40 + 1j], [0.5], "angles"),
    ([40.0], np.array([0.5], dtype=complex), "R"),
])
def test_format_results_refuses_complex_values(angles, R, name):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(ValueError, match=f"^{name}: real numbers, got complex"):
            tmstack.format_results(angles, R)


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


def test_read_results_reads_every_field_width(tmp_path):
    # fields of eight, one (a negative) without a blank before it, fields that
    # run into the next
    angles = [0.15625, -12.5, 123456789.5, 5.0, 99.99996]
    R = [1e20, 0.5, 44.4, -1234.5, 0.0]
    data = tmstack.format_results(angles, R)
    assert data.split(b"\r\n")[2] == b"123456789.5000 44.4000"
    path = tmp_path / "r.txt"
    path.write_bytes(data)
    got_angles, got_R = tmstack.read_results(path)
    assert got_angles.tolist() == [0.1563, -12.5, 123456789.5, 5.0, 100.0]
    assert got_R.tolist() == [1e20, 0.5, 44.4, -1234.5, 0.0]
    assert tmstack.format_results(got_angles, got_R) == data
    path.write_bytes(b"")
    assert [a.shape for a in tmstack.read_results(path)] == [(0,), (0,)]


GOOD = b"  8.5399  0.9100\r\n  8.5400  0.9104\r\n"

# Files that are not the program's results, and what the message says
BAD_RESULTS = {
    "cut": (GOOD + b"  8.5401  0.",
            r'line 3: "  8\.5401  0\." ends without CR LF: the file is cut'),
    "cut_at_the_line_end": (GOOD + b"  8.5401  0.9106",
                            "line 3: .* ends without CR LF: the file is cut"),
    "cut_after_cr": (GOOD + b"  8.5401  0.9106\r", "line 3: .* ends without CR LF: the file is cut"),
    "cut_in_the_blanks": (GOOD + b"  ", 'line 3: "  " ends without CR LF: the file is cut'),
    "nan_inf": (GOOD + b"     nan     inf\r\n",
                r'line 3: "     nan     inf" is not a results line'),
    "exponents": (GOOD + b"     1e5 -1e-300\r\n", "line 3: .* is not a results line"),
    "three_decimals": (GOOD + b"   8.540   0.910\r\n", "line 3: .* is not a results line"),
    "field_missing": (GOOD + b"  8.5401\r\n", "line 3: .* is not a results line"),
    "field_extra": (GOOD + b"  8.5401  0.9106  0.0000\r\n", "line 3: .* is not a results line"),
    "garbage_in_the_line": (GOOD + b"  8.5401  0.9106 x\r\n", "line 3: .* is not a results line"),
    "garbage_after": (GOOD + b"  8.5401  0.9106\r\n\x00\x00",
                      r'line 4: "\\x00\\x00" is not a results line'),
    "garbage_cut": (GOOD + b"  8.5401  0.9106x", "line 3: .* is not a results line"),
    "narrower_than_eight": (b" 8.5400  0.9104\r\n 8.5401  0.", 'line 1: " 8.5400  0.9104" is not'),
    "not_right_aligned": (GOOD + b"8.5401 0.9106\r\n", "line 3: .* is not a results line"),
    "wider_than_eight": (GOOD + b"  8.5401   0.9106\r\n", "line 3: .* is not a results line"),
    "plus_sign": (GOOD + b" +8.5401  0.9106\r\n", "line 3: .* is not a results line"),
    "leading_zero": (GOOD + b" 08.5401  0.9106\r\n", "line 3: .* is not a results line"),
    "empty_line": (GOOD + b"\r\n  8.5401  0.9106\r\n", 'line 3: "" is not a results line'),
    "lf_alone": (GOOD + b"  8.5401  0.9106\n  8.5402  0.9108\n",
                 "line 3 ends with LF alone, not CR LF"),
    "lf_line_ends": (GOOD.replace(b"\r\n", b"\n"), "line 1 ends with LF alone, not CR LF"),
    "cr_alone": (GOOD + b"  8.5401  0.9106\r  8.5402  0.9108\r\n",
                 "line 3 ends with CR alone, not CR LF"),
    "not_utf8": (GOOD + b"  8.54\xb51  0.9106\r\n", r'line 3: "  8\.54\\xb51  0\.9106" is not'),
}


@pytest.mark.parametrize("data, says", BAD_RESULTS.values(), ids=BAD_RESULTS.keys())
def test_read_results_refuses_all_but_whole_lines_of_the_programs(tmp_path, data, says):
    path = tmp_path / "r.txt"
    path.write_bytes(data)
    with pytest.raises(ValueError, match=f"^{re.escape(str(path))}, {says}"):
        tmstack.read_results(path)
