"""describe_stabilizer_state on states of many qudits, built directly from a random
support and phase form (an independent construction), checked by applying each
generator found."""

import numpy as np
import pytest

from conftest import apply_weyl, qudit_digits
from corvex import describe_stabilizer_state


def planted(n, p, k, rng):
    """A stabilizer state: the uniform superposition over offset + span(basis) (k
    random independent rows) with amplitude u^E(x), E a random quadratic form (even
    cross terms for qubits, whose phases are powers of i)."""
    modulus = 4 if p == 2 else p
    while True:
        basis = rng.integers(0, p, size=(k, n))
        if _rank_mod_p(basis, p) == k:
            break
    offset = rng.integers(0, p, size=n)
    linear = rng.integers(0, modulus, size=k)
    quadratic = np.triu(rng.integers(0, p, size=(k, k)), 1) * (2 if p == 2 else 1)
    coordinates = qudit_digits(k, p)
    exponents = coordinates @ linear + np.einsum("ai,ij,aj->a", coordinates, quadratic, coordinates)
    unit = 1j if p == 2 else np.exp(2j * np.pi / p)
    state = np.zeros(p**n, complex)
    state[((offset + coordinates @ basis) % p) @ p ** np.arange(n - 1, -1, -1)] = unit ** (exponents % modulus)
    return state / np.sqrt(p**k)


def _rank_mod_p(rows, p):
    matrix = rows.copy() % p
    rank = 0
    for column in range(matrix.shape[1]):
        found = [r for r in range(rank, len(matrix)) if matrix[r, column]]
        if not found:
            continue
        matrix[[rank, found[0]]] = matrix[[found[0], rank]]
        matrix[rank] = matrix[rank] * pow(int(matrix[rank, column]), -1, p) % p
        for r in range(len(matrix)):
            if r != rank:
                matrix[r] = (matrix[r] - matrix[r, column] * matrix[rank]) % p
        rank += 1
    return rank


@pytest.mark.parametrize("n, p, k", [(12, 2, 12), (12, 2, 7), (11, 2, 0), (7, 3, 7), (6, 3, 4), (5, 5, 3)])
def test_generators_found_for_many_qudits_fix_the_state(n, p, k):
    rng = np.random.default_rng(n * 100 + p * 10 + k)
    state = planted(n, p, k, rng) * np.exp(0.7j)
    described = describe_stabilizer_state(state, n, p)
    assert described.k == k and len(described.stabilizers) == n
    for generator in described.stabilizers:
        np.testing.assert_allclose(apply_weyl(state, n, p, generator.x, generator.z, generator.phase), state,
                                   atol=1e-10, err_msg=str(generator))
    # A phase error on one point of the support is found.
    support = np.flatnonzero(np.abs(state) > 0)
    if k >= 2:
        broken = state.copy()
        broken[support[-1]] *= np.exp(0.4j)
        with pytest.raises(ValueError, match="not a stabilizer state"):
            describe_stabilizer_state(broken, n, p)
