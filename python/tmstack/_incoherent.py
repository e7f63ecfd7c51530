"""Stacks with thick, incoherent layers: intensities add where phases average out.

The media between two thick ones (the incident medium, the incoherent
layers, the exit medium) form a coherent group, evaluated by the core
forward and, with its media reversed, backward, as seen from the thick
medium on each side. In the thick layer between groups g and g + 1 a
forward intensity is multiplied by P = |e^(i beta)|^2 = exp(-2 Im beta),
beta = 2 pi d xi / lambda, xi the decaying root of N^2 - (n_1 sin theta)^2.
From the exit side (the intensity-matrix method written as a recursion,
whose every term is at most 1, so a thick absorber gives P -> 0 and no
overflow):

    R'_g = R_g + T_g P^2 R'_(g+1) T~_g / (1 - P^2 R'_(g+1) R~_g)
    T'_g = T_g P T'_(g+1) / (1 - P^2 R'_(g+1) R~_g)

with R_g, T_g the group's forward and R~_g, T~_g its backward powers, each
relative to the flux of the one wave that meets it (T~ is what goes back
into the thick medium in front). R = R'_0, T = T'_0.

Absorbed fractions: with f_g the intensity that meets group g from the front
and b_g from behind (f_0 = 1, b_last = 0),

    u = f_g T_g / (1 - P^2 R'_(g+1) R~_g)   enters the layer at its front,
    f_(g+1) = P u,  v = R'_(g+1) f_(g+1)    meets it at its back, b_g = P v,

each group's media absorb f_g times their forward and b_g times their
backward fractions, and the layer absorbs what enters it and is not passed
on, (1 - P)(u + v), plus, on each side, the arriving intensity times
c = 1 - R - T - sum(absorbed) of the group met: in an absorbing medium a
wave and its own reflection interfere at the interface whatever the layer's
thickness (the average over phases keeps that term), so the group takes in
c less than 1 - R and the layer keeps it. The fractions then add up to
1 - R - T exactly, as the telescoping fluxes do.
"""

from __future__ import annotations

import numpy as np

from . import _core


def check_incoherent(incoherent, media):
    """The sorted media numbers of the incoherent layers (ValueError unless
    each is an interior medium, 1 ... media - 2)."""
    try:
        numbers = list(incoherent)
    except TypeError:
        raise ValueError("incoherent: a list of media numbers (0-based positions in index), "
                         f"got {incoherent!r}") from None
    if not all(isinstance(j, (int, np.integer)) and not isinstance(j, (bool, np.bool_))
               for j in numbers):
        raise ValueError(f"incoherent: whole media numbers, got {incoherent!r}")
    numbers = [int(j) for j in numbers]
    for j in numbers:
        if not 1 <= j <= media - 2:
            raise ValueError(f"incoherent: {j} is not an interior medium of {media} (1 to "
                             f"{media - 2}); the incident and exit media are semi-infinite")
    if len(set(numbers)) != len(numbers):
        raise ValueError(f"incoherent: each medium once, got {incoherent!r}")
    return sorted(numbers)


def _group(table, thicknesses, first, last, reverse):
    """A group's media (first ... last) as the core's arrays."""
    index = table[:, first:last + 1]
    layers = thicknesses[first:last + 1].copy()
    layers[0] = layers[-1] = 0  # the thick media on each side are its semi-infinite ends
    if reverse:
        index, layers = index[:, ::-1], layers[::-1]
    return np.ascontiguousarray(index), np.ascontiguousarray(layers)


def _passing(table, thicknesses, lambdas, angles, j):
    """P = exp(-2 Im beta) of medium j, (rows, columns)."""
    # N^2 - (n_1 sin theta)^2 as (N^2 - n_1^2) + (n_1 cos theta)^2, as the core
    # forms it: its digits are kept near grazing incidence
    n_1 = table[:, :1].real
    normal = n_1 * np.cos(np.radians(angles))
    xi = np.sqrt((table[:, j:j + 1] ** 2 - n_1 ** 2) + normal ** 2)  # +-: only |Im xi| is used
    with np.errstate(under="ignore"):
        return np.exp((-4 * np.pi * thicknesses[j]) / lambdas[:, None] * np.abs(xi.imag))


