"""The stack's optics from the textbooks, one point at a time, in plain Python.

Two forms of the same physics, written independently of tmstack (scalar
loops over cmath and math, math.pi; no numpy):

- characteristic_matrix: Born & Wolf's characteristic matrix (Principles of
  Optics, section 1.6), the product of one 2x2 matrix a layer. Exact in
  principle, but its entries grow as exp(|Im beta|): for thick absorbers it
  overflows or loses the reflected wave, so it is for thin stacks only.
- airy: the Airy (Rouard) recursion over the interfaces from the exit side,
  where a thick absorber only makes exp(2i beta) underflow to 0: stable for
  any thickness.

Conventions (those of tmstack): N = n + ik with k >= 0 absorbing, time
factor exp(-i omega t); the incident medium first and lossless (only its n
enters); interior thicknesses in the wavelength's unit; angle in degrees.
r and t are amplitude ratios of the electric field (for p of the whole field,
which lies in the plane of incidence), with r_p = (N2 cos1 - N1 cos2) /
(N2 cos1 + N1 cos2) at one interface, so r_p = -r_s at normal incidence.
R = |r|^2 and T is the normal Poynting flux transmitted over the incident:
  s: T = Re(N_out cos_out) / (n_in cos_in) |t|^2
  p: T = Re(conj(N_out) cos_out) / (n_in cos_in) |t|^2
(for p the field E has tangential part E cos and H = N E, so S_z is
proportional to Re(E cos conj(N E)) = |E|^2 Re(conj(N) cos)).
"""

from __future__ import annotations

import cmath
import math


def normal_components(index, angle, pi=math.pi):
    """xi_j = N_j cos theta_j = sqrt(N_j^2 - (n_1 sin theta)^2) for every
    medium after the incident one, on the decaying branch: Im xi >= 0, and
    Re xi >= 0 where Im = 0; n_1 cos theta itself for the incident medium,
    whose root would lose digits to the cancellation near grazing incidence."""
    media = [complex(index[0].real, 0.0)] + [complex(n) for n in index[1:]]
    theta = angle * pi / 180
    tangential = media[0].real * math.sin(theta)
    xis = [complex(media[0].real * math.cos(theta))]  # n_1 cos theta, exact to rounding
    for n in media[1:]:
        xi = cmath.sqrt(n * n - tangential * tangential)
        if xi.imag < 0 or (xi.imag == 0 and xi.real < 0):
            xi = -xi
        xis.append(xi)
    return media, xis


def _powers(media, xis, r, t, pol):
    """R and T from the electric field's r and t (module docstring)."""
    incident = xis[0].real  # n_in cos_in, real for a lossless incident medium
    if pol == "s":
        flux = xis[-1].real
    else:
        n_out = media[-1]
        flux = (n_out.conjugate() * (xis[-1] / n_out)).real
    return abs(r) ** 2, flux / incident * abs(t) ** 2


def characteristic_matrix(index, thickness, wavelength, angle, pol):
    """r, t, R, T by Born & Wolf's characteristic matrix.

    Layer j: M_j = [[cos b, -i sin b / p], [-i p sin b, cos b]],
    b = (2 pi / lambda) N_j d_j cos theta_j, p = N_j cos theta_j for s (the
    field U is E_y) and q = cos theta_j / N_j for p (U is H_y). With
    M = M_2 ... M_(m-1) and the exit medium's p_m:
      r = ((m11 + m12 p_m) p_1 - (m21 + m22 p_m)) / ((m11 + m12 p_m) p_1 + (m21 + m22 p_m))
      t = 2 p_1 / ((m11 + m12 p_m) p_1 + (m21 + m22 p_m))
    For p these are ratios of H; r_H is already r_p in our convention (at one
    interface (q1 - q2) / (q1 + q2) = (N2 cos1 - N1 cos2) / (N2 cos1 + N1 cos2)),
    and the electric field's t_p = t_H N_1 / N_m since |E| = |H| / N.
    """
    media, xis = normal_components(index, angle)
    if pol == "s":
        admittance = xis
    else:
        admittance = [xi / (n * n) for n, xi in zip(media, xis)]  # cos / N
    k0 = 2 * math.pi / wavelength
    m11, m12, m21, m22 = 1 + 0j, 0j, 0j, 1 + 0j
    for j in range(1, len(media) - 1):
        b = k0 * thickness[j - 1] * xis[j]
        c, s, p = cmath.cos(b), cmath.sin(b), admittance[j]
        l11, l12, l21, l22 = c, -1j * s / p, -1j * p * s, c
        m11, m12, m21, m22 = (m11 * l11 + m12 * l21, m11 * l12 + m12 * l22,
                              m21 * l11 + m22 * l21, m21 * l12 + m22 * l22)
    p1, pm = admittance[0], admittance[-1]
    b_, c_ = m11 + m12 * pm, m21 + m22 * pm
    r = (b_ * p1 - c_) / (b_ * p1 + c_)
    t = 2 * p1 / (b_ * p1 + c_)
    if pol != "s":
        t = t * media[0] / media[-1]
    return (r, t) + _powers(media, xis, r, t, pol)


