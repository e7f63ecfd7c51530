#!/usr/bin/env python3
"""Independent model of a tmstack run, evaluated in IEEE doubles.

Given the bytes of a parameter file, `simulate` returns what the program
must show and write: the console text, the results-file name and bytes, and
the exit status. Every formula is evaluated one operation at a time in the
order the program is defined to use, so on the same C math library the
results agree bit for bit and the results file byte for byte.

The only file-system error modelled is 5, a results-file name that names
"a.txt" itself. For a fatal error the console ends with "Runtime error NNN
at " followed by a place code that identifies the failing operation inside
the program; the model does not know those codes, so `Outcome.console`
stops after "at " and `Outcome.error` holds the number.

Command line: tmstack_reference.py [PARAMETER_FILE]  (default ./a.txt)
prints the expected console text (place shown as XXXX:YYYY), writes the
expected results file into the current folder and exits with the status.
"""

from __future__ import annotations

import math
import os
import re
import sys
from dataclasses import dataclass, field
from decimal import Decimal

PI_VALUE = 3.1415927
MAX_LAYERS = 10
NAME_MAX = 64
CTRL_Z = 0x1A
CR = 0x0D
LF = 0x0A

DIVIDE_BY_ZERO_LINE = b"YOU CANNOT DIVIDE BY ZERO\n"


class Fatal(Exception):
    """A run-time error that ends the run with its number as exit status."""

    def __init__(self, number: int):
        super().__init__(number)
        self.number = number


# --- checked real arithmetic -------------------------------------------------


def _checked(x: float) -> float:
    if math.isinf(x):
        raise Fatal(205)
    if math.isnan(x):
        raise Fatal(207)
    return x


def r_add(a: float, b: float) -> float:
    return _checked(a + b)


def r_sub(a: float, b: float) -> float:
    return _checked(a - b)


def r_mul(a: float, b: float) -> float:
    return _checked(a * b)


def r_div(a: float, b: float) -> float:
    if b == 0.0:
        raise Fatal(200)
    return _checked(a / b)


def r_exp(x: float) -> float:
    try:
        return _checked(math.exp(x))
    except OverflowError:
        raise Fatal(205) from None


def r_sqrt(x: float) -> float:
    if x < 0.0:
        raise Fatal(207)
    return math.sqrt(x)


# --- complex numbers as (Re, Im) tuples -------------------------------------


class Console:
    def __init__(self) -> None:
        self.text = bytearray()

    def write(self, data: bytes) -> None:
        self.text += data


def c_add(a, b):
    return (r_add(a[0], b[0]), r_add(a[1], b[1]))


def c_sub(a, b):
    return (r_sub(a[0], b[0]), r_sub(a[1], b[1]))


def c_mul(a, b):
    re_ = r_sub(r_mul(a[0], b[0]), r_mul(a[1], b[1]))
    im_ = r_add(r_mul(a[1], b[0]), r_mul(a[0], b[1]))
    return (re_, im_)


def c_div(a, b, c, console: Console):
    """a / b; on a zero divisor reports it and hands back c unchanged."""
    d = r_add(r_mul(b[1], b[1]), r_mul(b[0], b[0]))
    if d == 0.0:
        console.write(DIVIDE_BY_ZERO_LINE)
        return c
    re_ = r_div(r_add(r_mul(a[0], b[0]), r_mul(a[1], b[1])), d)
    im_ = r_div(r_sub(r_mul(a[1], b[0]), r_mul(a[0], b[1])), d)
    return (re_, im_)


def c_abs2(a) -> float:
    return r_add(r_mul(a[0], a[0]), r_mul(a[1], a[1]))