def powers(table, thicknesses, lambdas, angles, pol_is_s, incoherent, threads, absorbed):
    """R, T (rows, columns) and the absorbed fractions (rows, columns, media)
    or None, of the stack with the media `incoherent` (from check_incoherent)
    thick and incoherent; the arguments as the core takes them."""
    media = table.shape[1]
    thick = [0] + list(incoherent) + [media - 1]
    groups = len(thick) - 1
    incident_n = np.ascontiguousarray(table[:, 0].real)

    def core(first, last, reverse):
        index, layers = _group(table, thicknesses, first, last, reverse)
        # the first group from the stack's incident medium: as the coherent call
        behind = None if first == 0 and not reverse else incident_n
        _, _, R, T, A = _core.physics(index, layers, lambdas, angles, pol_is_s, threads,
                                      absorbed, behind)
        return R, T, A

    forward = [core(thick[g], thick[g + 1], False) for g in range(groups)]
    backward = [core(thick[g], thick[g + 1], True) for g in range(groups - 1)]
    passing = [_passing(table, thicknesses, lambdas, angles, j) for j in incoherent]

    # From the exit side: everything behind each layer, R'_(g+1) and T'_(g+1).
    total_R, total_T = forward[-1][0], forward[-1][1]
    behind = [None] * groups
    behind[-1] = (total_R, total_T)
    terms = [None] * (groups - 1)
    for g in range(groups - 2, -1, -1):
        R_f, T_f, _ = forward[g]
        R_b, T_b, _ = backward[g]
        P = passing[g]
        R_next, T_next = total_R, total_T
        # Where nothing passes into the layer (T_f = 0: grazing, or a lossless
        # layer the wave cannot enter) or through it, the values behind are
        # irrelevant and may be NaN (a flux of zero to refer them to).
        passes = (T_f > 0) & (P > 0)
        if not passes.all():
            P = np.where(passes, P, 0.0)
            R_b, T_b = np.where(passes, R_b, 0.0), np.where(passes, T_b, 0.0)
            R_next, T_next = np.where(passes, R_next, 0.0), np.where(passes, T_next, 0.0)
        else:
            passes = None
        round_trip = P * P * R_next
        denominator = 1 - round_trip * R_b
        total_R = R_f + T_f * round_trip * T_b / denominator
        total_T = T_f * P * T_next / denominator
        behind[g] = (total_R, total_T)
        terms[g] = (P, R_next, T_f / denominator, passes)

    if not absorbed:
        return total_R, total_T, None

    fractions = np.zeros(total_R.shape + (media,))
    arriving = np.ones_like(total_R)  # f_g
    for g in range(groups):
        first, last = thick[g], thick[g + 1]
        A_f = forward[g][2]
        fractions[..., first + 1:last] += arriving[..., None] * A_f[..., 1:-1]
        if g == groups - 1:
            break
        P, R_next, entering, passes = terms[g]
        u = arriving * entering
        f_next = P * u
        v = R_next * f_next
        b = P * v
        R_b, T_b, A_b = backward[g]
        if passes is not None:
            R_b, T_b = np.where(passes, R_b, 0.0), np.where(passes, T_b, 0.0)
            A_b = np.where(passes[..., None], A_b, 0.0)
        A_b = A_b[..., ::-1]  # in the stack's order
        fractions[..., first + 1:last] += b[..., None] * A_b[..., 1:-1]
        kept_back = 1 - R_b - T_b - A_b.sum(axis=-1)
        R_n, T_n, A_n = forward[g + 1]
        kept_front = 1 - R_n - T_n - A_n.sum(axis=-1)
        if passes is not None:
            kept_front = np.where(passes, kept_front, 0.0)
        fractions[..., last] = (1 - P) * (u + v) + b * kept_back + f_next * kept_front
        if passes is not None:
            # the next group is met by no light here; its fractions may be NaN
            forward[g + 1] = (R_n, T_n, np.where(passes[..., None], A_n, 0.0))
        arriving = f_next
    return total_R, total_T, fractions
