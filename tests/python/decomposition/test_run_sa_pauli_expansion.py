import math
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import corvex_core
from conftest import ENDLESS_ANNEALING, assert_python_runs_during, random_state

QUICK = dict(initial_temperature=0.1, cooling_rate=0.5, num_iterations_at_temp=30, min_temperature=1e-3)


def stabilizer_state(rng, n, p):
    """A random state p^(-d/2) sum_x w^f(x) |A x + b> with f quadratic, built in NumPy."""
    d = int(rng.integers(0, n + 1))
    while True:
        generators = rng.integers(0, p, size=(d, n))
        if np.linalg.matrix_rank(generators) == d or d == 0:
            break
    offset = rng.integers(0, p, size=n)
    linear = rng.integers(0, p, size=d)
    quadratic = np.triu(rng.integers(0, p, size=(d, d)))
    state = np.zeros(p**n, complex)
    for x in np.ndindex(*([p] * d)):
        x = np.array(x, dtype=int)
        point = (offset + x @ generators) % p if d else offset
        index = int(np.ravel_multi_index(tuple(point), [p] * n))
        phase = (linear @ x + x @ quadratic @ x) % p if d else 0
        state[index] = np.exp(2j * np.pi * phase / p)
    return state / np.linalg.norm(state)


def call(target, n, p, k, basis=(), **kwargs):
    return corvex_core.run_sa_pauli_expansion(target, n, p, k, list(basis), **kwargs)


def test_docstring_and_defaults_equal_explicit_arguments(rng):
    assert "Run SA with Pauli expansion moves (C++ accelerated)." in corvex_core.run_sa_pauli_expansion.__doc__
    target = random_state(rng, 4)
    short = dict(num_iterations_at_temp=3, min_temperature=0.5)
    implicit = call(target, 2, 2, 2, **short)
    explicit = corvex_core.run_sa_pauli_expansion(
        target, 2, 2, 2, [], initial_temperature=1.0, cooling_rate=0.99, rtol=1e-5, atol=1e-8,
        two_func_perturb_prob=0.1, random_replace_prob=0.01, use_real_qubit_moves=False, clifford_ratio=0.0,
        early_exit_threshold=1e-9, seed=42, num_chains=1, enable_tracing=False, fixed_dimension=-1, **short)
    assert_same_result(implicit, explicit)


def assert_same_result(a, b):
    assert a[0] == b[0]
    assert len(a[1]) == len(b[1])
    for x, y in zip(a[1], b[1]):
        np.testing.assert_array_equal(x, y)
    np.testing.assert_array_equal(a[2], b[2])
    assert a[3] == b[3] and a[4] == b[4]
    assert a[5] == b[5]


@pytest.mark.parametrize("n, p, k, num_chains", [(2, 2, 2, 1), (2, 3, 3, 1), (3, 2, 2, 3)])
def test_result_shape_and_reproducibility(rng, n, p, k, num_chains):
    target = random_state(rng, p**n)
    kwargs = dict(QUICK, seed=5, num_chains=num_chains, enable_tracing=True)
    first = call(target, n, p, k, **kwargs)
    second = call(target, n, p, k, **kwargs)
    assert_same_result(first, second)
    size, basis, coefficients, error, cost, trace = first
    assert size == k and len(basis) == k
    assert all(b.shape == (p**n,) and b.dtype == np.complex128 for b in basis)
    assert coefficients.shape == (k,)
    assert error == cost and isinstance(cost, float)
    # The returned coefficients and cost belong to the returned basis.
    residual = np.linalg.norm(target - np.column_stack(basis) @ coefficients)
    assert residual == pytest.approx(cost, abs=1e-10)


def test_trace_records(rng):
    target = random_state(rng, 8)
    *_, trace = call(target, 3, 2, 2, **QUICK, enable_tracing=True)
    levels = 7  # 0.1 * 0.5^j > 1e-3 for j = 0..6
    assert len(trace) == levels * QUICK["num_iterations_at_temp"]
    keys = ["iteration", "temperature", "current_cost", "best_cost", "accepted", "move_type", "k_values"]
    for i, record in enumerate(trace):
        assert list(record) == keys
        assert record["iteration"] == i
        assert record["move_type"] in (0, 1, 2) and isinstance(record["accepted"], bool)
        assert len(record["k_values"]) == 2 and all(0 <= v <= 3 for v in record["k_values"])
    assert call(target, 3, 2, 2, **QUICK)[5] == []


