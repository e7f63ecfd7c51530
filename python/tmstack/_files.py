"""The program's files: the parameter file and the results file."""

from __future__ import annotations

import os
import re
import warnings
from dataclasses import dataclass
from decimal import Decimal

import numpy as np

from . import _core
from ._errors import ParamFileNotFoundError, ParamFileWarning, RunTimeError
from ._optics import _reals

MAX_MEDIA = 10
NAME_MAX = 64
# read_params reads no further than this: a parameter file is a few hundred
# bytes, and a device or FIFO can give bytes for ever. The program has no
# such limit.
READ_LIMIT = 1 << 20
# The reader's real syntax; group 1 is the exponent.
_READER_REAL = re.compile(r"-?[0-9]+(?:\.[0-9]+)?(?:e([+-]?[0-9]+))?")


@dataclass
class Params:
    """The contents of a parameter file, as the program reads them.

    ``name`` is line 1 as written (the results go to ``results_name``, which
    is ``name + ".txt"`` cut to 64 characters), ``count`` the number of sweep
    points round((end - start) / step). ``index`` holds the media's complex
    indices, incident medium first; ``thickness`` the interior layers'
    thicknesses, ``len(index) - 2`` of them: the arguments of ``reflect``.
    """

    name: str
    wavelength: float
    start: float
    end: float
    step: float
    index: np.ndarray
    thickness: np.ndarray
    count: int = 0
    results_name: str = ""

    def angles(self) -> np.ndarray:
        """The sweep's angles exactly as the program forms them: i * step + start."""
        return _core.sweep_angles(self.start, self.step, self.count)

    def __eq__(self, other):
        if not isinstance(other, Params):
            return NotImplemented
        same = lambda a, b: np.array_equal(np.asarray(a), np.asarray(b))  # noqa: E731
        return all(
            same(getattr(self, f), getattr(other, f))
            for f in ("name", "wavelength", "start", "end", "step", "index", "thickness",
                      "count", "results_name")
        )


def _params(d: dict) -> Params:
    return Params(
        name=os.fsdecode(d["name"]),
        wavelength=d["wavelength"],
        start=d["start"],
        end=d["end"],
        step=d["step"],
        index=np.array(d["index"], dtype=complex),
        thickness=np.array(d["thickness"], dtype=float),
        count=d["count"],
        results_name=os.fsdecode(d["results_name"]),
    )


def _path_bytes(path) -> bytes:
    path = os.fsencode(path)
    if b"\0" in path:
        raise ValueError("embedded null byte in the path")
    return path


# What the messages call a file given as bytes.
_PARSED_NAME = b"the parameter file"

# Why a file could not be opened, for the open errors besides 2 (the
# program's own texts speak of its working folder, not of a path).
_OPEN_ERRORS = {
    3: "path not found (a folder on the way is a file, or the path is too long or its links "
       "loop)",
    4: "too many open files; close some",
    5: "access denied (no permission to read it, or it is a folder)",
}


def _text(data: bytes) -> str:
    # The program's texts are bytes: the file's own may be in any encoding.
    return data.decode("utf-8", "backslashreplace")


def _shown_path(path) -> str:
    """The path as the core's messages show a file's name: control bytes as \\xNN."""
    return _text(re.sub(rb"[\x00-\x1f\x7f]", lambda m: b"\\x%02X" % m.group()[0],
                        os.fsencode(path)))


def _open_error(number: int, place: str, console: str, path) -> RunTimeError:
    shown = _shown_path(path)
    if number == 2:
        message = f"{shown}: no such file"
        if os.path.isfile(os.fsencode(path) + b".txt"):
            message += f", but {shown}.txt is there (Windows hides extensions); rename it"
        return ParamFileNotFoundError(number, place, None, message, console, os.fspath(path))
    why = _OPEN_ERRORS.get(number) or f"the operating system's error {number}, " \
                                       f"{os.strerror(number)}"
    return RunTimeError(number, place, None, f"{shown} cannot be opened: {why}", console)


