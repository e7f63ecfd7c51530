#!/usr/bin/env python3
"""Writes varied random parameter files, one folder per case: OUT/case_NNN/a.txt.

Used to show that an optimisation leaves every output byte unchanged: run the
program before and after on the same cases (compare_runs.sh) and compare.
The cases cover 1 ... 10 media, dielectrics, metals, gain (k < 0), zero
indices, thick absorbing layers, sweeps beyond 90 degrees and backwards,
number forms with exponents, and a few fatal errors; some sweeps are long
enough to run on many threads.
"""
import math
import os
import random
import sys


def real(rng, value):
    """Writes value in one of the accepted number forms."""
    form = rng.random()
    if form < 0.6:
        return repr(round(value, rng.randint(0, 6))).replace("e", "E") if abs(value) < 1e15 else "%.6E" % value
    if form < 0.8:
        return "%.17g" % value if "e" not in "%.17g" % value else "%.10E" % value
    return "%.4E" % value


def fix(text):
    # The syntax needs digits before and after a point and no "inf".
    if "." in text and text.endswith("."):
        text += "0"
    if "E" in text and "." in text.split("E")[0] and text.split("E")[0].endswith("."):
        base, exp = text.split("E")
        text = base + "0E" + exp
    if text.endswith(".0") is False and text.startswith("."):
        text = "0" + text
    return text


def index(rng, kind):
    if kind == "dielectric":
        return rng.uniform(1.0, 4.0), 0.0
    if kind == "lossy":
        return rng.uniform(1.0, 3.0), rng.uniform(0.0, 0.5)
    if kind == "metal":
        return rng.uniform(0.05, 1.5), rng.uniform(1.0, 8.0)
    if kind == "gain":
        return rng.uniform(1.0, 3.0), -rng.uniform(0.001, 0.3)
    if kind == "zero":
        return 0.0, 0.0
    if kind == "imaginary":
        return 0.0, rng.uniform(0.5, 4.0)
    return rng.uniform(-2.0, 5.0), rng.uniform(-2.0, 8.0)


def case(rng, number, long_sweep=False):
    kinds = ["dielectric", "lossy", "metal", "gain", "zero", "imaginary", "any"]
    weights = [30, 20, 20, 8, 4, 4, 14]
    media = rng.choice([1, 2, 2, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 10])
    special = rng.random()
    wavelength = rng.choice([0.4, 0.55, 0.633, 0.85, 1.55, rng.uniform(0.2, 3.0)])
    start = rng.choice([0.0, 0.0, 10.0, rng.uniform(-90, 90)])
    span = rng.choice([90.0, 45.0, 180.0, 360.0, rng.uniform(-100, 200)])
    points = rng.choice([1, 2, 7, 91, 100, 500, 1000, 2000, rng.randint(1, 3000)])
    if long_sweep:
        # Long enough for every thread: zero divisors and errors part-way
        # through a threaded sweep.
        points = rng.choice([20000, 50000, 120000, rng.randint(10000, 150000)])
    step = span / points if span != 0 else 0.1
    lines = [("long%03d" if long_sweep else "case%03d") % number, str(media)]
    if special < 0.02:
        wavelength = 0.0  # with 2+ media: division by zero
    if special > 0.98:
        step = 0.0
    lines += [real(rng, wavelength), real(rng, start), real(rng, start + span), real(rng, step)]
    if long_sweep and step != 0:
        lines[-1] = "%.10E" % step  # a short form of a small step would read as 0
    thick = rng.random() < 0.1
    for j in range(1, media + 1):
        kind = rng.choices(kinds, weights)[0]
        if j == 1:
            kind = rng.choice(["dielectric", "dielectric", "lossy", "any"])
        n, k = index(rng, kind)
        lines += [real(rng, n), real(rng, k)]
        if 1 < j < media:
            d = rng.choice([0.0, rng.uniform(0.001, 0.1), rng.uniform(0.05, 0.5), rng.uniform(0.5, 5.0)])
            if thick:
                d = rng.uniform(10.0, 200.0)
            lines.append(real(rng, d))
    end = rng.choice(["\r\n", "\n", "\r"])
    return end.join(fix(line) for line in lines) + end


def extreme_case(rng, number):
    """Magnitudes up to the syntax's limits, to reach overflow in every formula."""
    def big():
        return "%s%.6E" % (rng.choice(["", "-"]), 10 ** rng.uniform(-63, 63))
    media = rng.randint(1, 10)
    points = rng.choice([1, 5, 50, 300])
    lines = ["x%03d" % number, str(media), rng.choice([big(), "0.5", "1.0E-30"]), "0", "90", "%.17g" % (90 / points)]
    for j in range(1, media + 1):
        n = rng.choice([big(), "1.5", "%.4f" % rng.uniform(0, 3)])
        k = rng.choice([big(), "0", "%.4f" % rng.uniform(-1, 5)])
        lines += [n, k]
        if 1 < j < media:
            lines.append(rng.choice([big(), "0.1", "0", "1.0E+20"]))
    return "\n".join(lines) + "\n"


