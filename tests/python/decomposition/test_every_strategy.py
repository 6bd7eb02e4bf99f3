"""rank_search(strategy="all") tries the search, the symmetry split and the canonical
frame on each k in turn, each with a third of the k's budget, stops at the first
exact one, and its outcomes and decomposition say which strategy found it."""

import dataclasses

import numpy as np
import pytest

import corvex
import corvex.decomposition.rank as rank_module
from corvex.decomposition.files import rebuild_term

METHODS = {"search": "search", "split": "symmetry split", "frame": "canonical frame"}


@pytest.fixture
def template():
    return corvex.stabilizer_decomposition(corvex.t_state(2), 2, 2, 2, verbose=False)


# (the k and strategy that find the target, the outcome said for it)
FINDS = {
    "the split at k = 4": ((4, "split"), "found by the symmetry split in 1,000 proposals"),
    "the frame at k = 3": ((3, "frame"), "found by the canonical frame in 1,000 proposals"),
    "the search at k = 2": ((2, "search"), "found in 1,000 proposals"),
}


@pytest.mark.parametrize("finds, said", FINDS.values(), ids=FINDS.keys())
def test_each_k_tries_every_strategy_in_turn_until_one_is_exact(monkeypatch, template, finds, said):
    calls = []

    def run(strategy, split_by, vector, n, p, k, seed, time_limit, max_proposals, *rest):
        calls.append((k, strategy, max_proposals))
        exact = (k, strategy) == finds
        return dataclasses.replace(template, k=k, exact=exact, stop="exact" if exact else "proposals",
                                   proposals=max_proposals, method=METHODS[strategy])

    monkeypatch.setattr(rank_module, "_run_strategy", run)
    # The stand-in results are not decompositions of the target, so none is pruned.
    monkeypatch.setattr(rank_module, "without_spare_terms", lambda vector, found: found)
    found = corvex.rank_search(corvex.haar_random_state(3, 2, seed=1), max_terms=6, strategy="all",
                               max_proposals=3000, pair_states=0, verbose=False)
    k, strategy = finds
    expected = [(each_k, each, 1000) for each_k in range(2, k + 1) for each in ("search", "split", "frame")]
    assert calls == expected[:expected.index((k, strategy, 1000)) + 1]
    assert found.k == k and found.decomposition.method == METHODS[strategy]
    assert (k, said) in found.outcomes
    assert (2, "not found by the canonical frame within 1,000 proposals") in found.outcomes or k == 2


def test_a_real_run_finds_a_state_in_a_random_local_frame_and_rebuilds_it():
    rng = np.random.default_rng(7)
    # T^3 in a random local frame: random single-qubit Clifford words on each qubit.
    gates = {"H": np.array([[1, 1], [1, -1]]) / np.sqrt(2), "S": np.diag([1, 1j])}
    local = np.ones((1, 1))
    for _ in range(3):
        one = np.eye(2)
        for letter in rng.choice(["H", "S"], size=6):
            one = gates[letter] @ one
        local = np.kron(local, one)
    target = local @ corvex.t_state(3)
    found = corvex.rank_search(target, max_terms=4, strategy="all", max_proposals=300_000, threads=1, verbose=False)
    assert found.k == 3
    terms = np.array([rebuild_term(generators, 3, 2) for generators in found.decomposition.generators]).T
    coefficients = np.linalg.lstsq(terms, target, rcond=None)[0]
    assert np.linalg.norm(terms @ coefficients - target) < 1e-9


@pytest.mark.parametrize("options, message", [
    ({"strategy": "every"}, "strategy must be one of search, split, frame, all"),
    ({"strategy": "all", "initial": corvex.known_decompositions()["h^2"]}, "initial seeds strategies"),
    ({"strategy": "all", "split_by": "+ Y"}, "has 1 factors, not n = 2"),
])
def test_bad_options_of_every_strategy_are_refused(options, message):
    with pytest.raises(ValueError, match=message):
        corvex.rank_search(corvex.h_state(2), max_terms=2, verbose=False, **options)