def c_sqrt(a):
    m = r_sqrt(r_add(r_mul(a[1], a[1]), r_mul(a[0], a[0])))
    c = (0.0, 0.0)
    if a[0] == 0.0:
        if a[1] == 0.0:
            c = (0.0, 0.0)
        else:
            quarter = r_div(PI_VALUE, 4.0)
            c = (r_mul(r_sqrt(m), math.cos(quarter)), r_mul(r_sqrt(m), math.sin(quarter)))
    if a[1] == 0.0:
        if a[0] > 0.0:
            c = (r_sqrt(m), 0.0)
        else:
            c = (0.0, r_sqrt(m))
    if a[0] != 0.0 and a[1] != 0.0:
        q = r_div(a[1], a[0])
        if q < 0.0:
            theta = r_add(math.atan(q), PI_VALUE)
        else:
            theta = math.atan(q)
        half = r_div(theta, 2.0)
        c = (r_mul(r_sqrt(m), math.cos(half)), r_mul(r_sqrt(m), math.sin(half)))
    return c


def r_cosh(x: float) -> float:
    e_minus = r_exp(-x)
    e_plus = r_exp(x)
    return r_div(r_add(e_plus, e_minus), 2.0)


def r_sinh(x: float) -> float:
    e_minus = r_exp(-x)
    e_plus = r_exp(x)
    return r_div(r_sub(e_plus, e_minus), 2.0)


def c_sin(a):
    re_ = r_mul(math.sin(a[0]), r_cosh(a[1]))
    im_ = r_mul(math.cos(a[0]), r_sinh(a[1]))
    return (re_, im_)


def c_cos(a):
    re_ = r_mul(math.cos(a[0]), r_cosh(a[1]))
    im_ = r_mul(-math.sin(a[0]), r_sinh(a[1]))
    return (re_, im_)


# --- layer stack ------------------------------------------------------------

ZERO = (0.0, 0.0)
ONE = (1.0, 0.0)
MINUS_I = (0.0, -1.0)


def m_mul(a, b):
    """2x2 complex matrix product; matrices are tuples (M11, M12, M21, M22)."""
    m11 = c_add(c_mul(a[0], b[0]), c_mul(a[1], b[2]))
    m12 = c_add(c_mul(a[0], b[1]), c_mul(a[1], b[3]))
    m21 = c_add(c_mul(a[2], b[0]), c_mul(a[3], b[2]))
    m22 = c_add(c_mul(a[2], b[1]), c_mul(a[3], b[3]))
    return (m11, m12, m21, m22)


@dataclass
class StackParams:
    base_name: bytes = b""
    layer_count: int = 0
    wavelength: float = 0.0
    angle_start: float = 0.0
    angle_end: float = 0.0
    angle_step: float = 0.0
    thickness: list = field(default_factory=lambda: [0.0] * (MAX_LAYERS + 1))
    index: list = field(default_factory=lambda: [ZERO] * (MAX_LAYERS + 1))
    point_count: int = 0


class LayerTerms:
    """The per-medium arrays (1-based); they keep stale values across points."""

    def __init__(self) -> None:
        n = MAX_LAYERS + 1
        self.n_cos_theta = [ZERO] * n
        self.cos_theta_over_n = [ZERO] * n
        self.phase = [ZERO] * n
        self.layer_matrix = [[ZERO, ZERO, ZERO, ZERO] for _ in range(n)]


def compute_layer_terms(p: StackParams, angle: float, t: LayerTerms, console: Console) -> None:
    theta0 = r_div(r_mul(angle, PI_VALUE), 180.0)
    two_pi = 2.0 * PI_VALUE
    for j in range(1, p.layer_count + 1):
        s = r_mul(p.index[1][0], math.sin(theta0))
        big_s = (-r_mul(s, s), 0.0)
        w = c_add(big_s, c_mul(p.index[j], p.index[j]))
        xi = c_sqrt(w)
        t.n_cos_theta[j] = xi
        t.cos_theta_over_n[j] = xi
        c = w
        c = c_div(t.cos_theta_over_n[j], p.index[j], c, console)
        t.cos_theta_over_n[j] = c_div(c, p.index[j], t.cos_theta_over_n[j], console)
        if j != 1:
            phase_factor = r_div(r_mul(two_pi, p.thickness[j]), p.wavelength)
            delta = c_mul((phase_factor, 0.0), xi)
            t.phase[j] = delta
            m = t.layer_matrix[j]
            m[0] = c_cos(delta)
            m[3] = m[0]
            u = c_mul(MINUS_I, c_sin(delta))
            m[1] = c_div(u, t.cos_theta_over_n[j], m[1], console)
            m[2] = c_mul(u, t.cos_theta_over_n[j])


