"""The stabilizer nullity, the min-entropy form of M_alpha, the base of the logarithms
and the reduced density matrices of subsystems, against brute force."""

import math

import numpy as np
import pytest

import corvex
import reference_magic as reference
from conftest import random_state


def _state(kind, n, p, rng):
    """A state of known nullity: `kind` stabilizer qudits and the rest magic (T or
    strange states moved by Clifford gates), or Haar random."""
    if kind == "haar":
        return random_state(rng, p**n)
    magic_count = int(kind)
    magic_qudit = corvex.t_state() if p == 2 else (corvex.strange_state() if p == 3 else corvex.qudit_t_state(p))
    state = np.ones(1)
    for _ in range(magic_count):
        state = np.kron(state, magic_qudit)
    state = np.kron(state, corvex.random_stabilizer_state(n - magic_count, p, seed=3)) if n > magic_count else state
    return reference.random_clifford_image(state, n, p, rng, 8)


CASES = [("0", 3, 2), ("1", 3, 2), ("2", 3, 2), ("haar", 3, 2), ("0", 2, 3), ("1", 2, 3), ("haar", 2, 3),
         ("1", 2, 5), ("0", 1, 5)]


@pytest.mark.parametrize("kind, n, p", CASES)
def test_nullity_matches_brute_force(kind, n, p, rng):
    state = _state(kind, n, p, rng)
    expected = reference.stabilizer_nullity(state, n, p)
    if kind != "haar":
        assert expected == int(kind)
    assert corvex.stabilizer_nullity(state, n, p) == expected
    assert corvex.stabilizer_nullity(state, n, p, threads=2) == expected


def test_nullity_is_additive(rng):
    first, second = _state("1", 2, 3, rng), _state("haar", 2, 3, rng)
    assert corvex.stabilizer_nullity(np.kron(first, second), 4, 3) == 1 + 2


@pytest.mark.parametrize("kind, n, p", CASES)
def test_min_entropy_matches_brute_force(kind, n, p, rng):
    state = _state(kind, n, p, rng)
    m_inf, m_2 = corvex.stabilizer_renyi_entropies(state, n, p, (math.inf, 2))
    assert m_inf.alpha == math.inf
    assert m_inf.value == pytest.approx(reference.min_stabilizer_entropy(state, n, p), abs=1e-12)
    assert m_inf.linear_entropy == m_2.linear_entropy


def test_min_entropy_of_the_t_state():
    # Besides the identity, <X>^2 = <Y>^2 = 1/2 are the largest.
    assert corvex.stabilizer_renyi_entropy(corvex.t_state(), 1, 2, math.inf).value == pytest.approx(math.log(2))


@pytest.mark.parametrize("alphas", [(1.0, 2.0), (0.5, math.inf)])
def test_base_two_divides_by_log_two(alphas, rng):
    state = random_state(rng, 9)
    nats = corvex.stabilizer_renyi_entropies(state, 2, 3, alphas)
    bits = corvex.stabilizer_renyi_entropies(state, 2, 3, alphas, base=2)
    for natural, binary in zip(nats, bits):
        assert binary.base == 2 and natural.base == math.e
        assert binary.value == pytest.approx(natural.value / math.log(2), rel=1e-14)
        assert binary.linear_entropy == natural.linear_entropy
    assert corvex.mana(state, 2, 3, base=2) == pytest.approx(corvex.mana(state, 2, 3) / math.log(2), rel=1e-14)


@pytest.mark.parametrize("function", [lambda: corvex.stabilizer_renyi_entropy(corvex.t_state(), 1, 2, base=10),
                                      lambda: corvex.mana(corvex.strange_state(), 1, 3, base=3)])
def test_other_bases_are_refused(function):
    with pytest.raises(ValueError, match="base must be 2 or math.e"):
        function()


@pytest.mark.parametrize("keep, n, p", [([0], 2, 2), ([1], 3, 2), ([2, 0], 3, 2), ([0, 1], 3, 3), ([1], 2, 3),
                                        ([1, 0], 2, 5), ([0, 1, 2], 3, 2)])
def test_partial_trace_matches_brute_force(keep, n, p, rng):
    state = 2.5 * random_state(rng, p**n)
    rho = corvex.partial_trace(state, keep, n, p)
    np.testing.assert_allclose(rho, reference.partial_trace(state, keep, n, p), atol=1e-14)


@pytest.mark.parametrize("keep", [[0], [1], [1, 2], [2, 0]])
def test_mana_of_a_subsystem_matches_brute_force(keep, rng):
    n, p = 3, 3
    state = random_state(rng, p**n)
    rho = corvex.partial_trace(state, keep, n, p)
    expected = reference.mana(reference.partial_trace(state, keep, n, p), len(keep), p)
    assert corvex.mana(rho, len(keep), p) == pytest.approx(expected, abs=1e-12)


def test_a_product_splits_into_its_factors():
    first, second = corvex.strange_state(), corvex.random_stabilizer_state(1, 3, seed=4)
    np.testing.assert_allclose(corvex.partial_trace(np.kron(first, second), [0], 2, 3),
                               np.outer(first, first.conj()), atol=1e-15)


@pytest.mark.parametrize("state, keep, n, p, message", [
    (np.ones(4), [2], 2, 2, "distinct qudits"),
    (np.ones(4), [0, 0], 2, 2, "distinct qudits"),
    (np.ones(3), [0], 2, 2, "amplitudes"),
    (np.zeros(4), [0], 2, 2, "zero"),
])
def test_bad_partial_traces_are_refused(state, keep, n, p, message):
    with pytest.raises(ValueError, match=message):
        corvex.partial_trace(state, keep, n, p)
