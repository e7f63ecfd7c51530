#!/usr/bin/env python3
"""Runs tmstack on hand-picked and seeded random parameter files and compares
exit status, console bytes and results-file bytes with the reference model.

Usage: compare_random.py PATH_TO_TMSTACK [--cases N] [--seed S] [--jobs J]
"""

from __future__ import annotations

import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
from collections import Counter
from concurrent.futures import ProcessPoolExecutor
from decimal import Decimal
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import tmstack_reference as ref  # noqa: E402

PLACE_TAIL = re.compile(rb"[0-9A-F]{4}:[0-9A-F]{4}\.\n")

# --- spelling numbers ------------------------------------------------------


def spell_real(rng: random.Random, v: float, max_digits: int = 17) -> str:
    """A valid spelling of (about) v: fixed or exponent form, optional '+'."""
    if v == 0.0:
        return rng.choice(["0", "0.0", "-0", "+0", "0.000", "0E5", "-0.0e-3"])
    k = rng.randint(1, max_digits)
    mant, exp = f"{abs(v):.{k - 1}e}".split("e")
    digits = mant.replace(".", "")
    e10 = int(exp) - (len(digits) - 1)  # value = digits * 10**e10
    style = rng.random()
    if style < 0.55:
        text = format(Decimal(digits).scaleb(e10), "f")
    elif style < 0.8:
        e_char = rng.choice("Ee")
        e_sign = "+" if e10 >= 0 and rng.random() < 0.3 else ""
        text = f"{digits}{e_char}{e_sign}{e10}"
    else:
        e_char = rng.choice("Ee")
        point = f"{digits[0]}.{digits[1:]}" if len(digits) > 1 else digits[0]
        e = e10 + len(digits) - 1
        text = f"{point}{e_char}{e:+03d}" if rng.random() < 0.5 else f"{point}{e_char}{e}"
    if v < 0:
        return "-" + text
    return ("+" + text) if rng.random() < 0.15 else text


def spell_int(rng: random.Random, n: int) -> str:
    r = rng.random()
    if r < 0.1 and n >= 0:
        return f"${n:X}" if rng.random() < 0.5 else f"${n:02x}"
    if r < 0.2:
        return f"+{n}"
    if r < 0.25:
        return f"{n:03d}"
    return str(n)


# --- building files ----------------------------------------------------------

BAD_REALS = ["1.5um", ".5", "1.", "1e64", "0x10", "+", "1e", "-", "1.5.2", "1e-64", "1,5", "\xb51"]
BAD_INTS = ["3.0", "3e0", "0x3", "$", "3a", "++3", "99999999999"]


def assemble(rng: random.Random, name: str, values: list[str], extra_tail: bool = True) -> bytes:
    """Lays the name and the value tokens out as a parameter file with mixed
    line ends, blank lines, leading blanks and trailing comments."""
    eol_style = rng.choice(["\r\n", "\r\n", "\n", "\r", "mixed"])

    def eol() -> str:
        return rng.choice(["\r\n", "\n", "\r"]) if eol_style == "mixed" else eol_style

    out = [name, eol()]
    for v in values:
        if rng.random() < 0.05:
            out.append(rng.choice(["", " ", "\t"]) + eol())  # empty line before the value
        if rng.random() < 0.08:
            out.append(rng.choice([" ", "  ", "\t"]))
        out.append(v)
        if rng.random() < 0.1:
            out.append(rng.choice([" um", "\tdeg", " 2.5", "  ; medium", " 1e999", " x"]))
        out.append(eol())
    if extra_tail and rng.random() < 0.1:
        out.append("trailing words that are never read" + eol())
    text = "".join(out).encode("latin-1")
    if rng.random() < 0.05:
        text += b"\x1agarbage after the end mark\r\n"
    return text


def random_name(rng: random.Random) -> str:
    r = rng.random()
    alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-"
    if r < 0.04:
        length = rng.randint(59, 70)  # results name cut to 64 characters
    else:
        length = rng.randint(2, 12)
    name = "".join(rng.choice(alphabet) for _ in range(length))
    if rng.random() < 0.05:
        name = " " + name  # kept verbatim
    return name


