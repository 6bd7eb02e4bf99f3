"""The exact verifier's own states: the catalogue targets as integer combinations of
roots of unity (up to a positive scale), and each term of a file rebuilt from its
generator strings by applying the projector prod_g (1 + g + ... + g^(p-1)) to a basis
state, in the integers of Z[x]/(x^M - 1). Nothing here is shared with the search."""

from __future__ import annotations

import math
from typing import Callable

import numpy as np
from numpy.typing import NDArray

from ..base.catalogue import qudit_t_phases
from ..base.weyl_strings import parse_weyl

# An amplitude: {exponent e: integer c} for sum c zeta^e, with zeta = exp(2 pi i / order).
Amplitude = dict[int, int]


def _phase_product(qudits: int, p: int, value: Callable[[tuple[int, ...]], int], order: int) -> list[Amplitude]:
    return [{value(x) % order: 1} for x in np.ndindex(*(p,) * qudits)]


def _toffoli() -> list[Amplitude]:
    amplitudes: list[Amplitude] = [{} for _ in range(8)]
    for a in range(2):
        for b in range(2):
            amplitudes[4 * a + 2 * b + (a & b)] = {0: 1}
    return amplitudes


# Per catalogue name: (p, qudits of one copy, the order of its roots of unity, its
# amplitudes up to a positive scale). cos(pi/8) and sin(pi/8) are (z + z^-1)/2 and
# (z - z^-1)/2i for z = exp(2 pi i/16), so H is taken twice.
EXACT_STATES: dict[str, Callable[[], tuple[int, int, int, list[Amplitude]]]] = {
    "t": lambda: (2, 1, 8, [{0: 1}, {1: 1}]),
    "h": lambda: (2, 1, 16, [{1: 1, 15: 1}, {13: 1, 11: -1}]),
    "ccz": lambda: (2, 3, 2, _phase_product(3, 2, lambda x: x[0] * x[1] * x[2], 2)),
    "cs": lambda: (2, 2, 4, [{0: 1}, {0: 1}, {0: 1}, {1: 1}]),
    "toffoli": lambda: (2, 3, 1, _toffoli()),
    "strange": lambda: (3, 1, 1, [{}, {0: 1}, {0: -1}]),
    "norrell": lambda: (3, 1, 1, [{0: -1}, {0: 2}, {0: -1}]),
    "qutrit-t": lambda: (3, 1, 9, [{0: 1}, {1: 1}, {8: 1}]),
    "qutrit-ccz": lambda: (3, 3, 3, _phase_product(3, 3, lambda x: x[0] * x[1] * x[2], 3)),
    "ququint-t": lambda: (5, 1, 5, [{int(v): 1} for v in qudit_t_phases(5)]),
    "qusept-t": lambda: (7, 1, 7, [{int(v): 1} for v in qudit_t_phases(7)]),
}


def field_order(p: int, state_order: int) -> int:
    """The M of Q(zeta_M) holding the target's amplitudes and those of stabilizer
    states of dimension p (powers of i for qubits, of w for odd p)."""
    return math.lcm(state_order, 4 if p == 2 else p)


def exact_target(name: str, copies: int, order: int) -> NDArray[np.int64]:
    """The target name^copies, up to a positive scale: an array (p^n, order) whose row
    x holds the integers of its amplitude at x over zeta_order^0 .. zeta_order^(order-1)."""
    p, _, state_order, amplitudes = EXACT_STATES[name]()
    step = order // state_order
    one = np.zeros((len(amplitudes), order), dtype=np.int64)
    for x, amplitude in enumerate(amplitudes):
        for exponent, value in amplitude.items():
            one[x, exponent * step % order] += value
    result = np.zeros((1, order), dtype=np.int64)
    result[0, 0] = 1
    for _ in range(copies):
        result = np.stack([_ring_product(a, b) for a in result for b in one])
    return result


def _ring_product(a: NDArray[np.int64], b: NDArray[np.int64]) -> NDArray[np.int64]:
    """The product in Z[x]/(x^M - 1): a cyclic convolution."""
    product = np.zeros_like(a)
    for exponent in np.flatnonzero(a):
        product += a[exponent] * np.roll(b, exponent)
    return product


def _apply_weyl(vector: NDArray[np.int64], x: tuple[int, ...], z: tuple[int, ...], phase: int,
                p: int, order: int) -> NDArray[np.int64]:
    """u^phase X^x Z^z applied to a vector of shape (p,)*n + (order,): Z^z multiplies the
    amplitude at j by w^(z.j), X^x moves it to j + x, u^phase multiplies all."""
    n = len(x)
    w_step = order // p
    u_step = order // 4 if p == 2 else w_step
    digits = np.indices((p,) * n).reshape(n, -1).T
    exponents = (digits @ np.array(z, dtype=np.int64)) % p * w_step
    flat = vector.reshape(p**n, order)
    rotated = np.stack([np.roll(row, int(e)) for row, e in zip(flat, exponents)]).reshape(vector.shape)
    shifted = np.roll(rotated, shift=x, axis=tuple(range(n)))
    return np.roll(shifted, phase * u_step, axis=-1)


def exact_term(texts: list[str], n: int, p: int, order: int,
               is_zero: Callable[[NDArray[np.int64]], bool]) -> NDArray[np.int64] | None:
    """The state fixed by the generators `texts`, as an array (p^n, order), from
    prod_g (sum_t g^t) applied to the first basis state it does not annihilate (a
    multiple of the state; None when every basis state is annihilated, so no state is
    fixed). The caller checks that the result is fixed by each generator.

    Raises:
        ValueError: an unreadable generator string or one of another number of qudits.
    """
    operators = [parse_weyl(text, p, n) for text in texts]
    for start in range(p**n):
        vector = np.zeros((p,) * n + (order,), dtype=np.int64)
        vector[np.unravel_index(start, (p,) * n) + (0,)] = 1
        for x, z, phase in operators:
            total, power = vector.copy(), vector
            for _ in range(p - 1):
                power = _apply_weyl(power, x, z, phase, p, order)
                total = total + power
            vector = total
        flat = vector.reshape(p**n, order)
        if not is_zero(flat):
            return flat
    return None


def fixed_by(state: NDArray[np.int64], text: str, n: int, p: int, order: int) -> NDArray[np.int64]:
    """g state - state, as an array (p^n, order), for the generator string `text`."""
    x, z, phase = parse_weyl(text, p, n)
    shaped = state.reshape((p,) * n + (order,))
    return (_apply_weyl(shaped, x, z, phase, p, order) - shaped).reshape(p**n, order)


__all__ = ["EXACT_STATES", "exact_target", "exact_term", "field_order", "fixed_by"]
