"""rank_search's exhaustive k = 1 and k = 2 against a brute force: numpy.linalg.lstsq
on every pair of stabilizer states."""

import itertools

import numpy as np
import pytest

import corvex
from corvex.base.catalogue import all_stabilizer_states, random_stabilizer_state


def pair_fits(target, n, p):
    """The smallest relative residual of a least-squares fit by two stabilizer states."""
    states = all_stabilizer_states(n, p)
    best = np.inf
    for a, b in itertools.combinations(range(len(states)), 2):
        pair = states[[a, b]]
        c = np.linalg.lstsq(pair.T, target, rcond=None)[0]
        best = min(best, np.linalg.norm(target - c @ pair) / np.linalg.norm(target))
    return best


def planted(n, p, seed):
    rng = np.random.default_rng(seed)
    a, b = random_stabilizer_state(n, p, seed), random_stabilizer_state(n, p, seed + 1)
    return (rng.normal() + 1j * rng.normal()) * a + (rng.normal() + 1j * rng.normal()) * b


CASES = [
    ("t^2", corvex.t_state(2), 2, 2),
    ("haar 2 qubits", corvex.haar_random_state(2, 2, seed=3), 2, 2),
    ("planted 2 qubits", planted(2, 2, 10), 2, 2),
    ("strange", corvex.strange_state(), 1, 3),
    ("qutrit t", corvex.qutrit_t_state(), 1, 3),
    ("haar qutrit", corvex.haar_random_state(1, 3, seed=1), 1, 3),
    ("ququint t", corvex.named_state("ququint-t")[0], 1, 5),
]


@pytest.mark.parametrize("label, target, n, p", CASES, ids=[case[0] for case in CASES])
def test_k_two_is_excluded_exactly_when_no_pair_fits(label, target, n, p):
    found = corvex.rank_search(target, n, p, max_terms=2, max_proposals=2000, verbose=False)
    assert 1 in found.excluded
    pair_exists = pair_fits(target, n, p) <= 1e-9
    assert (found.k == 2) == pair_exists
    assert (2 in found.excluded) == (not pair_exists)
    if pair_exists:
        d = found.decomposition
        assert d.stop == "exhaustive" and d.proposals == 0 and d.exact
        assert np.allclose(d.coefficients @ d.basis, target)
        assert dict(found.outcomes)[2] == "found (exhaustive)"
    else:
        assert found.attempts == () and dict(found.outcomes)[2] == "excluded (exhaustive)"


def test_a_stabilizer_state_is_found_at_k_one_without_search():
    state = random_stabilizer_state(3, 3, seed=5) * (0.3 - 2j)
    found = corvex.rank_search(state, 3, 3, max_terms=3, verbose=False)
    assert (found.k, found.excluded, found.decomposition.stop) == (1, (), "exhaustive")
    assert found.decomposition.relative_residual < 1e-12


def test_without_the_pair_check_k_two_is_searched_and_said_so():
    found = corvex.rank_search(corvex.haar_random_state(2, 2, seed=3), 2, 2, max_terms=2, max_proposals=3000,
                               pair_states=0, verbose=False)
    assert found.excluded == (1,)
    assert dict(found.outcomes)[2] == f"not found within {found.attempts[0].proposals:,} proposals"
