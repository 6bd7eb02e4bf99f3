import dataclasses
import math

import numpy as np
import pytest

import corvex
from conftest import planted_target, random_state, stabilizing_weyl_count


def test_the_stabilizer_criterion_tells_stabilizer_states_apart():
    for n, p in [(2, 2), (3, 2), (2, 3), (1, 5)]:
        assert stabilizing_weyl_count(corvex.random_stabilizer_state(n, p, seed=n), n, p) == p**n
    assert stabilizing_weyl_count(corvex.t_state(2), 2, 2) < 4
    assert stabilizing_weyl_count(corvex.strange_state(), 1, 3) < 3


# Planted targets: random combinations of k random stabilizer states.
PLANTED = [(3, 2, 3, 1), (4, 2, 3, 2), (2, 3, 2, 3), (3, 3, 4, 4), (3, 3, 4, 5), (2, 5, 2, 6)]


@pytest.mark.parametrize("n, p, k, seed", PLANTED, ids=[f"n{n}p{p}k{k}s{s}" for n, p, k, s in PLANTED])
def test_planted_targets_are_recovered_with_stabilizer_states(n, p, k, seed):
    target = planted_target(seed, n, p, k)
    found = corvex.stabilizer_decomposition(target, n, p, k, seed=seed, verbose=False)
    assert found.exact and found.stop == "exact"
    assert found.basis.shape == (k, p**n) and found.coefficients.shape == (k,)
    for row in found.basis:
        assert np.linalg.norm(row) == pytest.approx(1.0, abs=1e-12)
        assert stabilizing_weyl_count(row, n, p) == p**n
    # The residual is that of the returned coefficients, recomputed here.
    assert found.residual == pytest.approx(np.linalg.norm(target - found.coefficients @ found.basis), abs=1e-15)
    assert found.residual <= 1e-9


@pytest.mark.parametrize("name, copies, k, pauli_projections", [
    ("t", 3, 3, False), ("h", 4, 4, False), ("h", 4, 4, True), ("strange", 2, 2, False), ("norrell", 3, 4, False)])
def test_magic_states_reach_their_known_decompositions(name, copies, k, pauli_projections):
    target, n, p = corvex.named_state(name, copies)
    found = corvex.stabilizer_decomposition(target, n, p, k, pauli_projections=pauli_projections, verbose=False)
    assert found.exact
    assert all(stabilizing_weyl_count(row, n, p) == p**n for row in found.basis)
    np.testing.assert_allclose(found.coefficients @ found.basis, target, atol=1e-9)


def test_an_unreachable_fit_reports_its_true_residual(rng):
    # Two states cannot hold a random state of 3 qutrits: the fit is the best one found.
    target = 3.0 * random_state(rng, 27)
    found = corvex.stabilizer_decomposition(target, 3, 3, 2, max_proposals=20000, verbose=False)
    assert not found.exact and found.stop == "proposals" and found.proposals >= 20000
    least_squares = np.linalg.lstsq(found.basis.T, target, rcond=None)[0]
    assert found.residual == pytest.approx(np.linalg.norm(target - least_squares @ found.basis), rel=1e-12)
    assert found.relative_residual == pytest.approx(found.residual / 3.0, rel=1e-12)
    assert 0 < found.relative_residual < 1


def test_equal_arguments_give_equal_results_whatever_the_threads(rng):
    target = random_state(rng, 16)
    runs = [corvex.stabilizer_decomposition(target, 4, 2, 3, seed=5, max_proposals=30000, threads=threads,
                                            verbose=False) for threads in (1, 2, 2)]
    for run in runs[1:]:
        np.testing.assert_array_equal(run.basis, runs[0].basis)
        np.testing.assert_array_equal(run.coefficients, runs[0].coefficients)
        assert (run.residual, run.proposals, run.cycles) == (runs[0].residual, runs[0].proposals, runs[0].cycles)
    other = corvex.stabilizer_decomposition(target, 4, 2, 3, seed=6, max_proposals=30000, verbose=False)
    assert not np.array_equal(other.basis, runs[0].basis)


def test_a_time_limit_ends_the_search(rng):
    found = corvex.stabilizer_decomposition(random_state(rng, 81), 4, 3, 5, time_limit=0.3, verbose=False)
    assert found.stop == "time" and not found.exact
    assert found.seconds >= 0.3


def test_the_result_is_frozen_and_readable():
    found = corvex.stabilizer_decomposition(corvex.strange_state(), 1, 3, 2, verbose=False)
    with pytest.raises(dataclasses.FrozenInstanceError):
        found.k = 3
    with pytest.raises(ValueError):
        found.basis[0, 0] = 1
    assert repr(found).startswith("StabilizerDecomposition(n=1, p=3, k=2, exact=True, residual=")


def test_progress_lines_go_to_standard_error(capfd):
    corvex.stabilizer_decomposition(corvex.t_state(2), 2, 2, 2)
    out, err = capfd.readouterr()
    lines = err.splitlines()
    assert out == ""
    assert lines[0].startswith("Decomposition search for k=2 (n=2, p=2): 8 replicas on ")
    assert lines[1].startswith("  k=2 round 1: ")
    assert lines[-1].startswith("Finished search for k=2: best residual ") and "(exact)" in lines[-1]


GOOD = dict(target=corvex.t_state(2), n=2, p=2, k=2)
BAD_ARGUMENTS = {
    "short-target": (dict(target=np.ones(3)), ValueError, r"target must be a one-dimensional array of p \*\* n = 4"),
    "matrix-target": (dict(target=np.ones((2, 2))), ValueError, r"got shape \(2, 2\)"),
    "nan-target": (dict(target=np.array([1, math.nan, 0, 0])), ValueError, "target must hold only finite"),
    "zero-target": (dict(target=np.zeros(4)), ValueError, "target must not be zero"),
    "text-target": (dict(target=np.array(["a", "b", "c", "d"])), TypeError, "target must be an array of numbers"),
    "n": (dict(n=0, target=np.ones(1)), ValueError, "n must be at least 1, got 0"),
    "p-not-prime": (dict(p=4, n=1), ValueError, "p must be a prime, got 4"),
    "k": (dict(k=0), ValueError, "k must be at least 1, got 0"),
    "float-k": (dict(k=2.0), TypeError, "k must be an int, got float"),
    "seed": (dict(seed=-1), ValueError, r"seed must be between 0 and 18446744073709551615, got -1"),
    "time-limit": (dict(time_limit=0), ValueError, "time_limit must be a positive number of seconds or None"),
    "nan-time-limit": (dict(time_limit=math.nan), ValueError, "time_limit must be a positive number"),
    "max-proposals": (dict(max_proposals=0), ValueError, "max_proposals must be at least 1, got 0"),
    "replicas": (dict(replicas=0), ValueError, "replicas must be at least 1, got 0"),
    "threads": (dict(threads=0), ValueError, "threads must be at least 1, got 0"),
    "bool-threads": (dict(threads=True), TypeError, "threads must be an int, got bool"),
}


@pytest.mark.parametrize("change, error, message", BAD_ARGUMENTS.values(), ids=BAD_ARGUMENTS.keys())
def test_bad_arguments_are_refused_with_a_clear_message(change, error, message):
    arguments = {**GOOD, **change}
    positional = [arguments.pop(name) for name in ("target", "n", "p", "k")]
    with pytest.raises(error, match=message):
        corvex.stabilizer_decomposition(*positional, verbose=False, **arguments)