def test_chain_zero_of_many_equals_single_chain(rng):
    target = random_state(rng, 9)
    single = call(target, 2, 3, 2, **QUICK, seed=9, enable_tracing=True)
    many = call(target, 2, 3, 2, **QUICK, seed=9, num_chains=4, enable_tracing=True)
    assert many[4] <= single[4]
    if many[4] == single[4]:
        assert_same_result(single, many)


@pytest.mark.parametrize("seed, chain", [(0, 0), (42, 0), (42, 1), (42, 2), (7, 1000), (2**64 - 1, 1),
                                         (2**64 - 1000003, 1), (2**64 - 1, 2**31 - 1), (123456789, 2**31 - 1)])
def test_chain_seed_is_the_seed_plus_a_step_per_chain_modulo_2_64(seed, chain):
    assert corvex_core.chain_seed(seed, chain) == (seed + chain * 1000003) % 2**64


def lowest_cost_first(costs):
    """The index of the lowest cost, the lowest index among equals, NaN after every
    number; -1 for none."""
    order = sorted(range(len(costs)), key=lambda c: (math.isnan(costs[c]), 0.0 if math.isnan(costs[c]) else costs[c], c))
    return order[0] if order else -1


BEST_CHAIN_CASES = {
    "none": ([], -1),
    "one": ([0.3], 0),
    "lowest": ([0.5, 0.25, 0.75], 1),
    "tie": ([0.5, 0.25, 0.25], 1),
    "tie-first": ([0.1, 0.1, 0.1], 0),
    "signed-zeros-tie": ([0.0, -0.0], 0),
    "nan-last": ([math.nan, 0.9], 1),
    "nan-between": ([0.5, math.nan, 0.25, 0.25], 2),
    "only-nans": ([math.nan, math.nan, math.nan], 0),
    "infinity-before-nan": ([math.nan, math.inf], 1),
    "negative-infinity": ([0.0, -math.inf, math.nan], 1),
    "tiny-difference": ([1e-16, 1e-16 * (1 - 2**-52)], 1),
}


@pytest.mark.parametrize("costs, expected", BEST_CHAIN_CASES.values(), ids=BEST_CHAIN_CASES.keys())
def test_best_chain_is_the_lowest_cost_lowest_index_among_equals_nan_last(costs, expected):
    assert lowest_cost_first(costs) == expected  # the reference agrees with the table
    assert corvex_core.best_chain(costs) == expected


def test_best_chain_agrees_with_the_reference_on_random_costs_with_ties_and_nans():
    rng = np.random.default_rng(11)
    for _ in range(200):
        costs = [float(c) for c in rng.choice([0.0, 0.125, 0.5, 1.0, math.nan, math.inf], size=rng.integers(1, 9))]
        assert corvex_core.best_chain(costs) == lowest_cost_first(costs), costs


@pytest.mark.parametrize("n, p, k, num_chains, seed", [(2, 2, 2, 1, 5), (2, 3, 2, 4, 9), (3, 2, 2, 3, 2**64 - 3)])
def test_chain_costs_are_those_of_single_chain_runs_with_each_chains_seed(rng, n, p, k, num_chains, seed):
    target = random_state(rng, p**n)
    result = call(target, n, p, k, **QUICK, seed=seed, num_chains=num_chains, return_chain_costs=True)
    assert len(result) == 7
    costs = result[6]
    assert len(costs) == num_chains and all(type(cost) is float for cost in costs)
    assert_same_result(result[:6], call(target, n, p, k, **QUICK, seed=seed, num_chains=num_chains))
    assert costs[corvex_core.best_chain(costs)] == result[4] == min(costs)
    for chain, cost in enumerate(costs):
        single = call(target, n, p, k, **QUICK, seed=(seed + chain * 1000003) % 2**64)
        assert cost == single[4]  # full precision, not the six digits of the log


def test_threads_do_not_change_the_result(rng):
    target = random_state(rng, 27)
    runs = [call(target, 3, 3, 3, **QUICK, seed=4, num_chains=5, threads=threads, enable_tracing=True,
                 return_chain_costs=True) for threads in (1, 2, 0, 7)]
    for run in runs[1:]:
        assert_same_result(run, runs[0])
        assert run[6] == runs[0][6]


