#!/usr/bin/env python3
"""tmstack.reflect's physics evaluation (the default, program=False) side by
side with the ways a user would otherwise compute the same stacks, in one run:

- a numpy model vectorised over wavelengths and angles (the Airy/Rouard
  recursion, complex128, the full pi), written as an expert user would;
- a numba model of the same recursion, compiled before timing, one thread
  (@njit) and all threads (@njit(parallel=True) with prange), fastmath off;
- tmm, if importable (tmm_fast and PyMoosh only noted: no adapter here).

Workloads (shared by every contender):
  W1  SPR curve: glass / 50 nm gold / water at 633 nm, p's R at 400 angles,
      the inner call of a fit;
  W2  10 media, fixed dielectric and absorbing layers, p's R at 32767 angles;
  W3  10 dispersive media, 200 wavelengths x 500 angles, s and p, R and T
      (tmstack asked for both in one call, pol=["s", "p"]);
  W4  least_squares fit of W1's gold thickness, n and k to synthetic data
      (numerical Jacobian): the time to converge.

For each contender: the median wall time of the repetitions, the ratio to
tmstack on all cores, and its agreement with tmstack (max |dR|, |dT|; for
the fit, the largest difference of the fitted parameters). An agreement
worse than the tolerance fails the run (exit status 1): the models are an
independent check of tmstack's physics, not only a yardstick.

Usage: peers.py [--repeat N] [--quick]   (PYTHONPATH must hold the package)
"""

from __future__ import annotations

import argparse
import importlib.util
import math
import os
import sys
import time
from dataclasses import dataclass

import numpy as np
from scipy.optimize import least_squares

import tmstack
from timing import median_seconds

try:
    import numba
except ImportError:  # the benchmark runs without it, and says so
    numba = None

AGREEMENT = 1e-10  # max |dR|, |dT| against tmstack, every contender
FIT_AGREEMENT = 1e-6  # fitted parameters against tmstack's fit


# --- the workloads -----------------------------------------------------------

@dataclass
class Stack:
    """One workload's stack: index (media, wavelengths) complex, thickness
    (media - 2) and wavelengths in micrometres, angles in degrees."""
    name: str
    index: np.ndarray
    thickness: np.ndarray
    wavelength: np.ndarray
    angles: np.ndarray
    pols: tuple
    want_T: bool


GOLD = 0.197 + 3.09j  # at 633 nm
SPR_TRUE = (0.050, GOLD.real, GOLD.imag)  # gold's thickness (um), n, k


def spr_stack(n_angles, d=SPR_TRUE[0], gold=GOLD):
    index = np.array([[1.515], [gold], [1.332]], dtype=complex)
    return Stack(f"W1  SPR, 3 media, {n_angles} angles, p's R (one call of a fit)",
                 index, np.array([d]), np.array([0.633]),
                 np.linspace(40.0, 80.0, n_angles), ("p",), False)


def layers_stack(n_angles):
    # glass, eight layers (dielectrics, weak absorbers, a thin metal), air
    index = np.array([1.515, 1.38, 2.30 + 0.01j, 1.46, 2.05 + 0.002j, 0.14 + 3.5j,
                      1.65, 2.30 + 0.01j, 1.38, 1.0], dtype=complex)[:, None]
    thickness = np.array([0.100, 0.070, 0.125, 0.060, 0.020, 0.090, 0.070, 0.100])
    return Stack(f"W2  10 media, {n_angles} angles, p's R", index, thickness,
                 np.array([0.633]), np.linspace(0.0, 85.0, n_angles), ("p",), False)


def dispersive_stack(n_wavelengths, n_angles):
    lam = np.linspace(0.4, 0.9, n_wavelengths)
    glass = 1.5046 + 0.00420 / lam**2                                 # Cauchy
    silica = 1.4500 + 0.00354 / lam**2
    titania = 2.20 + 0.040 / lam**2 + 1j * 0.002 * (0.4 / lam) ** 2   # weak absorber
    water = 1.3240 + 0.00310 / lam**2
    # Drude metal, e^(-i omega t): eps = eps_inf - (lam/lam_p)^2 / (1 + i lam/lam_g)
    metal = np.sqrt(3.7 - (lam / 0.138) ** 2 / (1 + 1j * lam / 69.0))
    index = np.array([glass, titania, silica, titania, silica, metal, silica,
                      titania, silica, water], dtype=complex)
    thickness = np.array([0.060, 0.095, 0.060, 0.095, 0.030, 0.120, 0.050, 0.080])
    return Stack(f"W3  10 dispersive media, {n_wavelengths} wavelengths x {n_angles} "
                 "angles, s and p, R and T", index, thickness, lam,
                 np.linspace(0.0, 80.0, n_angles), ("s", "p"), True)