def random_medium(rng: random.Random, interior: bool, wavelength: float) -> list[float]:
    kind = rng.random()
    if kind < 0.40:
        n, k = rng.uniform(1.0, 2.6), (0.0 if rng.random() < 0.7 else rng.uniform(0.0, 0.3))
    elif kind < 0.85:
        n, k = rng.uniform(0.05, 1.5), rng.uniform(0.5, 6.0)
    elif kind < 0.94:
        n, k = rng.uniform(0.05, 2.0), -rng.uniform(0.01, 3.5)  # gain
    else:
        n, k = 0.0, 0.0  # zero index: zero divisors and stale values
    if not interior:
        return [n, k]
    r = rng.random()
    if r < 0.1:
        d = 0.0
    elif r < 0.13:
        d = rng.uniform(20.0, 40.0) * wavelength  # thick: may overflow
    else:
        d = rng.uniform(0.0, 1.5) * wavelength
    return [n, k, d]


def random_case(rng: random.Random) -> bytes:
    """A random parameter file whose sweep stays short enough to be quick."""
    while True:
        data = _random_file(rng)
        try:
            if ref.read_stack_params(data).point_count <= 2500:
                return data
        except ref.Fatal:
            return data


def _random_file(rng: random.Random) -> bytes:
    n = rng.randint(1, 10)
    wavelength = rng.uniform(0.4, 1.6)
    if rng.random() < 0.02:
        wavelength = 0.0
    start = rng.choice([0.0, 0.0, 90.0, 89.0, -5.0, rng.uniform(-10.0, 85.0)])
    start = float(spell_real(rng, start, 6)) if start else start
    if rng.random() < 0.04:  # tiny negative angles print as -0.0000
        start = rng.choice([-0.00003, -1e-9, -0.9, -0.00005, -0.000049999])
    if rng.random() < 0.03:  # wide angles: the 11- and 12-digit limits
        start = 10.0 ** rng.uniform(6.0, 11.0)
    start_text = spell_real(rng, start, 8 if abs(start) < 1e5 else 17)
    start = float(start_text)
    count_kind = rng.random()
    if count_kind < 0.06:
        target = 0
    elif count_kind < 0.12:
        target = 1
    elif count_kind < 0.7:
        target = rng.randint(2, 120)
    elif count_kind < 0.95:
        target = rng.randint(120, 500)
    else:
        target = rng.randint(500, 2000)
    step_text = spell_real(rng, rng.choice([0.1, 0.5, 1.0, 0.05, rng.uniform(0.001, 2.0)]), 17)
    step = float(step_text)
    if rng.random() < 0.15:
        step, step_text = -step, "-" + step_text.lstrip("+")
    if rng.random() < 0.01:
        step, step_text = 0.0, "0"
    end = start + target * step + rng.choice([0.0, 0.0, 0.3, -0.3, 0.5]) * step
    if rng.random() < 0.05:
        end = start - target * step  # negative count: nothing computed
    values = [spell_int(rng, n), spell_real(rng, wavelength, 8), start_text,
              spell_real(rng, end, 10 if abs(start) < 1e5 else 17), step_text]
    n1 = rng.uniform(1.0, 1.9)
    k1 = 0.0 if rng.random() < 0.85 else rng.uniform(0.0, 0.5)
    media = [[n1, k1]]
    for j in range(2, n + 1):
        media.append(random_medium(rng, j < n, wavelength))
    for m in media:
        values += [spell_real(rng, v, rng.choice([3, 6, 17])) for v in m]
    r = rng.random()
    if r < 0.03:
        values = values[: rng.randint(5, len(values))]  # file ends early
    elif r < 0.07:
        at = rng.randrange(len(values))
        values[at] = rng.choice(BAD_INTS if at == 0 else BAD_REALS)
    elif r < 0.09:
        values[0] = rng.choice(["0", "11", "-3", "65539", "$B"])
    return assemble(rng, random_name(rng), values)


# --- hand-picked cases -------------------------------------------------------


def lines_of(*values: str, eol: str = "\r\n") -> bytes:
    return "".join(v + eol for v in values).encode("latin-1")