def _taken(reading, path=None, *, warn: bool = True) -> Params:
    """The core's (values, warnings, error, beyond_limit) as a Params, warnings
    and an exception."""
    values, warning_lines, error, beyond_limit = reading
    if beyond_limit:
        raise ValueError(f"{_shown_path(path)}: read_params stops after the first "
                         f"{READ_LIMIT >> 20} MiB, and the values have not ended there (a "
                         "parameter file is a few hundred bytes; the program itself reads on)")
    if warn:
        for line in warning_lines:
            # at the caller of read_params or parse_params
            warnings.warn(ParamFileWarning(_text(line)), stacklevel=3)
    if error is not None:
        number, place, console, explanation = error
        if explanation is None:
            raise _open_error(number, place, console, path)
        raise RunTimeError(number, place, None, _text(explanation), console)
    return _params(values)


def read_params(path) -> Params:
    """Reads a parameter file with the program's rules.

    Its fatal errors are the program's, as ``RunTimeError`` with its
    ``number`` and ``place`` and ``console``, the program's console line: 2
    (no such file: then also a ``FileNotFoundError``), 3, 4, 5 (cannot be
    opened), 100 (read failed), 106 (not a number: "0,63", "1.5um"), 201
    (media count outside 1 ... 10), 200 (angle step 0), 207 (point count
    beyond 32 bits). The message is the program's explanation on standard
    error with the path (as given) in place of a.txt::

        run/a.txt, line 3: "0,63" is not a number; write a decimal point: 0.63

    For the open errors, which the program explains in terms of its working
    folder, it says what failed for the path ("run/a.txt: no such file").

    The program's warnings for a file that reads, but likely not as meant,
    come as ``ParamFileWarning``, one a line of the program's: values missing
    because the file ends early (they read as 0), a second number on a
    value's line or numbers after the last value (not read), a UTF-16 file,
    a base name with invisible characters, trailing blanks or ".txt", a
    sweep with no points. Those the program gives before a point-count error
    come before that error too. In the texts, control bytes show as \\xNN, as
    the program shows them, and bytes that are not UTF-8 as \\x escapes.

    A file whose values do not end within its first MiB (``/dev/zero``, a
    line 1 without end) raises ValueError: the program would read on. The
    interpreter lock is released while the file is read, and a FIFO is
    waited for as the program waits, with Ctrl-C (KeyboardInterrupt) and the
    other signal handlers still run.
    """
    return _taken(_core.read_params(_path_bytes(path), READ_LIMIT), path)


def parse_params(data: bytes) -> Params:
    """As ``read_params``, from the file's bytes: the same errors, messages
    and warnings, the file named "the parameter file" in them."""
    return _taken(_core.parse_params(bytes(data), _PARSED_NAME))


def _real_text(x) -> str:
    """x in a spelling of the reader's real syntax that reads back as x.

    repr's spelling where the reader takes it; otherwise repr's digits with the exponent kept within the
    reader's -63 ... 63 by moving the point: 1e-100 is written with 37 zeros
    after the point and the exponent -63. Zero is "0" (the reader has no
    negative zero).
    """
    x = float(x)
    if not np.isfinite(x):
        raise ValueError(f"{x!r} cannot be written: the parameter file holds finite numbers")
    if x == 0:
        return "0"
    text = repr(x)
    plain = _READER_REAL.fullmatch(text)
    if plain and abs(int(plain.group(1) or 0)) <= 63:
        return text
    sign = "-" if x < 0 else ""
    # repr's digits are the shortest that read back as x: x = D * 10^exp
    _, digit_tuple, exp = Decimal(repr(abs(x))).normalize().as_tuple()
    digits = "".join(map(str, digit_tuple))
    e = exp + len(digits) - 1  # x = d.ddd * 10^e
    if -63 <= e <= 63:
        text = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
        return sign + text + (f"e{e}" if e else "")
    if e > 63:  # more digits before the point, exponent 63
        before = e - 63 + 1
        integer = (digits + "0" * before)[:before]
        rest = digits[before:]
        return sign + integer + ("." + rest if rest else "") + "e63"
    # zeros after the point, exponent -63
    return sign + "0." + "0" * (-63 - e - 1) + digits + "e-63"