@pytest.mark.parametrize("n, p, k", [(3, 2, 2), (3, 2, 3), (2, 3, 2)])
def test_planted_targets_are_recovered(n, p, k):
    rng = np.random.default_rng(1000 * n + 10 * p + k)
    states = [stabilizer_state(rng, n, p) for _ in range(k)]
    weights = rng.normal(size=k) + 1j * rng.normal(size=k)
    target = sum(w * s for w, s in zip(weights, states))
    target /= np.linalg.norm(target)
    size, basis, coefficients, error, cost, _ = call(
        target, n, p, k, seed=3, num_chains=2, random_replace_prob=0.2, two_func_perturb_prob=0.2,
        initial_temperature=0.1, cooling_rate=0.9, num_iterations_at_temp=2000)
    assert cost <= 1e-9
    np.testing.assert_allclose(np.column_stack(basis) @ coefficients, target, atol=1e-8)


def test_initial_basis_is_used_as_given(rng):
    target = random_state(rng, 4)
    basis = [np.eye(4)[i] for i in range(4)]
    *_, cost, trace = call(target, 2, 2, 4, basis, initial_temperature=1e-5, enable_tracing=True)
    assert cost == pytest.approx(0.0, abs=1e-12) and trace == []


@pytest.mark.parametrize("chains", [1, 3])
def test_other_python_threads_run_during_a_search(rng, chains):
    target = random_state(rng, 81)
    assert_python_runs_during(lambda progress: call(target, 4, 3, 4, num_chains=chains, progress=progress,
                                                 **ENDLESS_ANNEALING))


GOOD = dict(target=np.ones(8, complex) / math.sqrt(8), n_orig=3, p_prime=2, k_subset_size=2, initial_basis=[])
NAN = float("nan")


@pytest.mark.parametrize(
    "changes, message",
    [
        (dict(n_orig=0, p_prime=1), "n_orig must be positive."),
        (dict(p_prime=1, k_subset_size=0), "p_prime must be at least 2."),
        (dict(k_subset_size=0, fixed_dimension=-5), "k_subset_size must be positive."),
        (dict(fixed_dimension=-2, num_chains=0), "fixed_dimension must be -1 or between 0 and n_orig."),
        (dict(fixed_dimension=4), "fixed_dimension must be -1 or between 0 and n_orig."),
        (dict(num_chains=0, initial_temperature=0.0), "num_chains must be positive."),
        (dict(initial_temperature=NAN), "initial_temperature must be positive."),
        (dict(initial_temperature=-1.0, min_temperature=-1.0), "initial_temperature must be positive."),
        (dict(min_temperature=-1e-9, cooling_rate=1.0), "min_temperature must be non-negative."),
        (dict(cooling_rate=1.0, num_iterations_at_temp=0), "cooling_rate must be in the open interval (0, 1)."),
        (dict(cooling_rate=math.inf), "cooling_rate must be in the open interval (0, 1)."),
        (dict(num_iterations_at_temp=0, rtol=-1.0), "num_iterations_at_temp must be positive."),
        (dict(atol=math.inf), "rtol and atol must be non-negative finite values."),
        (dict(rtol=NAN, two_func_perturb_prob=2.0), "rtol and atol must be non-negative finite values."),
        (dict(two_func_perturb_prob=0.6, random_replace_prob=0.41),
         "move probabilities must be in [0, 1] and sum to at most 1."),
        (dict(random_replace_prob=-0.1), "move probabilities must be in [0, 1] and sum to at most 1."),
        (dict(clifford_ratio=1.01, early_exit_threshold=-1.0), "clifford_ratio must be in [0, 1]."),
        (dict(early_exit_threshold=math.inf, p_prime=2, n_orig=64), "early_exit_threshold must be non-negative."),
        (dict(threads=-1, n_orig=64, target=np.ones(9)), "threads must be non-negative (0: one per usable CPU)."),
        (dict(n_orig=64, target=np.ones(9)), "p_prime ** n_orig is too large."),
        (dict(target=np.ones(9), initial_basis=[np.ones(8)] * 3), "target length must equal p_prime ** n_orig."),
        (dict(initial_basis=[np.ones(8)] * 3), "initial_basis must be empty or have k_subset_size entries."),
        (dict(initial_basis=[np.ones(8), np.ones(7)]),
         "every initial_basis entry must have the same length as target."),
    ],
)
def test_rules_in_order(changes, message):
    with pytest.raises(ValueError) as raised:
        corvex_core.run_sa_pauli_expansion(**{**GOOD, **changes})
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "changes",
    [dict(fixed_dimension=-1), dict(fixed_dimension=3), dict(two_func_perturb_prob=0.6, random_replace_prob=0.4),
     dict(min_temperature=0.0, cooling_rate=0.3)],
)
def test_boundary_values_pass(changes):
    corvex_core.run_sa_pauli_expansion(**{**GOOD, "num_iterations_at_temp": 2, "initial_temperature": 0.01, **changes})


