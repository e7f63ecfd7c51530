"""A characteristic-matrix model in plain numpy, written as a user would.

Vectorised over the angles; the usual admittance form (s: eta = N cos theta,
p: eta = N / cos theta) with the electric field's tangential components, in
complex128 with numpy's own sqrt, sin and cos. Independent of tmstack's
arithmetic, so it is a reference up to rounding, and the yardstick of the
Python benchmark.
"""

from __future__ import annotations

import numpy as np


def stack_model(index, thickness, wavelength, angles, pol="p", pi=np.pi):
    """r, t, R, T of the stack at each angle (degrees).

    r, t: amplitude ratios of the electric field; for p in the convention
    r_p = (N2 cos1 - N1 cos2) / (N2 cos1 + N1 cos2) at one interface (so
    r_p = -r_s at normal incidence). The incident medium is taken as lossless.
    """
    index = np.asarray(index, dtype=complex)
    d = np.concatenate([[0.0], np.asarray(thickness, dtype=float), [0.0]])[: len(index)]
    theta0 = np.asarray(angles, dtype=float) * pi / 180
    kx = index[0].real * np.sin(theta0)                        # (A,)
    n_cos = np.sqrt(index[:, None] ** 2 - kx[None, :] ** 2)    # (N, A), Im >= 0
    if pol == "s":
        eta = n_cos
    else:
        eta = index[:, None] ** 2 / n_cos                      # N / cos theta
    delta = 2 * pi * d[:, None] * n_cos / wavelength

    m = np.zeros((len(theta0), 2, 2), dtype=complex)
    m[:, 0, 0] = m[:, 1, 1] = 1
    for j in range(1, len(index) - 1):
        c, s = np.cos(delta[j]), np.sin(delta[j])
        layer = np.empty_like(m)
        layer[:, 0, 0] = c
        layer[:, 0, 1] = -1j * s / eta[j]
        layer[:, 1, 0] = -1j * eta[j] * s
        layer[:, 1, 1] = c
        m = m @ layer
    b = m[:, 0, 0] + m[:, 0, 1] * eta[-1]
    c = m[:, 1, 0] + m[:, 1, 1] * eta[-1]
    r = (eta[0] * b - c) / (eta[0] * b + c)
    t = 2 * eta[0] / (eta[0] * b + c)                         # tangential E
    T = np.real(eta[-1]) / np.real(eta[0]) * np.abs(t) ** 2
    if pol != "s":
        r = -r
        # total over tangential field: 1 / cos theta in each medium
        cos = n_cos / index[:, None]
        t = t * cos[0] / cos[-1]
    return r, t, np.abs(r) ** 2, T
