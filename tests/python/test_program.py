"""With program=True p-polarised R is the program's: bit for bit against the
independent exact model, byte for byte against the program's results files,
and the program's errors with its messages."""

from __future__ import annotations

import math
import random

import numpy as np
import pytest

import tmstack
import tmstack_reference as ref
from conftest import EXAMPLES


def exact_R(params: tmstack.Params) -> np.ndarray:
    """R at the sweep's angles from the independent model of the program,
    operation by operation in the program's order (stale values included)."""
    p = ref.StackParams()
    n = p.layer_count = len(params.index)
    p.wavelength = params.wavelength
    for j, medium in enumerate(params.index, start=1):
        p.index[j] = (medium.real, medium.imag)
    for j, d in enumerate(params.thickness, start=2):
        p.thickness[j] = d
    terms, r, console = ref.LayerTerms(), ref.ZERO, ref.Console()
    out = []
    for angle in params.angles():
        ref.compute_layer_terms(p, float(angle), terms, console)
        r = ref.compute_reflection(p, terms, r, console)
        out.append(ref.c_abs2(r))
    assert n == len(params.index)
    return np.array(out)


def reflect_params(params: tmstack.Params, **options):
    return tmstack.reflect(index=params.index, thickness=params.thickness,
                           wavelength=params.wavelength, angles=params.angles(), program=True,
                           **options)


def random_stack_file(rng: random.Random, path):
    """A parameter file of 1 to 10 media: dielectrics, metals, thick and thin
    layers, sweeps of a few to a few hundred angles."""
    media = rng.randint(1, 10)
    index = []
    for _ in range(media):
        kind = rng.random()
        if kind < 0.4:
            index.append(complex(rng.uniform(1.0, 3.5), 0.0))
        elif kind < 0.7:
            index.append(complex(rng.uniform(0.05, 2.0), rng.uniform(0.5, 8.0)))
        else:
            index.append(complex(rng.uniform(1.0, 3.0), rng.uniform(0.0, 0.3)))
    start = rng.uniform(-10, 80)
    step = rng.choice((0.1, 0.25, 1.0, 0.013, 7.5))
    tmstack.write_params(
        path, name="r", wavelength=rng.choice((0.4, 0.55, 0.6328, 1.55, 10.0)),
        start=round(start, rng.randint(0, 3)), end=start + step * rng.randint(0, 400), step=step,
        index=index, thickness=[rng.choice((0.0, rng.uniform(0.001, 0.1), rng.uniform(0.1, 2)))
                                for _ in range(max(0, media - 2))])


def check_against_program(params_path, run_program):
    data = params_path.read_bytes()
    params = tmstack.read_params(params_path)
    run = run_program(data, params.results_name)
    assert run.status == 0, run.console
    assert b"YOU CANNOT" not in run.console
    R = reflect_params(params).R
    assert tmstack.format_results(params.angles(), R) == run.results
    assert R.tobytes() == exact_R(params).tobytes()


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.parent.name)
def test_examples(path, run_program):
    check_against_program(path, run_program)


def test_random_stacks(tmp_path, run_program):
    rng = random.Random(2024)
    for case in range(60):
        path = tmp_path / f"a{case}.txt"
        random_stack_file(rng, path)
        check_against_program(path, run_program)


def test_a_row_of_a_wavelength_array_is_the_program_at_that_wavelength(tmp_path, run_program):
    path = tmp_path / "a.txt"
    lambdas = [0.5, 0.6328, 0.8]
    params = tmstack.Params(name="w", wavelength=0.0, start=60, end=80, step=0.05,
                            index=np.array([1.515, 0.18 + 3.0j, 1.333]),
                            thickness=np.array([0.047]))
    res = tmstack.reflect(index=params.index, thickness=params.thickness, wavelength=lambdas,
                          angles=np.arange(400) * 0.05 + 60, program=True)
    for row, wavelength in enumerate(lambdas):
        tmstack.write_params(path, params, wavelength=wavelength)
        written = tmstack.read_params(path)
        run = run_program(path.read_bytes(), written.results_name)
        assert tmstack.format_results(written.angles(), res.R[row]) == run.results
        assert res.R[row].tobytes() == exact_R(written).tobytes()


def sweep_file(index, thickness, wavelength, start, end, step):
    lines = ["e", str(len(index)), repr(wavelength), repr(start), repr(end), repr(step)]
    for j, n in enumerate(index):
        lines += [repr(float(n.real)), repr(float(n.imag))]
        if 0 < j < len(index) - 1:
            lines.append(repr(float(thickness[j - 1])))
    return ("\r\n".join(lines) + "\r\n").encode()