def alternating_case(rng, number):
    """Layers of alternately huge and tiny index, whose matrix products grow
    until they overflow somewhere in the stack's arithmetic."""
    media = rng.randint(4, 10)
    e = rng.randint(5, 63)
    lines = ["alt%03d" % number, str(media), "1.0", "0", "90", rng.choice(["1", "0.5", "30"]), "1.5", "0"]
    for j in range(2, media):
        if j % 2 == 0:
            lines += ["1.0E+%d" % e, rng.choice(["0", "1.0E+%d" % (e - rng.randint(0, 5))]), "1.0E-%d" % e]
        else:
            lines += ["1.0E-%d" % e, rng.choice(["0", "1.0E-%d" % e]), "%.3f" % rng.uniform(0.01, 0.3)]
    lines += [rng.choice(["1.0", "1.0E+%d" % e, "1.0E-%d" % e]), "0"]
    return "\n".join(lines) + "\n"


# Hand-written cases for paths the random ones rarely reach.
FIXED = {
    "fixed_example": "spr\r\n3\r\n0.63\r\n40\r\n50\r\n0.1\r\n1.5\r\n0\r\n0.2\r\n3.4\r\n0.05\r\n1\r\n0\r\n",
    "fixed_no_media": "x\n0\n",
    "fixed_eleven_media": "x\n11\n",
    "fixed_bad_number": "x\n2\n0.5\n0\n90\n1.\n",
    "fixed_missing_values": "short\n3\n0.5\n0\n90\n1\n1.5\n",
    "fixed_backwards": "back\n2\n0.5\n10\n0\n1\n1.5\n0\n1\n0\n",
    "fixed_huge_count": "huge\n2\n0.5\n0\n90\n1E-60\n1.5\n0\n1\n0\n",
    "fixed_overflow_phase": "ovf\n3\n0.001\n0\n90\n1\n1.5\n0\n2\n5\n100\n1\n0\n",
    "fixed_large_numbers": "big\n2\n0.5\n1E+10\n1.00000001E+10\n0.5\n1.5\n0\n1\n0\n",
    # A layer whose xi is exactly 0 at 30 degrees under a medium of index 1:
    # one zero divisor part-way through a long threaded sweep, with stale values.
    "fixed_long_zero_divisor_at_30": "z30\n4\n0.63\n0\n90\n0.0009765625\n1\n0\n"
    + "%.17g\n0\n0.2\n2\n0.1\n0.1\n1.5\n0\n" % math.sin(30 * 3.1415927 / 180),
    # The same layer, thick: the zero divisor, then cosh overflows near 35 degrees.
    "fixed_long_overflow_part_way": "o35\n3\n0.5\n0\n90\n0.0009765625\n1\n0\n"
    + "%.17g\n0\n200\n1.5\n0\n" % math.sin(30 * 3.1415927 / 180),
    # Numbers the reading rules pass over, and files that read as something
    # else: the program must run as before, whatever it says on standard error.
    "fixed_two_values_a_line": "two\r\n3\r\n0.63\r\n40\r\n50\r\n0.1\r\n1.5 0\r\n0.2 3.4\r\n0.05\r\n1 0\r\n",
    "fixed_numbers_after_last_value": "after\n2\n0.63\n40\n50\n0.1\n1.5\n0\n0.2\n3.4\n0.05\n1\n0\n",
    "fixed_thickness_left_out": "left\r\n3\r\n0.63\r\n40\r\n70\r\n1\r\n1.5\r\n0\r\n0.2\r\n3.4\r\n1\r\n0\r\n",
    "fixed_nanometres": "nm\r\n3\r\n0.63\r\n40\r\n50\r\n0.1\r\n1.5\r\n0\r\n0.2\r\n3.4\r\n50\r\n1\r\n0\r\n",
    "fixed_utf16_le": "\ufeffspr\r\n3\r\n0.63\r\n40\r\n50\r\n0.1\r\n1.5\r\n0\r\n0.2\r\n3.4\r\n0.05\r\n1\r\n0\r\n".encode("utf-16-le"),
    "fixed_utf16_be": "\ufeffs\r\n2\r\n1\r\n0\r\n2\r\n1\r\n1\r\n0\r\n1\r\n0\r\n".encode("utf-16-be"),
    "fixed_sweep1e6": "sweep1e6\r\n10\r\n0.55\r\n0\r\n90\r\n0.00009\r\n1.5\r\n0\r\n"
    + "1.38\r\n0\r\n0.1\r\n2.3\r\n0.01\r\n0.07\r\n" * 4 + "1.0\r\n0\r\n",
    "fixed_sweep32767": "sweep32767\r\n10\r\n0.55\r\n0\r\n90\r\n0.0027466658528397473\r\n1.5\r\n0\r\n"
    + "1.38\r\n0\r\n0.1\r\n2.3\r\n0.01\r\n0.07\r\n" * 4 + "1.0\r\n0\r\n",
}


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    rng = random.Random(4)
    for number in range(count):
        folder = os.path.join(out, "case_%03d" % number)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "a.txt"), "w", newline="") as f:
            f.write(case(rng, number))
    rng = random.Random(40)
    for number in range(count // 3):
        folder = os.path.join(out, "extreme_%03d" % number)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "a.txt"), "w", newline="") as f:
            f.write(extreme_case(rng, number))
    for number in range(count // 4):
        folder = os.path.join(out, "alternating_%03d" % number)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "a.txt"), "w", newline="") as f:
            f.write(alternating_case(rng, number))
    rng = random.Random(41)
    for number in range(count // 8):
        folder = os.path.join(out, "long_%03d" % number)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "a.txt"), "w", newline="") as f:
            f.write(case(rng, number, long_sweep=True))
    for name, text in FIXED.items():
        folder = os.path.join(out, name)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "a.txt"), "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode("ascii"))


if __name__ == "__main__":
    main()
