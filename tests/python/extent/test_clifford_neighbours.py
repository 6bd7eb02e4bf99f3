"""The neighbours of stabilizer states under one local Clifford gate, priced by a
vector y, against an explicit Kronecker-product model of every gate."""

import cmath
import itertools
from functools import reduce

import numpy as np
import pytest

import corvex
from corvex.clifford_neighbours import priced_neighbours, single_qudit_gates
from corvex.stabilizer import describe_stabilizer_state


def weyl(p, a, b):
    omega = cmath.exp(2j * cmath.pi / p)
    return np.roll(np.eye(p), a, axis=0) @ np.diag(omega ** (b * np.arange(p)))


@pytest.mark.parametrize("p, count", [(2, 23), (3, 215), (5, 47), (7, 47)])
def test_single_qudit_gates_are_distinct_cliffords(p, count):
    """p <= 3: the whole Clifford group but the identity (p^3 (p^2 - 1) elements up to
    a phase); each gate unitary, mapping every Weyl operator to one up to a phase."""
    gates = single_qudit_gates(p)
    assert len(gates) == count
    weyls = [weyl(p, a, b) for a in range(p) for b in range(p)]
    for gate in gates:
        np.testing.assert_allclose(gate @ gate.conj().T, np.eye(p), atol=1e-12)
        for operator in weyls:
            image = gate @ operator @ gate.conj().T
            assert any(abs(abs(np.trace(other.conj().T @ image)) - p) < 1e-9 for other in weyls)
    keys = {np.round(g.ravel() * abs(g.ravel()[np.argmax(np.abs(g.ravel()) > 1e-9)])
                     / g.ravel()[np.argmax(np.abs(g.ravel()) > 1e-9)], 9).tobytes() for g in gates}
    assert len(keys) == count and np.eye(p).astype(complex).tobytes() not in keys


def every_neighbour(state, n, p):
    """U s for every gate, from the full p^n x p^n matrix of each."""
    identity = np.eye(p)
    images = []
    for qudit, gate in itertools.product(range(n), single_qudit_gates(p)):
        factors = [gate if q == qudit else identity for q in range(n)]
        images.append(reduce(np.kron, factors) @ state)
    digits = np.indices((p,) * n).reshape(n, -1)
    for a, b in itertools.combinations(range(n), 2):
        for power in range(1, p):
            images.append(np.exp(2j * np.pi * power * digits[a] * digits[b] / p) * state)
    return np.array(images)


@pytest.mark.parametrize("n, p", [(3, 2), (2, 3), (2, 5)])
def test_priced_neighbours_are_the_largest_overlaps_of_the_model(n, p):
    rng = np.random.default_rng(n + p)
    y = rng.normal(size=p**n) + 1j * rng.normal(size=p**n)
    columns = np.array([corvex.random_stabilizer_state(n, p, seed=seed) for seed in range(4)])
    y = y / np.abs(np.conj(columns) @ y).max()  # the columns' largest overlap is 1
    model = np.concatenate([np.abs(np.conj(every_neighbour(s, n, p)) @ y) ** 2 for s in columns])
    overlaps, states = priced_neighbours(columns, y, n, p, 0.5, 20)
    expected = np.sort(model[model >= 0.5])[::-1][:20]
    np.testing.assert_allclose(overlaps, expected, rtol=1e-10)
    np.testing.assert_allclose(np.abs(np.conj(states) @ y) ** 2, overlaps, rtol=1e-10)
    for state in states:
        describe_stabilizer_state(state, n, p)


def test_no_neighbour_above_the_level_gives_empty_arrays():
    columns = np.array([corvex.random_stabilizer_state(2, 2, seed=1)])
    overlaps, states = priced_neighbours(columns, np.zeros(4, dtype=complex), 2, 2, 0.1, 5)
    assert overlaps.shape == (0,) and states.shape == (0, 4)