def _min_line(results: bytes) -> tuple[str, str]:
    rows = [line.split() for line in results.decode().splitlines()]
    return min(((r[1], r[0]) for r in rows), key=lambda t: float(t[0]))


def _all_r(results: bytes) -> list[float]:
    return [float(line.split()[1]) for line in results.decode().splitlines()]


def _row(results: bytes, angle: str) -> str:
    for line in results.decode().splitlines():
        if line.split()[0] == angle:
            return line.split()[1]
    raise AssertionError(f"no line for angle {angle}")


def hand_cases() -> list[tuple[str, bytes, object]]:
    """(label, file, check of the reference outcome): the checks pin the
    model itself to known physics so that it cannot drift together with the
    program."""
    spr = lines_of("spr", "3", "0.63", "40", "50", "0.1", "1.5", "0", "0.2", "3.4", "0.05", "1", "0")

    def spr_check(o):
        assert o.status == 0 and o.results.count(b"\r\n") == 100
        assert _min_line(o.results) == ("0.0125", "44.4000"), _min_line(o.results)

    def one_medium(o):
        assert o.status == 0 and set(_all_r(o.results)) == {0.0}

    def brewster(o):
        assert _row(o.results, "0.0000") == "0.0400"
        assert _row(o.results, "56.3000") == "0.0000"
        assert float(_row(o.results, "89.9000")) > 0.9

    def critical(o):
        assert all(r == 1.0 for r in _all_r(o.results)[42:]), "total reflection beyond 41.8"
        assert float(_row(o.results, "41.0000")) < 1.0

    def overflow_first(o):
        assert o.error == 205 and o.results == b""

    def overflow_mid(o):
        assert o.error == 205 and o.results.count(b"\r\n") > 5, o.results.count(b"\r\n")

    def gain(o):
        assert max(_all_r(o.results)) > 1.0

    def zero_index(o):
        assert o.console.count(ref.DIVIDE_BY_ZERO_LINE) > 0 and o.status == 0

    def error(number, file_made):
        def check(o):
            assert o.error == number, o.error
            assert (o.results_name is not None) == file_made
        return check

    return [
        ("three-media example", spr, spr_check),
        ("three-media example, LF", spr.replace(b"\r\n", b"\n"), spr_check),
        ("three-media example, CR", spr.replace(b"\r\n", b"\r"), spr_check),
        ("gain layer 0.2-3.4i", spr.replace(b"\r\n3.4\r\n", b"\r\n-3.4\r\n"), gain),
        ("one medium", lines_of("one", "1", "0.5", "0", "90", "1", "1.5", "0"), one_medium),
        ("two media, Brewster", lines_of("brew", "2", "1", "0", "90", "0.1", "1", "0", "1.5", "0"), brewster),
        ("two media, critical angle", lines_of("crit", "2", "1", "0", "90", "1", "1.5", "0", "1", "0"), critical),
        ("thick metal overflows at once",
         lines_of("thick", "3", "1", "0", "10", "1", "1.5", "0", "0.2", "5", "30", "1", "0"), overflow_first),
        ("thick metal overflows mid-sweep",
         lines_of("thick2", "3", "1", "0", "90", "1", "1.5", "0", "0.2", "3.4", "16", "1", "0"), overflow_mid),
        ("zero-index layer, stale values",
         lines_of("zero", "4", "0.6", "0", "60", "1", "1.5", "0", "0", "0", "0.1", "0.3", "2", "0.2", "1", "0"),
         zero_index),
        ("zero index everywhere", lines_of("zz", "3", "1", "0", "10", "1", "0", "0", "0", "0", "0.1", "0", "0"),
         zero_index),
        ("file ends after the step", lines_of("short", "4", "1", "0", "5", "1"), zero_index),
        ("wavelength 0", lines_of("wl0", "2", "0", "0", "10", "1", "1", "0", "1.5", "0"), error(200, True)),
        ("wavelength 0, one medium", lines_of("wl1", "1", "0", "0", "10", "1", "1", "0"), one_medium),
        ("step 0", lines_of("s0", "2", "1", "0", "10", "0", "1", "0", "1.5", "0"), error(200, False)),
        ("eleven media", lines_of("big", "11", "1", "0", "10", "1"), error(201, False)),
        ("no media", lines_of("none", "0", "1", "0", "10", "1"), error(201, False)),
        ("65539 media", lines_of("wrap", "65539", "1", "0", "10", "1"), error(201, False)),
        ("largest count as written", lines_of("m31", "2147483647", "1"), error(201, False)),
        ("count beyond 32 bits", lines_of("m32", "2147483648", "1"), error(106, False)),
        ("largest hex count", lines_of("h31", "$7FFFFFFF", "1"), error(201, False)),
        ("hex count beyond 32 bits", lines_of("h32", "$80000000", "1"), error(106, False)),
        ("exponent 63 and -63", lines_of("e63", "2", "1E63", "0", "1e-63", "1E-63", "1", "0", "1.5", "0"), None),
        ("exponent 64", lines_of("e64", "2", "1", "0", "1e-64", "1"), error(106, False)),
        ("point count beyond 32 bits", lines_of("pc", "2", "1", "0", "1e10", "1", "1", "0"), error(207, False)),
        ("empty file", b"", error(201, False)),
        ("results would replace a.txt", lines_of("a", "2", "1", "0", "3", "1", "1", "0", "1.5", "0"),
         error(5, False)),
        ("results would replace ./a.txt", lines_of("./a", "2", "1", "0", "3", "1", "1", "0", "1.5", "0"),
         error(5, False)),
        ("real as count", lines_of("r", "3.0", "1", "0", "10", "1"), error(106, False)),
        ("unit glued to value", lines_of("u", "2", "1.5um", "0", "10", "1"), error(106, False)),
        ("empty sweep", lines_of("empty", "2", "1", "10", "0", "1", "1", "0", "1.5", "0"), None),
        ("halves away from zero", lines_of("half", "2", "1", "0", "-1.25", "-0.5", "1", "0", "1.5", "0"), None),
        ("name of 62 characters", lines_of("n" * 62, "2", "1", "0", "3", "1", "1", "0", "1.5", "0"), None),
        ("hex count and exponents",
         lines_of("hex", "$3", "6.3E-1", "4E1", "5e+1", "1E-1", "+1.5", "0", "2E-1", "34e-1", "5E-2", "1", "0"),
         spr_check),
        ("angles beyond 90 and negative",
         lines_of("wide", "3", "0.8", "-30", "200", "0.7", "1.2", "0", "0.9", "1.1", "0.3", "1.6", "0.01"), None),
        ("tiny negative angles", lines_of("neg0", "2", "1", "-0.9", "0.9", "0.3", "1", "0", "1.5", "0"),
         lambda o: o.results.startswith(b" -0.9000") and b" -0.0000" in o.results),
        ("angles of 8 and more digits",
         lines_of("wide8", "2", "1", "12345678.99999", "12345679.0000", "0.0000025", "1", "0", "1.5", "0"),
         lambda o: b"12345679.0000" in o.results),
        ("long sweep, many media",
         lines_of("long", "10", "1.1", "0", "90", "0.045", "1.5", "0",
                  *("1.8 0 0.1 0.3 4 0.02 2.2 0.1 0.05 1.38 0 0.2 0.1 2 0.03 1.9 0.2 0.4 0.5 0.5 0 0.15 3 0.01"
                    .split()), "1", "0"), None),
    ]


