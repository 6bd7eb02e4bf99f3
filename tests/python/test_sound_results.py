"""Inputs that once gave wrong numbers, crashes or misleading errors, one row each,
and a property test over random inputs: every call gives a sound result or raises
ValueError or TypeError."""

import math
from dataclasses import dataclass

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import corvex_core

QUICK = dict(initial_temperature=0.1, cooling_rate=0.5, num_iterations_at_temp=30, min_temperature=1e-3)
H = np.array([math.cos(math.pi / 8), math.sin(math.pi / 8)], complex)
HH = np.kron(H, H)


def norm(vector):
    """Euclidean norm, scaled so that squares near the overflow threshold do not overflow."""
    scale = np.abs(vector).max(initial=0.0)
    # Real divisions: dividing a complex array by a subnormal scale overflows (NumPy
    # takes its reciprocal) and gives nan.
    parts = np.concatenate([np.real(vector), np.imag(vector)])
    return scale * np.linalg.norm(parts / scale) if scale > 0 else 0.0


def fit_residual(target, basis, coefficients):
    """||target - sum_j c_j basis_j||, recomputed here."""
    return norm(target - np.column_stack(basis) @ coefficients)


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


def close_to(expected):
    def check(value):
        assert value == pytest.approx(expected, rel=1e-12)
    return check


def misaligned(values):
    """A complex128 array whose data starts one byte past an aligned address."""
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
    # Fidelities are squares of amplitude sums: 1e200 overflowed F_max to inf, 1e-170 underflowed it to 0.
    "fidelity-huge-target": (lambda: corvex_core.max_stabilizer_fidelity(1e200 * HH, 2, 2),
                             Raises(ValueError, r"^the state's squared norm, about 1e400, is outside the range")),
    "fidelity-tiny-target": (lambda: corvex_core.max_stabilizer_fidelity(1e-170 * HH, 2, 2),
                             Raises(ValueError, r"about 1e-340, is outside the range a search can hold")),
    "closest-huge-target": (lambda: corvex_core.closest_stabilizer_states(1e200 * HH, 2, 2),
                            Raises(ValueError, r"^the state's squared norm, about 1e400,")),
    "fidelity-large-target": (lambda: corvex_core.max_stabilizer_fidelity(1e100 * HH, 2, 2)["f_max"],
                              close_to(1e200 * math.cos(math.pi / 8) ** 4)),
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
def test_reproduction(call, expected):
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


# Random calls of every entry: shapes, dtypes, lengths, layouts, non-finite and
# extreme amplitudes, and argument values in and out of range. Half the calls have no
# fault at all and reach the computation; in the others each kind of fault is drawn
# about one time in eight.
SHAPES = [(1, 2), (2, 2), (3, 2), (1, 3), (2, 3), (1, 5), (2, 5)]  # (n, p) of small states
NON_FINITE = [math.nan, math.inf, -math.inf, complex(0, math.nan), complex(1, -math.inf)]
DTYPES = [np.complex128, np.complex64, np.float64, np.float32, np.int64, np.int8, np.bool_]
LAYOUTS = ["plain", "strided", "misaligned", "read-only", "broadcast"]
BAD_LAYOUTS = ["two-dimensional", "list"]


def rarely(faulty, usual, *unusual):
    """Draws from `usual`, or when `faulty` about one time in eight one of the
    `unusual` values."""
    if not faulty:
        return usual
    return st.sampled_from([False] * 7 + [True]).flatmap(lambda odd: st.sampled_from(unusual) if odd else usual)


