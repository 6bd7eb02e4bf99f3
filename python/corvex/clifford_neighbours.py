"""Pricing stabilizer states cheaply: the images of the columns of a restricted
problem under one local Clifford gate (a single-qudit Clifford, or a power of CZ on a
pair), searched for states s with |<s|y>|^2 above a level.

The states a restricted optimum uses have |<s|y>| = 1, and a violated state is often
one gate away from one of them. Since <U s|y> = <s|U^dagger y>, the overlaps of every
column with every neighbour come from one matrix product of the columns with the
vectors U^dagger y, one per gate: a few hundred vectors, so the pricing costs a small
fraction of an exhaustive search, and the exhaustive search runs only once these
neighbours are exhausted (it alone certifies a bound).
"""

from __future__ import annotations

import cmath
import itertools
from functools import lru_cache

import numpy as np
from numpy.typing import NDArray

State = NDArray[np.complex128]
# For p above this, the single-qudit gates are the words of up to two generators
# rather than the whole Clifford group (p^3 (p^2 - 1) elements).
_WHOLE_GROUP_UP_TO = 3


def _phase_free_key(gate: NDArray[np.complex128]) -> bytes:
    flat = gate.ravel()
    lead = flat[np.argmax(np.abs(flat) > 1e-9)]
    return (np.round(flat * (abs(lead) / lead), 9) + 0.0).tobytes()


@lru_cache(maxsize=None)
def single_qudit_gates(p: int) -> tuple[NDArray[np.complex128], ...]:
    """The single-qudit Clifford gates other than the identity, each once up to a phase:
    the whole group for p <= 3, else the products of at most two of F, S, X, Z and
    their inverses (F the Fourier gate, S the phase gate)."""
    omega = cmath.exp(2j * cmath.pi / p)
    x = np.arange(p)
    fourier = omega ** np.outer(x, x) / np.sqrt(p)
    phase = np.diag([1j ** (v * v) for v in x] if p == 2 else omega ** (x * (x - 1) // 2))
    shift = np.roll(np.eye(p), 1, axis=0)
    clock = np.diag(omega ** x)
    generators = [g for base in (fourier, phase, shift, clock) for g in (base, base.conj().T)]
    identity = np.eye(p, dtype=np.complex128)
    seen = {_phase_free_key(identity)}
    gates: list[NDArray[np.complex128]] = []
    frontier = [identity]
    depth = 0
    while frontier and (p <= _WHOLE_GROUP_UP_TO or depth < 2):
        depth += 1
        grown = []
        for gate, generator in itertools.product(frontier, generators):
            product = generator @ gate
            key = _phase_free_key(product)
            if key not in seen:
                seen.add(key)
                grown.append(product)
        gates += grown
        frontier = grown
    return tuple(gates)


def _on_qudit(vectors: State, gates: NDArray[np.complex128], qudit: int, n: int, p: int) -> State:
    """Each gate applied to qudit `qudit` of `vectors` (rows): shape (gates, rows, p^n)."""
    shaped = vectors.reshape(len(vectors), p**qudit, p, p ** (n - qudit - 1))
    return np.einsum("gab,ribj->griaj", gates, shaped).reshape(len(gates), len(vectors), p**n)


def _neighbour_images(y: State, n: int, p: int) -> tuple[State, list[tuple[str, int, int, int]]]:
    """U^dagger y for every neighbouring gate U, one row each, and each gate's label:
    ("local", qudit, gate index, 0) or ("cz", qudit_a, qudit_b, power)."""
    gates = np.array(single_qudit_gates(p))
    rows = []
    labels: list[tuple[str, int, int, int]] = []
    for qudit in range(n):
        rows.append(_on_qudit(y[None, :], np.conj(np.transpose(gates, (0, 2, 1))), qudit, n, p)[:, 0])
        labels += [("local", qudit, g, 0) for g in range(len(gates))]
    digits = np.indices((p,) * n).reshape(n, -1)
    omega = cmath.exp(2j * cmath.pi / p)
    for a, b in itertools.combinations(range(n), 2):
        product = digits[a] * digits[b] % p
        for power in range(1, p):
            rows.append((omega ** (-power * product) * y)[None, :])
            labels.append(("cz", a, b, power))
    return np.vstack(rows), labels


def _image(state: State, label: tuple[str, int, int, int], n: int, p: int) -> State:
    """U s for the gate of `label`."""
    kind, first, second, power = label
    if kind == "local":
        return _on_qudit(state[None, :], np.array(single_qudit_gates(p))[second:second + 1], first, n, p)[0, 0]
    digits = np.indices((p,) * n).reshape(n, -1)
    return np.exp(2j * np.pi * power * (digits[first] * digits[second] % p) / p) * state


def priced_neighbours(columns: State, y: State, n: int, p: int, level: float,
                      most: int) -> tuple[NDArray[np.float64], State]:
    """The (at most `most`) states U s_j, for the columns s_j (rows) and the
    neighbouring gates U, with the largest |<U s_j|y>|^2 at least `level`, largest
    first; the same state may come from several pairs (the caller's pool keeps each
    once).

    Arguments:
        columns: stabilizer states, one row each, of n qudits of dimension p.
        y: the vector that prices them.
        level: the least |<s|y>|^2 of a state returned.
        most: the most states returned.

    Returns:
        (overlaps, states): |<s|y>|^2, decreasing, and the states, one row each
        (possibly none).
    """
    images, labels = _neighbour_images(y, n, p)
    overlaps = np.abs(np.conj(columns) @ images.T) ** 2
    flat = np.flatnonzero(overlaps >= level)
    chosen = flat[np.argsort(-overlaps.ravel()[flat], kind="stable")][:most]
    j, k = np.unravel_index(chosen, overlaps.shape)
    states = [_image(columns[row], labels[gate], n, p) for row, gate in zip(j, k)]
    return overlaps.ravel()[chosen], np.array(states).reshape(len(states), columns.shape[1])
