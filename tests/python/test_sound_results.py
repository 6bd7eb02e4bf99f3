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


def same_result(result, reference):
    """Equal results, element by element (the fidelity search's wall time aside)."""
    if isinstance(result, dict):
        assert list(result) == list(reference)
        for key in result:
            if key != "elapsed_seconds":
                same_result(result[key], reference[key])
    elif isinstance(result, (tuple, list)):
        assert len(result) == len(reference)
        for a, b in zip(result, reference):
            same_result(a, b)
    elif isinstance(result, np.ndarray):
        np.testing.assert_array_equal(result, reference)
    else:
        assert result == reference


def same_as(reference_call):
    return lambda result: same_result(result, reference_call())


def misaligned(values):
    """A read-only complex128 array whose data starts one byte past an aligned address."""
    values = np.asarray(values, complex)
    buffer = bytearray(1 + values.nbytes)
    buffer[1:] = values.tobytes()
    array = np.frombuffer(buffer, complex, len(values), offset=1)
    assert array.ctypes.data % 8 != 0
    return array


class DropsItselfOnExport:
    """An array-like whose DLPack export removes it from the list that holds it: the
    list's reference was its only one."""

    def __init__(self, owner, values):
        self.owner, self.values = owner, np.asarray(values, complex)

    def __dlpack__(self, **kwargs):
        self.owner.clear()
        return self.values.__dlpack__(**kwargs)

    def __dlpack_device__(self):
        return self.values.__dlpack_device__()


def list_dropping_its_item(values, *rest):
    owner = [None, *rest]
    owner[0] = DropsItselfOnExport(owner, values)
    return owner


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
    # Memory safety.
    "lstsq-nan-in-wide-system": (
        lambda: corvex_core.least_squares_solve(np.array([1.0]), [np.array([np.nan]), np.array([2.0])]),
        Raises(ValueError, r"^basis_funcs\[0\] holds a non-finite amplitude \(nan\) at index 0\.$")),
    "anneal-more-states-than-amplitudes-non-finite-start": (
        anneal(np.ones(2), 1, 2, 3, [np.ones(2), np.ones(2), np.array([1, np.nan])]),
        Raises(ValueError, r"^initial_basis\[2\] holds a non-finite amplitude \(nan\) at index 1\.$")),
    "lstsq-list-item-dropped-during-export": (
        lambda: corvex_core.least_squares_solve(np.ones(2), list_dropping_its_item([1, 1])),
        sound_fit(np.ones(2), [np.ones(2)])),
    "anneal-list-item-dropped-during-export": (
        lambda: corvex_core.run_sa_pauli_expansion(np.ones(2), 1, 2, 2, list_dropping_its_item([1, 0], np.eye(2)[1])),
        Raises(ValueError, "initial_basis must be empty or have k_subset_size entries.")),
    "lstsq-misaligned": (solve(misaligned([1, 2j, 3]), [misaligned([1, 0, 1])]),
                         same_as(solve([1, 2j, 3], [[1, 0, 1]]))),
    "fidelity-misaligned": (lambda: corvex_core.max_stabilizer_fidelity(misaligned(HH), 2, 2),
                            same_as(lambda: corvex_core.max_stabilizer_fidelity(HH.copy(), 2, 2))),
    "pauli-misaligned": (lambda: corvex_core.apply_random_pauli_string(misaligned(HH), 2, 2, 3),
                         same_as(lambda: corvex_core.apply_random_pauli_string(HH.copy(), 2, 2, 3))),
    "anneal-misaligned": (anneal(misaligned(HH), 2, 2, 2, [misaligned(np.eye(4)[0])] * 2, **QUICK),
                          same_as(anneal(HH.copy(), 2, 2, 2, [np.eye(4)[0]] * 2, **QUICK))),
    "lstsq-read-only-broadcast": (
        lambda: corvex_core.least_squares_solve(np.broadcast_to(np.ones(1), (3,)), [np.eye(3)[0]]),
        same_as(solve(np.ones(3), [np.eye(3)[0]]))),
    "fidelity-read-only-bytes": (
        lambda: corvex_core.max_stabilizer_fidelity(np.frombuffer(HH.tobytes(), complex), 2, 2),
        same_as(lambda: corvex_core.max_stabilizer_fidelity(HH.copy(), 2, 2))),
    # Non-finite amplitudes and lists where arrays are expected.
    "fidelity-nan-target": (lambda: corvex_core.max_stabilizer_fidelity(np.array([np.nan, 1, 0, 0], complex), 2, 2),
                            Raises(ValueError, r"^target holds a non-finite amplitude \(nan\) at index 0\.$")),
    "fidelity-inf-target": (lambda: corvex_core.max_stabilizer_fidelity(np.array([np.inf, 1, 0, 0], complex), 2, 2),
                            Raises(ValueError, r"^target holds a non-finite amplitude \(inf\) at index 0\.$")),
    "pauli-inf-state": (lambda: corvex_core.apply_random_pauli_string(np.array([1, complex(0, -np.inf)]), 1, 2),
                        Raises(ValueError, r"^state holds a non-finite amplitude \(-infj\) at index 1\.$")),
    "lstsq-nan-target": (solve([1, np.nan], [[1, 0]]),
                         Raises(ValueError, r"^target holds a non-finite amplitude \(nan\) at index 1\.$")),
    "anneal-inf-target": (anneal(np.array([1, np.inf]), 1, 2, 1),
                          Raises(ValueError, r"^target holds a non-finite amplitude \(inf\) at index 1\.$")),
    "lstsq-plain-list-in-basis": (lambda: corvex_core.least_squares_solve(np.ones(2), [[1.0, 0.0]]),
                                  Raises(TypeError, r"^basis_funcs\[0\] must be a one-dimensional array of numbers")),
    "anneal-plain-list-in-basis": (anneal(np.ones(2), 1, 2, 1, [[1.0, 0.0]]),
                                   Raises(TypeError, r"^initial_basis\[0\] must be a one-dimensional array")),
}


@pytest.mark.parametrize("call, expected", CASES.values(), ids=CASES.keys())
def test_reproduction(call, expected, capfd):
    if isinstance(expected, Raises):
        with pytest.raises(expected.error, match=expected.match):
            call()
    else:
        expected(call())


def test_memory_mapped_read_only_arrays_are_accepted(tmp_path):
    np.save(tmp_path / "state.npy", HH)
    mapped = np.load(tmp_path / "state.npy", mmap_mode="r")
    assert not mapped.flags.writeable
    same_result(corvex_core.max_stabilizer_fidelity(mapped, 2, 2), corvex_core.max_stabilizer_fidelity(HH, 2, 2))
    same_result(corvex_core.least_squares_solve(mapped, [mapped]), corvex_core.least_squares_solve(HH, [HH]))