@pytest.mark.parametrize(
    "changes",
    [dict(enable_tracing=1), dict(seed=-1), dict(initial_basis=()), dict(use_real_qubit_moves=0), dict(n_orig=2.0),
     dict(target=np.ones((2, 4)))],
)
def test_conversion_failures_raise_type_error(changes):
    with pytest.raises(TypeError):
        corvex_core.run_sa_pauli_expansion(**{**GOOD, **changes})


@pytest.mark.parametrize("entry", [np.ones((2, 4)), list(np.ones(8)), "abc"], ids=["2d", "list", "str"])
def test_uncastable_basis_entry_raises_type_error_naming_it(entry):
    with pytest.raises(TypeError, match=r"initial_basis\[1\] must be a one-dimensional array of numbers"):
        corvex_core.run_sa_pauli_expansion(**{**GOOD, "initial_basis": [np.ones(8), entry]})


@pytest.mark.parametrize("bad", [math.nan, math.inf])
def test_non_finite_target_amplitudes_are_refused(bad):
    target = np.ones(8, complex)
    target[3] = bad
    with pytest.raises(ValueError, match="non-finite amplitude"):
        corvex_core.run_sa_pauli_expansion(**{**GOOD, "target": target, **QUICK, "num_chains": 2})


def run_logged(code):
    completed = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                               check=True)
    return completed.stderr


def test_log_lines_of_a_cold_start_and_of_several_chains():
    stderr = run_logged("""
        import numpy as np, corvex_core
        target = np.zeros(4, complex); target[1] = 1
        corvex_core.run_sa_pauli_expansion(target, 2, 2, 1, [np.eye(4)[1]], initial_temperature=1e-5)
    """)
    assert stderr == ("SA Pauli Expansion Initial (k=1): Temp=1e-05, Cost=0, Error=0\n"
                      "Finished SA for k=1. Best cost: 0, Best error: 0\n")
    stderr = run_logged("""
        import numpy as np, corvex_core
        target = np.zeros(4, complex); target[1] = 1
        corvex_core.run_sa_pauli_expansion(target, 2, 2, 1, [np.eye(4)[1]], num_chains=2)
    """)
    assert stderr == ("Launching 2 parallel SA chains for k=1...\n"
                      "SA Pauli Expansion Initial (k=1): Temp=1, Cost=0, Error=0\n"
                      "  Reached early exit threshold (0 <= 1e-09). Ending SA early!\n"
                      "Finished SA for k=1. Best cost: 0, Best error: 0\n"
                      "  Chain 0 finished: cost=0, error=0\n"
                      "  Chain 1 finished: cost=0, error=0\n"
                      "Best across 2 chains: cost=0, error=0\n")


def test_progress_lines_follow_the_decades():
    stderr = run_logged("""
        import numpy as np, corvex_core
        target = np.ones(4, complex) / 2
        corvex_core.run_sa_pauli_expansion(target, 2, 2, 1, [np.eye(4)[0]], num_iterations_at_temp=1,
                                           cooling_rate=0.5, min_temperature=0.01, early_exit_threshold=0.0)
    """)
    temps = [line.split(":")[0].strip() for line in stderr.splitlines() if line.startswith("  Temp=")]
    # Levels 1, 0.5, 0.25, 0.125, 0.0625, 0.03125, 0.015625: lines at 0.5 (decade -1) and 0.0625 (-2).
    assert temps == ["Temp=0.5", "Temp=0.0625"]
