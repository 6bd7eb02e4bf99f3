"""The rank search downward from a known decomposition: the term dropped is the one
whose removal leaves the least residual (against a least-squares fit of every
candidate), each k is seeded from the one above, the descent ends after two k in a
row not found, and the outcomes and the saved file say where each result came from."""

import re
from types import SimpleNamespace

import numpy as np
import pytest

import corvex
from corvex.decomposition.descent import without_one_term, without_spare_terms

FIELDS = dict(n=3, p=2, seed=0, stop="dropped", proposals=0, cycles=0, seconds=0.0, method="search", settings={})


def planted(extra, seed=3):
    """A 3-qubit target of rank 3 (a combination of three random stabilizer states;
    no pair spans it) and a decomposition of it with `extra` more."""
    rng = np.random.default_rng(seed)
    rows = np.array([corvex.random_stabilizer_state(3, 2, seed=seed * 10 + j) for j in range(3 + extra)])
    target = (rng.normal(size=3) + 1j * rng.normal(size=3)) @ rows[:3]
    coefficients = np.linalg.lstsq(rows.T, target, rcond=None)[0]
    residual = float(np.linalg.norm(target - coefficients @ rows))
    return target, corvex.StabilizerDecomposition(
        n=3, p=2, k=len(rows), basis=rows, coefficients=coefficients, residual=residual,
        relative_residual=residual / np.linalg.norm(target), exact=True, seed=0, stop="by hand", proposals=0,
        cycles=0, seconds=0.0)


def brute_force_residuals(target, rows):
    residuals = []
    for j in range(len(rows)):
        kept = np.delete(rows, j, axis=0)
        coefficients = np.linalg.lstsq(kept.T, target, rcond=None)[0]
        residuals.append(np.linalg.norm(target - coefficients @ kept))
    return np.array(residuals)


@pytest.mark.parametrize("seed", range(4))
def test_the_term_dropped_leaves_the_least_residual(seed):
    rng = np.random.default_rng(seed)
    rows = np.array([corvex.random_stabilizer_state(3, 2, seed=seed * 7 + j) for j in range(5)])
    target = (rng.normal(size=5) + 1j * rng.normal(size=5)) @ rows + 0.1 * rng.normal(size=8)
    cut = without_one_term(target, SimpleNamespace(basis=rows), **FIELDS)
    residuals = brute_force_residuals(target, rows)
    assert cut.k == 4 and abs(cut.residual - residuals.min()) <= 1e-9 * np.linalg.norm(target)
    assert any(all(np.allclose(row, other) for row, other in zip(cut.basis, np.delete(rows, j, axis=0)))
               for j in np.flatnonzero(residuals <= residuals.min() + 1e-9))


def test_a_planted_extra_term_is_the_one_dropped():
    target, four = planted(1)
    cut = without_one_term(target, four, **FIELDS)
    assert cut.exact and np.allclose(cut.basis, four.basis[:3])


@pytest.mark.parametrize("extra", [1, 3])
def test_the_search_descends_from_an_exact_initial_to_the_rank(extra):
    target, start = planted(extra)
    found = corvex.rank_search(target, 3, 2, max_terms=3 + extra, initial=start, max_proposals=20000, verbose=False)
    # No pair of stabilizer states spans the target (exhaustive): its rank is 3.
    assert found.k == 3 and found.excluded == (1, 2) and found.decomposition.exact
    said = dict(found.outcomes)
    assert said[3 + extra] == "found (the initial decomposition)"
    for k in range(3, 3 + extra):
        assert re.fullmatch(rf"found \(seeded from {k + 1} terms\) in [\d,]+ proposals", said[k]), said[k]
    assert [k for k, _ in found.outcomes] == list(range(1, 4 + extra))
    assert found.decomposition.settings["seeded_from"] == 4 and found.decomposition.method == "search"
    rebuilt = found.decomposition.coefficients @ found.decomposition.basis
    assert np.linalg.norm(rebuilt - target) <= 1e-9 * np.linalg.norm(target)


def test_the_descent_ends_after_two_k_in_a_row_not_found():
    target = corvex.haar_random_state(4, 2, seed=1)
    start = corvex.stabilizer_decomposition(target, 4, 2, 16, verbose=False)
    assert start.exact
    runs = [corvex.rank_search(target, max_terms=16, initial=start, max_proposals=2000, verbose=False)
            for _ in range(2)]
    found = runs[0]
    assert found.k == 16 and [attempt.k for attempt in found.attempts] == [15, 14, 16]
    proposals = [f"{attempt.proposals:,}" for attempt in found.attempts]
    assert found.outcomes == ((1, "excluded (exhaustive)"),
                              (14, f"not found (seeded from 16 terms) within {proposals[1]} proposals"),
                              (15, f"not found (seeded from 16 terms) within {proposals[0]} proposals"),
                              (16, "found (the initial decomposition)"))
    # One replica seeded, the others fresh: the budget of the k, shared.
    assert all(attempt.proposals <= 2000 + 8 for attempt in found.attempts[:2])
    for first, second in zip(runs[0].attempts, runs[1].attempts):
        np.testing.assert_array_equal(first.basis, second.basis)


def test_the_file_of_a_descent_says_where_it_started(tmp_path):
    target, start = planted(2)
    found = corvex.rank_search(target, 3, 2, max_terms=5, initial=start, max_proposals=20000, verbose=False)
    path = tmp_path / "descent.json"
    found.decomposition.save(path)
    loaded = corvex.load_decomposition(path, target)
    assert loaded.exact and loaded.method == "search" and loaded.settings["seeded_from"] == 4
    assert corvex.verify_decomposition(path, target=target).verified


@pytest.mark.parametrize("extra", [0, 1, 3])
def test_spare_terms_are_dropped_until_every_term_is_needed(extra):
    target, decomposition = planted(extra)
    kept = without_spare_terms(target, decomposition)
    # A planted rank-3 target: three terms stay, and no two of the rows span it.
    assert kept.k == 3 and kept.exact
    coefficients = np.linalg.lstsq(np.array(kept.basis).T, target, rcond=None)[0]
    assert np.linalg.norm(target - coefficients @ kept.basis) < 1e-9 * np.linalg.norm(target)
    assert min(brute_force_residuals(target, np.array(kept.basis))) > 1e-3
    assert kept.settings.get("pruned_from") == (None if extra == 0 else 3 + extra)


def test_the_rank_search_reports_an_exact_fit_without_its_spare_terms(monkeypatch):
    import corvex.decomposition.rank as rank
    target, spare = planted(1)
    short = without_one_term(target, without_one_term(target, spare, **FIELDS), **FIELDS)

    def fake_strategy(strategy, split_by, vector, n, p, k, *rest):
        return spare if k == 4 else short

    monkeypatch.setattr(rank, "_run_strategy", fake_strategy)
    found = corvex.rank_search(target, 3, 2, max_terms=4, pair_states=0, verbose=False)
    assert found.k == 3 and found.decomposition.settings["pruned_from"] == 4
    assert [attempt.k for attempt in found.attempts][-2:] == [4, 3]
    assert dict(found.outcomes)[3] == "found (the 4-term fit without its spare terms)"