def compute_reflection(p: StackParams, t: LayerTerms, r, console: Console):
    n = p.layer_count
    q = t.cos_theta_over_n
    pm = (ONE, ZERO, ZERO, ONE)
    if n > 2:
        for j in range(2, n):
            pm = m_mul(pm, tuple(t.layer_matrix[j]))
    b = c_add(pm[0], c_mul(pm[1], q[n]))
    y = c_mul(b, q[1])
    c = c_add(pm[2], c_mul(pm[3], q[n]))
    return c_div(c_sub(y, c), c_add(y, c), r, console)


# --- results-file numbers ----------------------------------------------------


def format_number(x: float) -> str:
    """Fixed point with four decimals in a field of eight that grows.

    The exact decimal expansion of |x| is cut to its first 12 significant
    digits; that digit string is rounded, halves away from zero, at the
    fourth decimal or at its 11th digit, whichever comes first, so at most
    11 significant digits are produced and further positions print 0. Any
    negative value, even one that rounds to zero, gets a minus sign.
    """
    units4 = 0  # the rounded magnitude in units of 1e-4
    if x != 0.0:
        _, digits, exponent = abs(Decimal(x)).as_tuple()
        kept = (digits + (0,) * 12)[:12]
        last = exponent + len(digits) - 12  # the exponent of the 12th digit
        mantissa = int("".join(map(str, kept)))
        place = max(-4, last + 1)  # the exponent of the last digit produced
        shift = place - last  # >= 1
        rounded = (mantissa // 10 ** (shift - 1) + 5) // 10
        units4 = rounded * 10 ** (place + 4)
    text = str(units4).rjust(5, "0")
    body = text[:-4] + "." + text[-4:]
    return ("-" + body if x < 0.0 else body).rjust(8)


# --- parameter file ------------------------------------------------------------

_REAL = re.compile(rb"[+-]?[0-9]+(?:\.[0-9]+)?(?:[eE]([+-]?[0-9]+))?")
_INT_DEC = re.compile(rb"[+-]?[0-9]+")
_INT_HEX = re.compile(rb"\$[0-9A-Fa-f]+")


class _Reader:
    def __init__(self, data: bytes) -> None:
        cut = data.find(bytes([CTRL_Z]))
        self.data = data if cut < 0 else data[:cut]
        self.pos = 0

    def _skip_rest_of_line(self) -> None:
        d, n = self.data, len(self.data)
        while self.pos < n and d[self.pos] not in (CR, LF):
            self.pos += 1
        if self.pos < n and d[self.pos] == CR:
            self.pos += 1
            if self.pos < n and d[self.pos] == LF:
                self.pos += 1
        elif self.pos < n and d[self.pos] == LF:
            self.pos += 1

    def line(self) -> bytes:
        d, n = self.data, len(self.data)
        start = self.pos
        while self.pos < n and d[self.pos] not in (CR, LF):
            self.pos += 1
        text = d[start : self.pos][:NAME_MAX]
        self._skip_rest_of_line()
        return text

    def token(self):
        d, n = self.data, len(self.data)
        while self.pos < n and d[self.pos] <= 32:
            self.pos += 1
        if self.pos >= n:
            return None
        start = self.pos
        while self.pos < n and d[self.pos] > 32:
            self.pos += 1
        tok = d[start : self.pos]
        self._skip_rest_of_line()
        return tok

    def integer(self) -> int:
        tok = self.token()
        if tok is None:
            return 0
        if _INT_DEC.fullmatch(tok):
            value = int(tok)
        elif _INT_HEX.fullmatch(tok):
            value = int(tok[1:], 16)
        else:
            raise Fatal(106)
        if abs(value) > 2**31 - 1:
            raise Fatal(106)
        return value

    def real(self) -> float:
        tok = self.token()
        if tok is None:
            return 0.0
        m = _REAL.fullmatch(tok)
        if not m:
            raise Fatal(106)
        if m.group(1) is not None and not -63 <= int(m.group(1)) <= 63:
            raise Fatal(106)
        value = float(tok)
        if math.isinf(value):
            raise Fatal(205)
        return value if value != 0.0 else 0.0


def _round_half_away(q: float) -> int:
    mag = abs(q)
    whole = math.floor(mag)
    if mag - whole >= 0.5:
        whole += 1
    return -whole if q < 0 else whole


def read_stack_params(data: bytes) -> StackParams:
    rd = _Reader(data)
    p = StackParams()
    p.base_name = rd.line()
    p.layer_count = rd.integer()
    if not 1 <= p.layer_count <= MAX_LAYERS:
        raise Fatal(201)
    p.wavelength = rd.real()
    p.angle_start = rd.real()
    p.angle_end = rd.real()
    p.angle_step = rd.real()
    n = p.layer_count
    for j in range(1, n + 1):
        re_ = rd.real()
        im_ = rd.real()
        p.index[j] = (re_, im_)
        if 1 < j < n:
            p.thickness[j] = rd.real()
    p.thickness[1] = 0.0
    p.thickness[n] = 0.0
    q = r_div(r_sub(p.angle_end, p.angle_start), p.angle_step)
    count = _round_half_away(q)
    if not -(2**31) <= count <= 2**31 - 1:
        raise Fatal(207)
    p.point_count = count
    p.base_name = (p.base_name + b".txt")[:NAME_MAX]
    return p


# --- the run -------------------------------------------------------------------


@dataclass
class Outcome:
    console: bytes  # up to and including "Runtime error NNN at " on a fatal error
    status: int
    error: int | None  # the fatal error number, None after a complete run
    results_name: bytes | None  # None when the results file is never created
    results: bytes | None  # the complete lines written


def simulate(data: bytes) -> Outcome:
    console = Console()
    results_name = None
    lines = bytearray()
    try:
        p = read_stack_params(data)
        count = p.point_count
        file_name = p.base_name
        console.write(str(count).encode() + b" data points will be written to: " + file_name + b"\n")
        console.write(b"Calculating...")
        if os.path.normpath(file_name) == b"a.txt":
            raise Fatal(5)  # the results file would replace the parameter file
        results_name = file_name
        terms = LayerTerms()
        r = ZERO
        for i in range(count):
            angle = r_add(r_mul(float(i), p.angle_step), p.angle_start)
            compute_layer_terms(p, angle, terms, console)
            r = compute_reflection(p, terms, r, console)
            big_r = c_abs2(r)
            lines += (format_number(angle) + format_number(big_r)).encode() + b"\r\n"
        console.write(b"Done!\n")
        return Outcome(bytes(console.text), 0, None, results_name, bytes(lines))
    except Fatal as e:
        console.write(b"Runtime error %03d at " % e.number)
        return Outcome(
            bytes(console.text), e.number, e.number, results_name, None if results_name is None else bytes(lines)
        )


def main(argv: list[str]) -> int:
    path = argv[1] if len(argv) > 1 else "a.txt"
    with open(path, "rb") as f:
        out = simulate(f.read())
    text = out.console + (b"XXXX:YYYY.\n" if out.error is not None else b"")
    sys.stdout.buffer.write(text)
    sys.stdout.flush()
    if out.results_name is not None:
        with open(out.results_name, "wb") as f:
            f.write(out.results)
    return out.status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