def _name_bytes(name) -> bytes:
    data = os.fsencode(name) if isinstance(name, str) else bytes(name)
    if len(data) > NAME_MAX:
        raise ValueError(f"the name has {len(data)} bytes; the reader keeps {NAME_MAX}")
    if any(ch in data for ch in b"\r\n\x1a"):
        raise ValueError("the name cannot hold a line end or Ctrl-Z")
    return data


def write_params(path, params: Params | None = None, *, name=None, wavelength=None,
                 start=None, end=None, step=None, index=None, thickness=None) -> None:
    """Writes a parameter file that the program reads back as these values.

    Pass a ``Params`` or the values as keywords (keywords override the
    ``Params``' fields). ``index``: 1 to 10 complex indices, incident medium
    first; ``thickness``: ``len(index) - 2`` thicknesses. Lines end with
    CR LF. Raises ValueError for what the file cannot hold: a name over 64
    bytes or with a line end, a count outside 1 ... 10, a non-finite number,
    a complex one where the file holds a real.
    Zero is written as 0, so a negative zero reads back as +0.
    """
    values = {}
    if params is not None:
        values = {f: getattr(params, f) for f in
                  ("name", "wavelength", "start", "end", "step", "index", "thickness")}
    given = dict(name=name, wavelength=wavelength, start=start, end=end, step=step,
                 index=index, thickness=thickness)
    values.update({k: v for k, v in given.items() if v is not None})
    missing = [k for k in given if k not in values]
    if missing:
        raise TypeError("write_params: missing " + ", ".join(missing))

    media = np.atleast_1d(np.asarray(values["index"], dtype=complex))
    layers = np.atleast_1d(_reals("thickness", values["thickness"]))
    for key in ("wavelength", "start", "end", "step"):
        _reals(key, values[key])
    if media.ndim != 1 or not 1 <= len(media) <= MAX_MEDIA:
        raise ValueError(f"index: 1 to {MAX_MEDIA} media, got {media.shape}")
    if layers.shape != (max(0, len(media) - 2),):
        raise ValueError(f"thickness: {max(0, len(media) - 2)} values for {len(media)} media, "
                         f"got {layers.shape}")

    lines = [_name_bytes(values["name"]), str(len(media)).encode()]
    for key in ("wavelength", "start", "end", "step"):
        lines.append(_real_text(values[key]).encode())
    for j, medium in enumerate(media):
        lines.append(_real_text(medium.real).encode())
        lines.append(_real_text(medium.imag).encode())
        if 0 < j < len(media) - 1:
            lines.append(_real_text(layers[j - 1]).encode())
    data = b"".join(line + b"\r\n" for line in lines)
    # The reader is the judge of "reads back the same"; what the values ask
    # for (a backwards sweep, a name ending in blanks) is no news to the caller.
    back = _taken(_core.parse_params(data, _PARSED_NAME), warn=False)
    expect = dict(values, index=media, thickness=layers)
    for key in ("wavelength", "start", "end", "step", "index", "thickness"):
        if not np.array_equal(np.asarray(getattr(back, key)), np.asarray(expect[key]) + 0.0):
            raise ValueError(f"{key} does not read back as written")  # cannot happen
    with open(_path_bytes(path), "wb") as f:
        f.write(data)