# --- the contenders: one model function each --------------------------------
# A model takes (stack, pol) and returns (R, T), each (wavelengths, angles);
# T is None when the stack does not want it.

def tmstack_model(threads):
    def model(stack, pol):
        res = tmstack.reflect(index=stack.index, thickness=stack.thickness,
                              wavelength=stack.wavelength, angles=stack.angles,
                              pol=pol, threads=threads)
        return res.R, (res.T if stack.want_T else None)

    def each(stack):
        # several polarisations in one call, as a user asks for them: one
        # evaluation of the layers for s and p
        if len(stack.pols) == 1:
            return [model(stack, stack.pols[0])]
        res = tmstack.reflect(index=stack.index, thickness=stack.thickness,
                              wavelength=stack.wavelength, angles=stack.angles,
                              pol=list(stack.pols), threads=threads)
        return [(res.R[j], res.T[j] if stack.want_T else None) for j in range(len(stack.pols))]

    model.each = each
    return model


def numpy_model(stack, pol):
    """The Airy/Rouard recursion from the exit medium back, vectorised.

    In a medium, q = sqrt(N^2 - kx^2) (principal root: Im q >= 0, the wave
    decays with e^(-i omega t)) and the admittance u = q (s) or q / N^2 (p),
    so that both polarisations share r = (u1 - u2) / (u1 + u2), which for p
    is tmstack's r_p (-r_s at normal incidence). The recursion carries t for
    the field whose ratio is 1 + r at an interface (E for s, H for p), and
    T = Re u_out / Re u_in |t|^2 for both.
    """
    index = stack.index[:, :, None]                             # (M, W, 1)
    theta = stack.angles * (np.pi / 180)
    n0 = index[0].real
    kx = n0 * np.sin(theta)                                     # (W, A)
    q = np.sqrt(index**2 - kx**2)                               # (M, W, A)
    q[0] = n0 * np.cos(theta)
    u = q if pol == "s" else q / index**2
    k0d = (2 * np.pi / stack.wavelength)[:, None] * stack.thickness[:, None, None]

    gamma = (u[-2] - u[-1]) / (u[-2] + u[-1])
    tau = 1 + gamma
    for j in range(len(index) - 3, -1, -1):
        r = (u[j] - u[j + 1]) / (u[j] + u[j + 1])
        if stack.want_T:
            h = np.exp(1j * k0d[j] * q[j + 1])
            e = h * h
        else:
            e = np.exp(2j * k0d[j] * q[j + 1])
        denominator = 1 + r * gamma * e
        gamma = (r + gamma * e) / denominator
        if stack.want_T:
            tau = (1 + r) * tau * h / denominator
    R = np.abs(gamma) ** 2
    T = u[-1].real / u[0].real * np.abs(tau) ** 2 if stack.want_T else None
    return R, T