# --- comparing -------------------------------------------------------------


def first_difference(label: str, expected: bytes, actual: bytes) -> str:
    exp_lines = expected.split(b"\n")
    act_lines = actual.split(b"\n")
    for i in range(max(len(exp_lines), len(act_lines))):
        e = exp_lines[i] if i < len(exp_lines) else b"<none>"
        a = act_lines[i] if i < len(act_lines) else b"<none>"
        if e != a:
            return f"  {label}, line {i + 1}:\n    expected {e!r}\n    actual   {a!r}"
    return f"  {label}: identical"


def summary(o: ref.Outcome) -> Counter:
    return Counter({f"status {o.status}": 1,
                    "with YOU CANNOT DIVIDE BY ZERO": int(ref.DIVIDE_BY_ZERO_LINE in o.console),
                    "results lines": o.results.count(b"\n") if o.results else 0})


def stderr_problems(stderr: bytes, failed: bool) -> list[str]:
    """Standard error holds messages for people: lines "tmstack: ...", warnings
    marked as such, and exactly one other line when (and only when) the run
    ended with a fatal error."""
    lines = stderr.replace(b"\r\n", b"\n").split(b"\n")
    if lines[-1] != b"":
        return [f"  stderr does not end with a line end: {stderr[:500]!r}"]
    lines = lines[:-1]
    if any(not line.startswith(b"tmstack: ") for line in lines):
        return [f"  stderr has a line of another kind: {stderr[:500]!r}"]
    errors = [line for line in lines if not line.startswith(b"tmstack: warning: ")]
    if len(errors) != (1 if failed else 0):
        return [f"  stderr: expected {1 if failed else 0} error line(s): {stderr[:500]!r}"]
    return []