def _interface(media, xis, j, pol):
    """Fresnel's rho and tau (electric field) from medium j into j + 1,
    written with xi = N cos and multiplied through by N_j N_(j+1) for p:
      s: rho = (xi_j - xi_k) / (xi_j + xi_k),   tau = 2 xi_j / (xi_j + xi_k)
      p: rho = (N_k^2 xi_j - N_j^2 xi_k) / (N_k^2 xi_j + N_j^2 xi_k),
         tau = 2 N_j N_k xi_j / (N_k^2 xi_j + N_j^2 xi_k)."""
    a, b = xis[j], xis[j + 1]
    if pol == "s":
        return (a - b) / (a + b), 2 * a / (a + b)
    na, nb = media[j], media[j + 1]
    den = nb * nb * a + na * na * b
    return (nb * nb * a - na * na * b) / den, 2 * na * nb * a / den


def airy(index, thickness, wavelength, angle, pol, pi=math.pi):
    """r, t, R, T by the Airy recursion from the exit side:
      r_j = (rho_j + r_(j+1) e^(2i b)) / (1 + rho_j r_(j+1) e^(2i b))
      t_j = tau_j t_(j+1) e^(i b) / (1 + rho_j r_(j+1) e^(2i b))
    with b the phase thickness of medium j + 1 and r, t = rho, tau at the
    last interface. A thick absorber makes e^(i b) underflow to 0: r becomes
    the interfaces' in front of it and t becomes 0, with no overflow.
    pi: the value of pi in the angle and the phases, another only to model
    the program's own."""
    media, xis = normal_components(index, angle, pi)
    last = len(media) - 2
    r, t = _interface(media, xis, last, pol) if last >= 0 else (0j, 1 + 0j)
    k0 = 2 * pi / wavelength
    for j in range(last - 1, -1, -1):
        b = k0 * thickness[j] * xis[j + 1]
        half = cmath.exp(1j * b)
        phase = half * half
        rho, tau = _interface(media, xis, j, pol)
        den = 1 + rho * r * phase
        r, t = (rho + r * phase) / den, tau * t * half / den
    return (r, t) + _powers(media, xis, r, t, pol)


def fresnel(n1, n2, angle, pol):
    """r, t, R, T of one interface by the classical formulas in the angles,
    cos theta_2 = sqrt(1 - (n1 sin theta_1 / N2)^2) on the decaying branch:
      r_s = (n1 cos1 - N2 cos2) / (n1 cos1 + N2 cos2),  t_s = 2 n1 cos1 / (same)
      r_p = (N2 cos1 - n1 cos2) / (N2 cos1 + n1 cos2),  t_p = 2 n1 cos1 / (same)."""
    n1 = float(complex(n1).real)
    n2 = complex(n2)
    theta = angle * math.pi / 180
    cos1 = math.cos(theta)
    sin2 = n1 * math.sin(theta) / n2
    cos2 = cmath.sqrt(1 - sin2 * sin2)
    if (n2 * cos2).imag < 0 or ((n2 * cos2).imag == 0 and (n2 * cos2).real < 0):
        cos2 = -cos2
    if pol == "s":
        den = n1 * cos1 + n2 * cos2
        r, t = (n1 * cos1 - n2 * cos2) / den, 2 * n1 * cos1 / den
        T = (n2 * cos2).real / (n1 * cos1) * abs(t) ** 2
    else:
        den = n2 * cos1 + n1 * cos2
        r, t = (n2 * cos1 - n1 * cos2) / den, 2 * n1 * cos1 / den
        T = (n2.conjugate() * cos2).real / (n1 * cos1) * abs(t) ** 2
    return r, t, abs(r) ** 2, T