if numba is not None:
    @numba.njit(fastmath=False, inline="always")
    def _point(index, thickness, k0, kx, q0, p_light, want_T):
        """One point's R and T: numpy_model's recursion, one point at a time."""
        m = index.shape[0]
        q_next = np.sqrt(index[m - 1] ** 2 - kx * kx)
        u_next = q_next / index[m - 1] ** 2 if p_light else q_next
        u_out = u_next
        gamma = 0j
        tau = 1 + 0j
        for j in range(m - 2, -1, -1):
            if j == 0:
                q = q0 + 0j
            else:
                q = np.sqrt(index[j] ** 2 - kx * kx)
            u = q / index[j] ** 2 if p_light else q
            r = (u - u_next) / (u + u_next)
            if j == m - 2:
                gamma = r
                tau = 1 + r
            else:
                delta = k0 * thickness[j] * q_next
                if want_T:
                    h = np.exp(1j * delta)
                    e = h * h
                else:
                    h = 0j
                    e = np.exp(2j * delta)
                denominator = 1 + r * gamma * e
                gamma = (r + gamma * e) / denominator
                if want_T:
                    tau = (1 + r) * tau * h / denominator
            q_next, u_next = q, u
        R = gamma.real**2 + gamma.imag**2
        T = u_out.real / u_next.real * (tau.real**2 + tau.imag**2) if want_T else 0.0
        return R, T

    @numba.njit(fastmath=False)
    def _sweep_serial(index, thickness, wavelength, theta, p_light, want_T, R, T):
        for w in range(wavelength.shape[0]):
            k0 = 2 * np.pi / wavelength[w]
            n0 = index[0, w].real
            for a in range(theta.shape[0]):
                R[w, a], T[w, a] = _point(index[:, w], thickness, k0, n0 * np.sin(theta[a]),
                                          n0 * np.cos(theta[a]), p_light, want_T)

    @numba.njit(fastmath=False, parallel=True)
    def _sweep_parallel(index, thickness, wavelength, theta, p_light, want_T, R, T):
        n_angles = theta.shape[0]
        for i in numba.prange(wavelength.shape[0] * n_angles):
            w, a = i // n_angles, i % n_angles
            n0 = index[0, w].real
            R[w, a], T[w, a] = _point(index[:, w], thickness, 2 * np.pi / wavelength[w],
                                      n0 * np.sin(theta[a]), n0 * np.cos(theta[a]),
                                      p_light, want_T)


def numba_model(sweep):
    def model(stack, pol):
        shape = (len(stack.wavelength), len(stack.angles))
        R, T = np.empty(shape), np.empty(shape)
        sweep(np.ascontiguousarray(stack.index), stack.thickness, stack.wavelength,
              stack.angles * (np.pi / 180), pol == "p", stack.want_T, R, T)
        return R, (T if stack.want_T else None)
    return model


def tmm_model(stack, pol):
    """The tmm package's coh_tmm, one point a call (its interface)."""
    import tmm
    d = [math.inf, *stack.thickness, math.inf]
    R = np.empty((len(stack.wavelength), len(stack.angles)))
    T = np.empty_like(R)
    for w, lam in enumerate(stack.wavelength):
        n_list = list(stack.index[:, w])
        for a, angle in enumerate(stack.angles):
            out = tmm.coh_tmm(pol, n_list, d, math.radians(angle), lam)
            R[w, a], T[w, a] = out["R"], out["T"]
    return R, (T if stack.want_T else None)


def contenders():
    """(name, model) of every contender that can run here; notes the rest."""
    cpus = len(os.sched_getaffinity(0))
    found = [(f"tmstack, all cores ({cpus})", tmstack_model(None)),
             ("tmstack, threads=1", tmstack_model(1)),
             ("numpy model", numpy_model)]
    if numba is None:
        say("note: numba is not importable (Debian package python3-numba): "
            "its contenders are skipped")
    else:
        found += [("numba @njit, one thread", numba_model(_sweep_serial)),
                  (f"numba prange ({numba.get_num_threads()} threads)",
                   numba_model(_sweep_parallel))]
    for package in ("tmm", "tmm_fast", "PyMoosh"):
        if importlib.util.find_spec(package) is None:
            say(f"note: {package} is not importable (not a Debian package): skipped")
        elif package == "tmm":
            found.append(("tmm (one point a call)", tmm_model))
        else:
            say(f"note: {package} is importable, but this benchmark has no adapter for it")
    return found


# --- measuring ---------------------------------------------------------------

def evaluate(model, stack):
    if hasattr(model, "each"):
        return model.each(stack)
    return [model(stack, pol) for pol in stack.pols]


def difference(results, reference):
    """max |dR| and max |dT| (None: T not wanted) over every polarisation."""
    dR = max(float(np.max(np.abs(R - R_ref))) for (R, _), (R_ref, _) in zip(results, reference))
    if results[0][1] is None:
        return dR, None
    dT = max(float(np.max(np.abs(T - T_ref))) for (_, T), (_, T_ref) in zip(results, reference))
    return dR, dT