def run_case(args: tuple[str, str, bytes, str]) -> tuple[str | None, Counter]:
    """Compares one case; the report is None when program and reference agree."""
    program, label, data, work_root = args
    expected = ref.simulate(data)
    with tempfile.TemporaryDirectory(dir=work_root) as folder:
        Path(folder, "a.txt").write_bytes(data)
        proc = subprocess.run([program], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        files = {p.name.encode("latin-1", "surrogateescape") for p in Path(folder).iterdir()}
        problems = []
        if proc.returncode != expected.status:
            problems.append(f"  exit status: expected {expected.status}, actual {proc.returncode}")
        if expected.error is None:
            if proc.stdout != expected.console:
                problems.append(first_difference("console", expected.console, proc.stdout))
        else:
            tail = proc.stdout[len(expected.console):]
            if not proc.stdout.startswith(expected.console) or not PLACE_TAIL.fullmatch(tail):
                problems.append(first_difference("console", expected.console + b"XXXX:YYYY.\n", proc.stdout))
        if expected.results_name is None:
            if files != {b"a.txt"}:
                problems.append(f"  files: expected only a.txt, found {sorted(files)}")
        else:
            name = expected.results_name
            path = Path(folder, os.fsdecode(name))
            if files != {b"a.txt", name}:
                problems.append(f"  files: expected a.txt and {name!r}, found {sorted(files)}")
            elif path.read_bytes() != expected.results:
                problems.append(first_difference("results", expected.results, path.read_bytes()))
        if Path(folder, "a.txt").read_bytes() != data:
            problems.append("  a.txt was changed")
        problems += stderr_problems(proc.stderr, expected.error is not None)
    if not problems:
        return None, summary(expected)
    return f"MISMATCH in case {label}\n  a.txt: {data!r}\n" + "\n".join(problems), summary(expected)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--cases", type=int, default=400, help="number of random cases")
    parser.add_argument("--seed", type=int, default=20240611)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()
    program = os.path.abspath(args.program)

    failures = []
    for label, data, check in hand_cases():
        if check is not None:
            try:
                check(ref.simulate(data))
            except AssertionError as e:
                failures.append(f"REFERENCE CHECK FAILED in case {label}: {e}\n  a.txt: {data!r}")
    rng = random.Random(args.seed)
    cases = [(label, data) for label, data, _ in hand_cases()]
    cases += [(f"random #{i} (seed {args.seed})", random_case(rng)) for i in range(args.cases)]

    with tempfile.TemporaryDirectory(prefix="tmstack-compare-") as work_root:
        jobs = [(program, label, data, work_root) for label, data in cases]
        with ProcessPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            results = list(pool.map(run_case, jobs, chunksize=4))
    failures += [report for report, _ in results if report is not None]
    outcomes = sum((counts for _, counts in results), Counter())
    for f in failures:
        print(f)
    print(", ".join(f"{k}: {v}" for k, v in sorted(outcomes.items())))
    print(f"{len(cases)} cases compared ({len(cases) - args.cases} hand-picked, {args.cases} random), "
          f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
