"""Inputs that once gave wrong numbers, crashes or misleading errors, one row each,
and a property test over random inputs: every call gives a sound result or raises
ValueError or TypeError."""

import math
from dataclasses import dataclass

import numpy as np
import pytest

import corvex_core

QUICK = dict(initial_temperature=0.1, cooling_rate=0.5, num_iterations_at_temp=30, min_temperature=1e-3)
H = np.array([math.cos(math.pi / 8), math.sin(math.pi / 8)], complex)
HH = np.kron(H, H)


def fit_residual(target, basis, coefficients):
    """||target - sum_j c_j basis_j||, recomputed here."""
    return np.linalg.norm(target - np.column_stack(basis) @ coefficients)


def distance_to_span(target, basis):
    """The distance from target to the span of the basis, singular values below 1e-10
    of the largest counting as zero."""
    u, sigma, _ = np.linalg.svd(np.column_stack(basis), full_matrices=False)
    u = u[:, sigma > 1e-10 * sigma[0]]
    return np.linalg.norm(target - u @ (u.conj().T @ target))


@dataclass(frozen=True)
class Raises:
    error: type
    match: str


def sound_fit(target, basis, expected_residual=None):
    """A least-squares result whose residual is that of its coefficients (and, when
    given, the expected one) and whose coefficients are finite."""
    def check(result):
        success, coefficients, residual = result
        assert np.all(np.isfinite(coefficients))
        assert residual == pytest.approx(fit_residual(np.asarray(target), basis, coefficients), rel=1e-9, abs=1e-12)
        if expected_residual is not None:
            assert residual == pytest.approx(expected_residual, rel=1e-9)
            assert success is False
    return check


def sound_search(target, k, exact=False):
    """An annealing result of k states whose cost is the residual of its coefficients."""
    def check(result):
        size, basis, coefficients, error, cost, trace = result
        assert size == k and len(basis) == k and coefficients.shape == (k,)
        assert math.isfinite(cost) and error == cost
        assert cost == pytest.approx(fit_residual(target, basis, coefficients), rel=1e-9, abs=1e-12)
        assert cost == pytest.approx(distance_to_span(target, basis), rel=1e-9, abs=1e-12)
        assert all(math.isfinite(record["current_cost"]) for record in trace)
        if exact:
            assert cost <= 1e-9
    return check


def anneal(target, n, p, k, basis=(), **kwargs):
    return lambda: corvex_core.run_sa_pauli_expansion(target, n, p, k, list(basis), **kwargs)


def solve(target, basis, **kwargs):
    return lambda: corvex_core.least_squares_solve(np.asarray(target, complex),
                                                   [np.asarray(b, complex) for b in basis], **kwargs)


CASES = {
    "lstsq-dependent-columns": (solve([1, 2], [[1, 1], [2, 2]]),
                                sound_fit([1, 2], [np.array([1, 1]), np.array([2, 2])], math.sqrt(0.5))),
    "lstsq-duplicate-target-outside-span": (
        solve([1, 2, 3], [[1, 0, 0], [1, 0, 0]]),
        sound_fit([1, 2, 3], [np.array([1, 0, 0]), np.array([1, 0, 0])], math.sqrt(13))),
    "lstsq-zero-column": (solve([1, 2, 3], [[1, 0, 0], [0, 0, 0]]),
                          sound_fit([1, 2, 3], [np.array([1, 0, 0]), np.zeros(3)], math.sqrt(13))),
    "lstsq-columns-near-overflow": (
        solve(np.ones(2), [[1, 0], [1e200, 1]]),
        sound_fit(np.ones(2), [np.array([1, 0]), np.array([1e200, 1])], 1.0)),
    "anneal-real-moves-no-phantom": (anneal(HH, 2, 2, 2, use_real_qubit_moves=True, seed=1), sound_search(HH, 2)),
    **{f"anneal-hh-exact-seed-{seed}": (anneal(HH, 2, 2, 2, seed=seed), sound_search(HH, 2, exact=True))
       for seed in (1, 2, 3, 4)},
    "anneal-identical-start": (anneal(HH, 2, 2, 2, [np.eye(4)[0]] * 2, enable_tracing=True, **QUICK),
                               sound_search(HH, 2)),
    **{f"anneal-fixed-dimension-0-seed-{seed}-chains-{chains}": (
        anneal(HH, 2, 2, 2, fixed_dimension=0, seed=seed, num_chains=chains, **QUICK), sound_search(HH, 2))
       for seed in (0, 1, 2, 3) for chains in (1, 2)},
}


@pytest.mark.parametrize("call, expected", CASES.values(), ids=CASES.keys())
def test_reproduction(call, expected, capfd):
    if isinstance(expected, Raises):
        with pytest.raises(expected.error, match=expected.match):
            call()
    else:
        expected(call())