# Fatal errors during the sweep: the same number, place and message as the
# program, at the point where the program stopped.
SWEEP_ERRORS = [
    # wavelength 0 with two media or more: 200 at the first point
    ([1.5, 1.0], [], 0.0, 0, 10, 1, 200, "0002:0002"),
    # a strongly absorbing, thick layer: from some angle on, the layer
    # matrix's sin delta / q overflows
    ([1.0, 1.0 + 0.5j, 1.0], [50.0], 0.5, 0, 90, 1, 205, "0003:0004"),
]


@pytest.mark.parametrize("index, thickness, wavelength, start, end, step, number, place",
                         SWEEP_ERRORS)
def test_sweep_errors_are_the_programs(run_program, index, thickness, wavelength, start, end,
                                       step, number, place):
    index = np.array(index, dtype=complex)
    data = sweep_file(index, thickness, wavelength, start, end, step)
    params = tmstack.parse_params(data)
    run = run_program(data, params.results_name)
    with pytest.raises(tmstack.RunTimeError) as caught:
        reflect_params(params)
    error = caught.value
    assert (error.number, error.place) == (number, place)
    assert run.status == error.number
    assert run.console.splitlines()[-1].decode().endswith(error.console)
    assert str(error).startswith(error.console + " At wavelength ")
    # the program kept the complete lines before the failing point
    assert run.results.count(b"\r\n") == error.point

    # errors="nan": NaN at the failing points, the program's values elsewhere
    res = reflect_params(params, errors="nan")
    good = ~np.isnan(res.R)
    assert not good[error.point]
    assert tmstack.format_results(params.angles()[: error.point], res.R[: error.point]) == \
        run.results


def _zero_divisor_angles():
    """20001 angles, and a layer whose q is exactly 0 at 30 degrees: the
    program's zero divisor there (its M12 keeps the previous point's value),
    placed at the first and last points of blocks and inside one."""
    angles = np.linspace(0.001, 80.001, 20001)  # 30 itself is not among them
    at = [4096, 6143, 6144, 9000]
    angles[at] = 30.0
    # Re N_1 sin theta0, as the core forms it: with the C library's sin, as
    # the core's; numpy's own sin can differ from it in the last bit
    layer = 1.5 * math.sin(30.0 * 3.1415927 / 180)
    return angles, at, [1.5, layer, 0.2 + 3.4j, 1.0], [0.1, 0.05]


@pytest.mark.parametrize("pol", ["p", "s"])
def test_threads_give_the_sweeps_own_results(pol):
    angles, at, index, thickness = _zero_divisor_angles()
    results = {}
    for threads in (1, 4, 7):
        with pytest.warns(tmstack.ZeroDivisorWarning) as caught:
            res = tmstack.reflect(index=index, thickness=thickness, wavelength=0.6,
                                  angles=angles, pol=pol, threads=threads, program=True)
        assert caught[0].message.points == tuple(at)
        results[threads] = [res.r.tobytes(), res.R.tobytes(), res.t.tobytes(), res.T.tobytes()]
    assert results[1] == results[4] == results[7]
    # and the sweep's stale value differs from a fresh one: the test can fail
    fresh = tmstack.reflect(index=index, thickness=thickness, wavelength=0.6, angles=[30.0],
                            pol=pol, threads=1, program=True)
    if pol == "p":
        assert tmstack.reflect(index=index, thickness=thickness, wavelength=0.6,
                               angles=angles[4090:4100], threads=1, program=True).R[6] \
            != fresh.R


def test_threads_keep_the_first_error_and_the_nan_points():
    angles = np.linspace(0, 90, 30001)
    # from about 48 degrees on, the layer matrix overflows (205)
    stack = dict(index=[1.0, 1.0 + 0.5j, 1.0], thickness=[50.0], wavelength=0.5)
    first = {}
    nan = {}
    for threads in (1, 5):
        with pytest.raises(tmstack.RunTimeError) as caught:
            tmstack.reflect(angles=angles, threads=threads, program=True, **stack)
        first[threads] = (caught.value.point, caught.value.number, caught.value.place)
        res = tmstack.reflect(angles=angles, threads=threads, errors="nan", program=True, **stack)
        nan[threads] = (res.R.tobytes(), res.r.tobytes())
    assert first[1] == first[5]
    assert nan[1] == nan[5]
    assert first[1][0] == 10699
