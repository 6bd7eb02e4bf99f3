import numpy as np
import pytest

import corvex
from conftest import planted_target, random_state, stabilizing_weyl_count


def test_a_stabilizer_state_has_rank_one():
    state = corvex.random_stabilizer_state(3, 3, seed=2)
    found = corvex.rank_search(state, 3, 3, max_terms=3, verbose=False)
    assert found.k == 1 and len(found.attempts) == 1 and found.decomposition is found.attempts[0]
    assert found.decomposition.exact


@pytest.mark.parametrize("name, copies, rank", [("strange", 1, 2), ("t", 2, 2), ("t", 3, 3), ("strange", 2, 2)])
def test_small_magic_states_reach_their_rank(name, copies, rank):
    target, n, p = corvex.named_state(name, copies)
    found = corvex.rank_search(target, n, p, max_terms=4, max_proposals=200000, verbose=False)
    assert found.k == rank
    # Every k below the rank is excluded by the exhaustive checks (n <= 3 qubits, 2 qutrits).
    assert found.excluded == tuple(range(1, rank))
    assert [attempt.k for attempt in found.attempts] == [rank] and found.decomposition.exact
    for row in found.decomposition.basis:
        assert stabilizing_weyl_count(row, n, p) == p**n
    np.testing.assert_allclose(found.decomposition.coefficients @ found.decomposition.basis, target, atol=1e-9)


def test_a_planted_target_is_found_with_at_most_its_terms():
    target = planted_target(7, 3, 3, 4)
    found = corvex.rank_search(target, 3, 3, max_terms=4, max_proposals=300000, verbose=False)
    assert found.k is not None and found.k <= 4
    residual = np.linalg.norm(target - found.decomposition.coefficients @ found.decomposition.basis)
    assert residual <= 1e-9


def test_equal_arguments_give_equal_results(rng):
    target = random_state(rng, 9)
    runs = [corvex.rank_search(target, 2, 3, max_terms=3, seed=4, max_proposals=20000, verbose=False)
            for _ in range(2)]
    assert runs[0].k == runs[1].k
    for first, second in zip(runs[0].attempts, runs[1].attempts):
        np.testing.assert_array_equal(first.basis, second.basis)
        assert (first.residual, first.proposals) == (second.residual, second.proposals)


def test_no_exact_fit_within_max_terms_gives_none(rng):
    found = corvex.rank_search(random_state(rng, 27), 3, 3, max_terms=2, max_proposals=10000, verbose=False)
    assert found.k is None and found.decomposition is None
    # 3 qutrits have 30240 stabilizer states: k = 2 is searched, not settled.
    assert found.excluded == (1,) and [attempt.k for attempt in found.attempts] == [2]
    assert repr(found).startswith("RankSearchResult(k=None, ")


def test_a_time_limit_bounds_the_whole_search(rng):
    found = corvex.rank_search(random_state(rng, 81), 4, 3, max_terms=4, time_limit=0.6, verbose=False)
    assert found.k is None and found.attempts
    assert all(attempt.stop == "time" for attempt in found.attempts)
    # Each k gets an equal share of what the earlier ones left: at most that share of
    # the limit less their own seconds (the search's clock had moved at least as far).
    used = 0.0
    for attempt in found.attempts:
        assert attempt.settings["time_limit"] <= (0.6 - used) / (4 - attempt.k + 1) + 1e-9
        assert attempt.seconds >= attempt.settings["time_limit"]
        used += attempt.seconds


@pytest.mark.parametrize("max_terms, error", [(0, ValueError), (1.5, TypeError)])
def test_bad_max_terms_is_refused(max_terms, error):
    with pytest.raises(error, match="max_terms must be"):
        corvex.rank_search(corvex.t_state(), 1, 2, max_terms=max_terms)