def fit(model, angles, data, x0):
    """W4: least_squares of (d, n, k) with the model as residual function."""
    def residuals(x):
        R, _ = model(spr_stack(len(angles), x[0], complex(x[1], x[2])), "p")
        return R[0] - data
    return least_squares(residuals, x0, jac="2-point", x_scale=(0.01, 0.1, 1.0))


def fmt_time(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:8.3g} {unit}"
    return f"{seconds * 1e9:8.3g} ns"


def fmt_diff(value):
    return "       -" if value is None else f"{value:8.1e}"


def say(line=""):
    print(line, flush=True)


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=7, help="repetitions (median)")
    parser.add_argument("--quick", action="store_true", help="tiny sizes, a smoke run")
    args = parser.parse_args(argv)
    load = os.getloadavg()
    say(f"load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}, "
        f"{os.cpu_count()} processors ({len(os.sched_getaffinity(0))} usable); "
        f"tmstack {tmstack.__version__}, numpy {np.__version__}, "
        f"numba {numba.__version__ if numba else 'absent'}; median of {args.repeat}")
    found = contenders()

    if args.quick:
        stacks = [spr_stack(40), layers_stack(300), dispersive_stack(6, 20)]
    else:
        stacks = [spr_stack(400), layers_stack(32767), dispersive_stack(200, 500)]
    header = f"  {'contender':30} {'median':>11} {'/ tmstack':>9} {'max|dR|':>8} {'max|dT|':>8}"
    failures = []

    for stack in stacks:
        say()
        say(stack.name)
        say(header)
        reference = evaluate(found[0][1], stack)
        base = None
        for name, model in found:
            start = time.perf_counter()
            results = evaluate(model, stack)  # compiles numba's sweep on first use
            first = time.perf_counter() - start
            dR, dT = difference(results, reference)
            seconds = median_seconds(lambda: evaluate(model, stack), args.repeat,
                                     min_seconds=0.02)
            base = base or seconds
            note = f"  (first call, compiling: {fmt_time(first).strip()})" \
                if name.startswith("numba") and stack is stacks[0] else ""
            say(f"  {name:30} {fmt_time(seconds)} {seconds / base:8.2f}x "
                f"{fmt_diff(dR)} {fmt_diff(dT)}{note}")
            if dR > AGREEMENT or (dT is not None and dT > AGREEMENT):
                failures.append(f"{stack.name.split()[0]} {name}: max|dR| {dR:.2e}, "
                                f"max|dT| {fmt_diff(dT).strip()}")

    # W4: synthetic data from tmstack at the true values, with fixed noise
    angles = spr_stack(40 if args.quick else 400).angles
    truth = spr_stack(len(angles))
    data = tmstack_model(None)(truth, "p")[0][0]
    data = data + np.random.default_rng(633).normal(0.0, 1e-3, data.shape)
    x0 = np.array([0.045, 0.25, 2.9])
    say()
    say(f"W4  least_squares of gold's d, n, k on W1's {len(angles)} angles "
        "(2-point Jacobian), time to converge")
    say(f"  {'contender':30} {'median':>11} {'/ tmstack':>9} {'max|dx|':>8} {'nfev':>8}")
    reference = base = None
    for name, model in found:
        if model is tmm_model and not args.quick:
            say(f"  {name:30} skipped: one point a call, too slow for a fit here")
            continue
        result = fit(model, angles, data, x0)
        reference = reference if reference is not None else result.x
        dx = float(np.max(np.abs(result.x - reference)))
        seconds = median_seconds(lambda: fit(model, angles, data, x0), args.repeat,
                                 min_seconds=0.02)
        base = base or seconds
        say(f"  {name:30} {fmt_time(seconds)} {seconds / base:8.2f}x {dx:8.1e} "
            f"{result.nfev:8d}")
        if not result.success or dx > FIT_AGREEMENT:
            failures.append(f"W4 {name}: fitted {result.x}, tmstack's {reference}, "
                            f"{result.message}")
    say(f"  fitted d, n, k (tmstack): {reference[0]:.6f} um, {reference[1]:.6f}, "
        f"{reference[2]:.6f}; true {SPR_TRUE[0]}, {SPR_TRUE[1]}, {SPR_TRUE[2]}")

    load = os.getloadavg()
    say()
    say(f"load average at the end {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}")
    for failure in failures:
        say(f"DISAGREES beyond tolerance: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