@st.composite
def arrays(draw, length, faulty):
    finite = st.lists(st.floats(-10, 10), min_size=length, max_size=length)
    values = np.array(draw(finite)) + 1j * np.array(draw(finite))
    values *= draw(st.sampled_from([1.0] * 6 + [1e150, 1e-150, 1e300, 0.0]))
    if length and draw(rarely(faulty, st.just(False), True)):
        values[draw(st.integers(0, length - 1))] = draw(st.sampled_from(NON_FINITE))
    dtype = draw(st.sampled_from(DTYPES))
    with np.errstate(all="ignore"):  # non-finite values to integer types, overflow to float32
        array = (values if np.issubdtype(dtype, np.complexfloating) else values.real).astype(dtype)
    layout = draw(rarely(faulty, st.sampled_from(LAYOUTS), *BAD_LAYOUTS))
    if layout == "strided":
        return np.repeat(array, 2)[::2]
    if layout == "misaligned":
        buffer = bytearray(1 + array.nbytes)
        buffer[1:] = array.tobytes()
        return np.frombuffer(buffer, array.dtype, length, offset=1)
    if layout == "read-only":
        array.setflags(write=False)
    if layout == "broadcast" and length:
        return np.broadcast_to(array[:1], (length,))
    if layout == "two-dimensional":
        return array.reshape(1, length)
    if layout == "list":
        return array.tolist()
    return array


# Annealing options: usual values, and for one option at a time a value out of range.
ANNEALING_OPTIONS = {
    "initial_temperature": ([1.0, 0.1], [0.0, -1.0, math.nan, math.inf]),
    "cooling_rate": ([0.5, 0.3], [0.0, 1.0, math.nan]),
    "num_iterations_at_temp": ([1, 3], [0, -1, 2**31]),
    "min_temperature": ([0.01, 0.05, 0.0], [-1.0, math.nan]),
    "rtol": ([1e-5, 0.0], [-1.0, math.nan]),
    "atol": ([1e-8, 0.0], [math.inf]),
    "two_func_perturb_prob": ([0.1, 0.5], [1.5, math.nan]),
    "random_replace_prob": ([0.01, 0.3], [-0.1, 0.9]),
    "use_real_qubit_moves": ([False, True], [0]),
    "clifford_ratio": ([0.0, 0.5, 1.0], [2.0]),
    "early_exit_threshold": ([1e-9, 0.0], [-1.0, math.inf]),
    "seed": ([0, 7, 2**64 - 1], [-1, 2**64]),
    "num_chains": ([1, 2], [0]),
    "enable_tracing": ([False, True], [1]),
}


@st.composite
def calls(draw):
    """(entry name, positional arguments, keyword arguments)."""
    entry = draw(st.sampled_from(["least_squares_solve", "run_sa_pauli_expansion", "apply_random_pauli_string",
                                  "max_stabilizer_fidelity", "closest_stabilizer_states"]))
    faulty = draw(st.booleans())
    n, p = draw(st.sampled_from(SHAPES))
    length = draw(rarely(faulty, st.just(p**n), 0, 1, 3, 7))
    n = draw(rarely(faulty, st.just(n), -1, 0, 2**31))
    p = draw(rarely(faulty, st.just(p), -1, 0, 1, 4))
    target = draw(arrays(length, faulty))
    lengths = rarely(faulty, st.just(length), 0, length - 1, length + 1).filter(lambda x: x >= 0)
    basis_arrays = lengths.flatmap(lambda size: arrays(size, faulty))
    if entry == "least_squares_solve":
        basis = draw(st.lists(basis_arrays, max_size=4))
        tolerance = rarely(faulty, st.sampled_from([1e-5, 1e-8, 0.0, 10.0]), -1.0, math.nan, math.inf)
        return entry, (target, basis, draw(tolerance), draw(tolerance)), {}
    if entry == "apply_random_pauli_string":
        seed = draw(rarely(faulty, st.sampled_from([0, 42, 2**64 - 1]), -1))
        return entry, (target, n, p, seed, draw(rarely(faulty, st.booleans(), 1))), {}
    if entry == "max_stabilizer_fidelity":
        return entry, (target, n, p), {}
    if entry == "closest_stabilizer_states":
        count = draw(rarely(faulty, st.sampled_from([1, 3, 1000]), 0, -1, 2**62))
        return entry, (target, n, p, count, draw(rarely(faulty, st.sampled_from([0.0, 0.3]), math.nan))), {}
    k = draw(rarely(faulty, st.integers(1, 3), -1, 0))
    basis = draw(st.lists(basis_arrays, min_size=max(k, 0), max_size=max(k, 0)) | st.just([]))
    options = {name: draw(st.sampled_from(usual)) for name, (usual, _) in ANNEALING_OPTIONS.items()}
    options["fixed_dimension"] = draw(rarely(faulty, st.integers(-1, max(n, 0)), -2, n + 1))
    out_of_range = draw(rarely(faulty, st.just(None), *ANNEALING_OPTIONS))
    if out_of_range is not None:
        options[out_of_range] = draw(st.sampled_from(ANNEALING_OPTIONS[out_of_range][1]))
    return entry, (target, n, p, k, basis), options


