"""The field in a stack, point by point in cmath, written from the textbook.

In medium j the field U (E_y for s, H_y for p) is a_j e^(i k0 xi_j (z - z_j))
+ b_j e^(-i k0 xi_j (z - z_j)), xi_j = sqrt(N_j^2 - (n_1 sin theta)^2) with
Im xi >= 0, z_j the medium's front (0 for the incident medium too). U and
gamma dU/dz are continuous, gamma = 1 for s and 1/N^2 for p. The exit medium
holds the transmitted wave alone (b = 0): the amplitudes are carried from
the exit medium back to the incident one and scaled so that the incident
wave's E has amplitude 1. Not stable for thick absorbers (the backward
factors grow); the stacks of the tests are thin.
"""

from __future__ import annotations

import cmath
import math


def normal_root(value):
    """sqrt with Im >= 0 (the decaying or outgoing wave)."""
    root = cmath.sqrt(value)
    return -root if root.imag < 0 or (root.imag == 0 and root.real < 0) else root


def field_model(index, thickness, wavelength, angle, pol, z):
    """[(E_x, E_y, E_z), absorption] at each depth of z."""
    index = [complex(n) for n in index]
    fronts = [0.0, 0.0]
    for d in thickness:
        fronts.append(fronts[-1] + d)
    fronts = fronts[: len(index)]
    k0 = 2 * math.pi / wavelength
    n1 = index[0].real
    theta = math.radians(angle)
    beta = n1 * math.sin(theta)
    xi = [normal_root(n * n - beta * beta) for n in index]
    gamma = [x if pol == "s" else x / (n * n) for x, n in zip(xi, index)]

    # a_j, b_j from the exit medium's transmitted wave of amplitude 1
    a, b = [0j] * len(index), [0j] * len(index)
    a[-1] = 1
    for j in range(len(index) - 2, -1, -1):
        u, g = a[j + 1] + b[j + 1], gamma[j + 1] * (a[j + 1] - b[j + 1])
        d = fronts[j + 1] - fronts[j]
        phase = cmath.exp(1j * k0 * xi[j] * d)
        a[j] = (u + g / gamma[j]) / 2 / phase
        b[j] = (u - g / gamma[j]) / 2 * phase
    # the incident wave: E_y = 1 for s; H_y = n_1 for |E| = 1 for p
    scale = (1 if pol == "s" else n1) / a[0]
    a = [x * scale for x in a]
    b = [x * scale for x in b]

    points = []
    for depth in z:
        j = max(i for i in range(len(index)) if i == 0 or fronts[i] <= depth)
        forward = a[j] * cmath.exp(1j * k0 * xi[j] * (depth - fronts[j]))
        backward = b[j] * cmath.exp(-1j * k0 * xi[j] * (depth - fronts[j]))
        n2 = index[j] * index[j]
        if pol == "s":
            E = (0j, forward + backward, 0j)
        else:
            # Maxwell with exp(-i omega t): E_x = dH_y/dz / (i k0 N^2),
            # E_z = -beta H_y / N^2
            E = (xi[j] / n2 * (forward - backward), 0j, -beta / n2 * (forward + backward))
        e2 = sum(abs(c) ** 2 for c in E)
        absorption = k0 * n2.imag * e2 / (n1 * math.cos(theta))
        points.append((E, absorption))
    return points
