"""Exact numbers for the exact verifier: vectors over the ring Z[x]/(x^M - 1) of
integer combinations of the M-th roots of unity (as integer arrays, no rounding),
their image in the cyclotomic field Q(zeta_M) (SymPy), and rational enclosures of a
field element's value, so that comparing a file's double-precision coefficients with
exact ones is decided by rational arithmetic alone."""

from __future__ import annotations

import math
from fractions import Fraction
from functools import lru_cache
from typing import Any

import numpy as np
from numpy.typing import NDArray

# Enclosures are this many bits wide: far below any tolerance they are compared with.
_BITS = 100
_EPSILON = Fraction(1, 2**_BITS)


def sympy_module() -> Any:
    try:
        import sympy  # type: ignore[import-untyped]
    except ImportError:
        raise ImportError('verifying a decomposition exactly needs SymPy, the optional group "verify": '
                          'pip install ".[verify]" in a source checkout.') from None
    return sympy


@lru_cache(maxsize=None)
def cyclotomic_field(order: int) -> tuple[Any, tuple[Any, ...]]:
    """Q(zeta_order) and the powers zeta^0 .. zeta^(order - 1) in it."""
    field = sympy_module().QQ.cyclotomic_field(order)
    zeta = field.from_sympy(field.ext.as_expr())
    powers = [field.one]
    for _ in range(order - 1):
        powers.append(powers[-1] * zeta)
    return field, tuple(powers)


def to_field(combination: NDArray[np.int64], order: int) -> Any:
    """The field element sum_e combination[e] zeta^e."""
    field, powers = cyclotomic_field(order)
    value = field.zero
    for exponent in np.flatnonzero(combination):
        value += field.convert(int(combination[exponent])) * powers[exponent]
    return value


def _rational(value: Any) -> Fraction:
    return Fraction(int(value.numerator), int(value.denominator))


def field_coordinates(value: Any) -> list[Fraction]:
    """The rational coordinates of a field element in the basis 1, zeta, zeta^2, ..."""
    return [_rational(q) for q in reversed(value.to_list())]


def rational_value(value: Any) -> Fraction | None:
    """The element as a rational number, or None when it is not one."""
    coordinates = field_coordinates(value)
    if any(coordinates[1:]):
        return None
    return coordinates[0] if coordinates else Fraction(0)


# ---- enclosures: a complex rational centre and a rational radius ----

Ball = tuple[Fraction, Fraction, Fraction]


@lru_cache(maxsize=1)
def _pi() -> tuple[Fraction, Fraction]:
    """pi = 16 atan(1/5) - 4 atan(1/239), each arctangent bracketed by consecutive
    partial sums of its alternating series: (centre, radius)."""
    def arctangent(inverse: int) -> tuple[Fraction, Fraction]:
        total, k = Fraction(0), 0
        while True:
            term = Fraction(1, (2 * k + 1) * inverse ** (2 * k + 1))
            if term < _EPSILON ** 2:
                return total, term
            total += term if k % 2 == 0 else -term
            k += 1

    (a, ra), (b, rb) = arctangent(5), arctangent(239)
    return 16 * a - 4 * b, 16 * ra + 4 * rb


def _dyadic(value: Fraction) -> Fraction:
    """value rounded to a multiple of 2^-_BITS, off by at most that."""
    return Fraction(math.floor(value * 2**_BITS), 2**_BITS)


@lru_cache(maxsize=None)
def root_of_unity(exponent: int, order: int) -> Ball:
    """An enclosure of zeta_order^exponent: cos and sin by their Taylor series at a
    rational angle, whose remainders and the angle's error bound the radius (both are
    1-Lipschitz)."""
    pi, pi_radius = _pi()
    angle = 2 * pi * (exponent % order) / order
    centre = _dyadic(angle)
    radius = 2 * pi_radius + abs(angle - centre)
    cosine, sine, term, k = Fraction(0), Fraction(0), Fraction(1), 0
    while abs(term) >= _EPSILON ** 2 or k < 4:
        if k % 2 == 0:
            cosine += term if k % 4 == 0 else -term
        else:
            sine += term if k % 4 == 1 else -term
        k += 1
        term = term * centre / k
    # The remainder of each series is at most the first omitted term, times 2 at most.
    radius += 4 * abs(term)
    return _dyadic(cosine), _dyadic(sine), radius + 2 * _EPSILON


def enclosure(value: Any, order: int) -> Ball:
    """An enclosure of a field element of Q(zeta_order)."""
    re, im, radius = Fraction(0), Fraction(0), Fraction(0)
    for exponent, q in enumerate(field_coordinates(value)):
        if q:
            c, s, r = root_of_unity(exponent, order)
            re, im, radius = re + q * c, im + q * s, radius + abs(q) * r
    return re, im, radius


def square_root(value: Fraction) -> tuple[Fraction, Fraction]:
    """An enclosure (centre, radius) of the square root of a rational >= 0."""
    scale = 2 ** (2 * _BITS)
    low = Fraction(math.isqrt(math.floor(value * scale * scale)), scale)
    return low, Fraction(1, scale) + _EPSILON ** 2


def scaled(ball: Ball, factor: tuple[Fraction, Fraction]) -> Ball:
    """ball times a real enclosure (centre, radius)."""
    re, im, radius = ball
    centre, spread = factor
    size = abs(re) + abs(im)
    return re * centre, im * centre, abs(centre) * radius + size * spread + radius * spread


def largest_distance_squared(ball: Ball, re: Fraction, im: Fraction) -> Fraction:
    """An upper bound of |z - (re + i im)|^2 over the enclosure of z."""
    centre_re, centre_im, radius = ball
    return (abs(centre_re - re) + radius) ** 2 + (abs(centre_im - im) + radius) ** 2


__all__ = ["Ball", "cyclotomic_field", "enclosure", "field_coordinates", "largest_distance_squared",
           "rational_value", "root_of_unity", "scaled", "square_root", "sympy_module", "to_field"]