def as_complex(array):
    return np.asarray(array, dtype=complex)


def check_sound(entry, args, result):
    """The result of a call that did not raise: shapes as documented, finite numbers,
    residuals and costs equal to those recomputed here."""
    target = as_complex(args[0])
    scale = float(norm(target))
    if entry == "least_squares_solve":
        success, coefficients, residual = result
        basis = [as_complex(b)[: len(target)] for b in args[1]]
        assert coefficients.shape == (len(basis),) and np.all(np.isfinite(coefficients))
        assert math.isfinite(residual) and 0 <= residual <= scale * (1 + 1e-9)
        if basis and 1e-100 < scale < 1e100 and all(np.abs(b).max(initial=0) < 1e100 for b in basis):
            with np.errstate(all="ignore"):
                recomputed = fit_residual(target, basis, coefficients)
            if math.isfinite(recomputed):
                assert residual == pytest.approx(recomputed, rel=1e-6, abs=1e-6 * scale + 1e-300)
        if success:  # with no basis vectors rtol plays no part
            assert residual <= args[2] * scale + args[3] if basis else args[3] > scale
    elif entry == "apply_random_pauli_string":
        projected, letters = result
        assert projected.shape == target.shape and np.all(np.isfinite(projected))
        assert len(letters) == args[1] and set(letters) <= set("IXYZ")
    elif entry == "max_stabilizer_fidelity":
        assert 0 <= result["f_max"] <= scale * scale * (1 + 1e-9)  # inf where the square overflows
        assert len(result["f_max_per_k"]) == args[1] + 1
    elif entry == "closest_stabilizer_states":
        overlaps, states = result
        assert len(overlaps) <= args[3] and states.shape == (len(overlaps), len(target))
        assert len(overlaps) >= 1 or args[4] > 0  # a threshold may leave no state
        assert np.all(np.diff(overlaps) <= 0) and np.all(overlaps >= args[4])
        np.testing.assert_allclose(np.linalg.norm(states, axis=1), 1, rtol=1e-12)
        if 1e-100 < scale < 1e100:
            np.testing.assert_allclose(overlaps, np.abs(states.conj() @ target) ** 2, rtol=1e-9, atol=1e-12 * scale**2)
    else:
        k, basis, coefficients, error, cost, trace = result
        assert k == args[3] and len(basis) == k and coefficients.shape == (k,)
        assert all(state.shape == target.shape for state in basis)
        assert math.isfinite(cost) and error == cost
        assert cost == pytest.approx(fit_residual(target, basis, coefficients), rel=1e-6, abs=1e-9 * scale + 1e-12)


@settings(max_examples=400, deadline=None, derandomize=True, database=None,
          suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])
@given(calls())
def test_every_call_gives_a_sound_result_or_value_or_type_error(call):
    entry, args, options = call
    try:
        result = getattr(corvex_core, entry)(*args, **options)
    except (ValueError, TypeError):
        return
    check_sound(entry, args, result)