def format_results(angles, R) -> bytes:
    """The results file's bytes for these points: "angle R" lines, each number
    with four decimals in a field of eight, CR LF line ends. Complex values
    raise ValueError."""
    angles = _reals("angles", angles)
    R = _reals("R", R)
    if angles.ndim != 1 or angles.shape != R.shape:
        raise ValueError(f"angles and R: two 1-D arrays of one length, got {angles.shape}, {R.shape}")
    if not (np.isfinite(angles).all() and np.isfinite(R).all()):
        raise ValueError("the results file holds finite numbers only")
    return _core.format_results(angles, R)


# A results number in its field: four decimals, right-aligned in eight
# characters, wider without blanks when it needs more. Before the point:
_RESULTS_UNITS = rb"(?:  [0-9]| -[0-9]| [1-9][0-9]|-[1-9][0-9]+|[1-9][0-9]{2,})"
_RESULTS_FIELD = rb"(" + _RESULTS_UNITS + rb"\.[0-9]{4})"
_RESULTS_LINE = re.compile(_RESULTS_FIELD * 2)
# The beginnings of a line, which is all a file cut short ends with.
_FIELD_START = (rb"(?: {0,2}|  [0-9]| -[0-9]?| [1-9][0-9]?|-(?:[1-9][0-9]*)?|[1-9][0-9]*|"
                + _RESULTS_UNITS + rb"\.[0-9]{0,4})")
_LINE_START = re.compile(rb"(?:" + _RESULTS_FIELD + rb")?" + _FIELD_START + rb"\r?")
# A line of two fields of eight: the program's when every number prints
# within -99.9999 ... 999.9999.
_EIGHT_WIDE_LINE = np.dtype([("angle", "S8"), ("R", "S8"), ("end", "S2")])


def _shown_line(text: bytes) -> str:
    shown = _text(re.sub(rb"[\x00-\x1f\x7f]", lambda m: b"\\x%02X" % m.group()[0],
                         text[:40]))
    return f'"{shown}"' + ("..." if len(text) > 40 else "")


def _results_error(path, number: int, line: bytes, last: bool) -> ValueError:
    """What is wrong with line number (from 1), the first that is not the
    program's; last: no CR LF follows it in the file."""
    where = f"{_shown_path(path)}, line {number}"
    if last and _LINE_START.fullmatch(line):
        return ValueError(f"{where}: {_shown_line(line)} ends without CR LF: the file is cut "
                          "there (a run killed while it wrote the line?)")
    end = re.search(rb"[\r\n]", line)
    if end and _RESULTS_LINE.fullmatch(line[:end.start()]):
        alone = "LF" if line[end.start()] == ord("\n") else "CR"
        return ValueError(f"{where} ends with {alone} alone, not CR LF: not the program's "
                          "results file (were its line ends changed in a copy?)")
    return ValueError(f"{where}: {_shown_line(line)} is not a results line (two numbers, "
                      "each with four decimals, right-aligned in 8 characters)")


def read_results(path):
    """The (angles, R) arrays of a results file.

    The file holds only whole lines of the program's: two numbers, each with
    four decimals, right-aligned in a field of eight characters (wider when
    needed), CR LF at the end of every line. Anything else, such as a last
    line cut short by a killed run, LF line ends, "nan" or an exponent,
    raises ValueError naming the first such line.
    """
    with open(_path_bytes(path), "rb") as f:
        data = f.read()
    lines = data.split(b"\r\n")
    after = lines.pop()  # what follows the last CR LF
    for number, line in enumerate(lines, 1):
        if not _RESULTS_LINE.fullmatch(line):
            raise _results_error(path, number, line, last=False)
    if after:
        raise _results_error(path, len(lines) + 1, after, last=True)
    if not lines:
        return np.empty(0), np.empty(0)
    if len(data) == _EIGHT_WIDE_LINE.itemsize * len(lines):  # no field is wider
        table = np.frombuffer(data, dtype=_EIGHT_WIDE_LINE)
        return table["angle"].astype(float), table["R"].astype(float)
    table = np.array([_RESULTS_LINE.fullmatch(line).groups() for line in lines]).astype(float)
    return table[:, 0].copy(), table[:, 1].copy()
