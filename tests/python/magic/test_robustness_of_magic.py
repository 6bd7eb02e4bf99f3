import math
from functools import lru_cache

import numpy as np
import pytest
import scipy.optimize as optimize
import scipy.sparse as sparse

import corvex
import corvex_core
from conftest import _gate_matrices, interrupt_python, random_state, stabilizer_states
from corvex import robustness_of_magic


@lru_cache(maxsize=None)
def robustness_over_every_state(n, p, entries):
    """R(rho) (rho's entries as bytes, for the cache) from the full linear program over
    the orbit's stabilizer states, in the basis of matrix entries: min sum (x+ + x-)
    subject to sum_j (x+_j - x-_j) Re/Im |s_j><s_j| = Re/Im rho."""
    rho = np.frombuffer(entries, dtype=complex)
    states = stabilizer_states(n, p)
    projectors = np.einsum("ja,jb->jab", states, states.conj()).reshape(len(states), -1)
    columns = np.vstack([projectors.real.T, projectors.imag.T])
    equality = np.hstack([columns, -columns])
    target = np.concatenate([rho.real, rho.imag])
    solution = optimize.linprog(np.ones(2 * len(states)), A_eq=sparse.csc_matrix(equality), b_eq=target,
                                bounds=(0, None), method="highs")
    # Taken on the solution's own figures rather than the solver's status: a point that
    # is feasible, a dual y with equality^T y <= 1, and the two objectives agreeing, all
    # an order below the tightest comparison made with the value (rel=1e-8).
    assert solution.x is not None, solution.message
    y = solution.eqlin.marginals
    assert np.abs(equality @ solution.x - target).max() <= 1e-9 and solution.x.min() >= -1e-9, solution.message
    assert (equality.T @ y).max() <= 1 + 1e-9, solution.message
    assert abs(solution.fun - target @ y) <= 1e-9 * max(1.0, solution.fun), solution.message
    return solution.fun


def random_density_matrix(rng, length, rank):
    vectors = rng.normal(size=(length, rank)) + 1j * rng.normal(size=(length, rank))
    rho = vectors @ vectors.conj().T
    return rho / np.trace(rho).real


def projector(state):
    return np.outer(state, state.conj())


def depolarised(state, level):
    return (1 - level) * projector(state) + level * np.eye(len(state)) / len(state)


def named_rho(name, rng):
    """(rho, n, p) for the cases compared with the full program."""
    cases = {
        "t": lambda: (projector(corvex.t_state()), 1, 2),
        "t2": lambda: (projector(corvex.t_state(2)), 2, 2),
        "t2_depolarised": lambda: (depolarised(corvex.t_state(2), 0.2), 2, 2),
        "mixed_2_qubits": lambda: (random_density_matrix(rng, 4, 2), 2, 2),
        "mixed_3_qubits": lambda: (random_density_matrix(rng, 8, 3), 3, 2),
        "pure_3_qubits": lambda: (projector(random_state(rng, 8)), 3, 2),
        "strange": lambda: (projector(corvex.strange_state()), 1, 3),
        "norrell": lambda: (projector(corvex.norrell_state()), 1, 3),
        "mixed_qutrit": lambda: (random_density_matrix(rng, 3, 2), 1, 3),
        "pure_2_qutrits": lambda: (projector(random_state(rng, 9)), 2, 3),
        "mixed_2_qutrits": lambda: (random_density_matrix(rng, 9, 3), 2, 3),
        "pure_ququint": lambda: (projector(random_state(rng, 5)), 1, 5),
        "mixed_ququint": lambda: (random_density_matrix(rng, 5, 2), 1, 5),
    }
    return cases[name]()


@pytest.mark.parametrize("name", ["t", "t2", "t2_depolarised", "mixed_2_qubits", "mixed_3_qubits", "pure_3_qubits",
                                  "strange", "norrell", "mixed_qutrit", "pure_2_qutrits", "mixed_2_qutrits",
                                  "pure_ququint", "mixed_ququint"])
def test_equals_the_full_program_and_its_certificates_hold(name, rng):
    rho, n, p = named_rho(name, rng)
    result = robustness_of_magic(rho, n, p, tol=1e-9)
    expected = robustness_over_every_state(n, p, rho.tobytes())
    assert result.converged
    assert result.lower_bound <= expected * (1 + 1e-8) and expected <= result.upper_bound * (1 + 1e-8)
    assert result.value == pytest.approx(expected, rel=1e-7)
    # The decomposition: stabilizer rows that rebuild rho at the stated cost.
    keys = {key for key in map(_key, stabilizer_states(n, p))}
    assert all(_key(row) in keys for row in result.states)
    rebuilt = np.einsum("j,ja,jb->ab", result.coefficients, result.states, result.states.conj())
    assert np.abs(rebuilt - rho).max() < 1e-9
    assert np.abs(result.coefficients).sum() == pytest.approx(result.upper_bound, rel=1e-12)
    # The witness: max over every stabilizer state of |tr(W sigma)| is 1, and tr(W rho) the lower bound.
    states = stabilizer_states(n, p)
    expectations = np.einsum("ja,ab,jb->j", states.conj(), result.dual_witness, states).real
    assert np.abs(expectations).max() == pytest.approx(1, abs=1e-9)
    assert np.vdot(result.dual_witness, rho).real == pytest.approx(result.lower_bound, rel=1e-9)
    lower, upper = result.verify()
    assert lower == pytest.approx(result.lower_bound, rel=1e-9) and upper == pytest.approx(result.upper_bound, rel=1e-12)


def _key(state):
    lead = state[np.argmax(np.abs(state) > 1e-9)]
    return (np.round((state * np.conj(lead) / abs(lead)).view(float), 7) + 0.0).tobytes()


def test_t_state_is_root_two_and_depolarising_scales_it():
    # One qubit: R = max(1, |x| + |y| + |z|) of the Bloch vector; T's is (1, 1, 0) / sqrt 2.
    assert robustness_of_magic(corvex.t_state(), 1, 2).value == pytest.approx(math.sqrt(2), abs=1e-9)
    for level in (0.1, 0.2, 0.5):
        expected = max(1.0, (1 - level) * math.sqrt(2))
        assert robustness_of_magic(depolarised(corvex.t_state(), level), 1, 2).value == pytest.approx(expected, abs=1e-8)


def test_a_state_vector_counts_as_its_projector(rng):
    psi = random_state(rng, 9) * 3.0
    from_vector = robustness_of_magic(psi, 2, 3)
    assert from_vector.value == pytest.approx(robustness_of_magic(projector(psi / 3.0), 2, 3).value, rel=1e-8)
    assert np.allclose(from_vector.rho, projector(psi / 3.0))


def test_stabilizer_states_and_their_mixtures_have_robustness_one(rng):
    states = stabilizer_states(2, 3)
    weights = rng.dirichlet(np.ones(4))
    mixture = sum(w * projector(states[j]) for w, j in zip(weights, rng.choice(len(states), 4, replace=False)))
    assert robustness_of_magic(mixture, 2, 3).value == pytest.approx(1, abs=1e-9)
    assert robustness_of_magic(states[100], 2, 3).value == pytest.approx(1, abs=1e-9)


@pytest.mark.parametrize("n, p", [(2, 2), (3, 2), (2, 3)])
def test_unchanged_by_random_clifford_circuits(n, p, rng):
    rho = random_density_matrix(rng, p**n, 2)
    gates = _gate_matrices(n, p)
    circuit = np.eye(p**n)
    for g in rng.integers(len(gates), size=30):
        circuit = gates[g] @ circuit
    before = robustness_of_magic(rho, n, p).value
    after = robustness_of_magic(circuit @ rho @ circuit.conj().T, n, p).value
    assert after == pytest.approx(before, rel=1e-7)


def test_time_limit_returns_a_valid_bracket(rng):
    rho = random_density_matrix(rng, 8, 2)
    # A limit that has passed when it is first looked at, on any machine.
    result = robustness_of_magic(rho, 3, 2, time_limit=1e-9)
    expected = robustness_over_every_state(3, 2, rho.tobytes())
    assert not result.converged
    assert result.lower_bound <= expected + 1e-9 <= result.upper_bound + 2e-9
    rebuilt = np.einsum("j,ja,jb->ab", result.coefficients, result.states, result.states.conj())
    assert np.abs(rebuilt - rho).max() < 1e-9


def test_iterations_reach_the_callback_and_the_repr_reads():
    steps = []
    result = robustness_of_magic(corvex.t_state(2), 2, 2, callback=steps.append)
    assert [step.iteration for step in steps] == list(range(1, result.iterations + 1))
    assert all(step.lower_bound <= step.upper_bound * (1 + 1e-9) for step in steps)
    assert "robustness iteration 1:" in str(steps[0])
    assert repr(result).startswith("RobustnessResult(value=1.7475") and "converged=True" in repr(result)


@pytest.mark.parametrize("rho, message", [
    (np.array([[0.5, 0.3], [0.1, 0.5]]), "not Hermitian"),
    (np.eye(2) * 0.6, "unit trace"),
    (np.array([[1.2, 0], [0, -0.2]]), "not positive semidefinite"),
    (np.eye(3) / 3, "got shape"),
    (np.zeros(2), "zero"),
    (np.array([[np.nan, 0], [0, 1]]), "non-finite"),
])
def test_bad_density_matrices_are_refused(rho, message):
    with pytest.raises(ValueError, match=message):
        robustness_of_magic(rho, 1, 2)


def test_rounding_within_the_tolerance_is_accepted():
    rho = projector(corvex.t_state()) + np.diag([1e-11, -1e-11])  # trace 1, eigenvalue -1e-11
    assert robustness_of_magic(rho, 1, 2).value == pytest.approx(math.sqrt(2), abs=1e-8)


@pytest.mark.parametrize("scale", [1e130, 1e-130, 3.0, 1e-7])
def test_a_state_vector_of_any_representable_scale_has_the_robustness_of_its_direction(scale):
    assert robustness_of_magic(scale * corvex.t_state(), 1, 2).value == pytest.approx(math.sqrt(2), abs=1e-8)


@pytest.mark.parametrize("scale", [1e160, 1e-160, 1e300])
def test_a_state_vector_whose_squared_norm_double_precision_cannot_hold_is_refused(scale):
    with pytest.raises(ValueError, match=r"squared norm, about 1e[-0-9]+, is outside the range"):
        robustness_of_magic(scale * corvex.t_state(), 1, 2)


@pytest.mark.parametrize("arguments, message", [
    ({"p": 4}, "prime"), ({"n": 0, "rho": np.ones(1)}, "n must be at least 1"), ({"tol": 0}, "tol"), ({"tol": 1}, "tol"), ({"time_limit": 0}, "time_limit"),
    ({"batch": 0}, "batch"), ({"pool": 0}, "pool"), ({"threads": 0}, "threads"),
])
def test_bad_options_are_refused(arguments, message):
    call = {"rho": np.eye(2) / 2, "n": 1, "p": 2, **arguments}
    with pytest.raises(ValueError, match=message):
        robustness_of_magic(call.pop("rho"), call.pop("n"), call.pop("p"), **call)


@pytest.mark.parametrize("n, p", [(2, 2), (3, 2), (1, 3), (2, 3), (1, 5), (1, 7)])
def test_the_pricing_search_lists_every_state_with_its_expectation(n, p, rng):
    states = stabilizer_states(n, p)
    matrix = rng.normal(size=(p**n, p**n)) + 1j * rng.normal(size=(p**n, p**n))
    w = matrix + matrix.conj().T
    expected = np.einsum("ja,ab,jb->j", states.conj(), w, states).real
    largest, values, rows = corvex_core.largest_stabilizer_expectations(w.ravel(), n, p, count=10**6)
    assert largest == pytest.approx(np.abs(expected).max(), rel=1e-12)
    assert len(values) == len(states) and len({_key(row) for row in rows}) == len(states)
    assert np.allclose(np.einsum("ja,ab,jb->j", rows.conj(), w, rows).real, values, atol=1e-12)
    assert np.all(np.diff(np.abs(values)) <= 1e-12)
    ordered = np.sort(np.abs(expected))
    level = (ordered[-7] + ordered[-8]) / 2  # between two values: rounding cannot move a state across
    _, top, _ = corvex_core.largest_stabilizer_expectations(w.ravel(), n, p, count=5, min_value=level)
    assert np.allclose(np.abs(top), ordered[::-1][:5])
    _, above, _ = corvex_core.largest_stabilizer_expectations(w.ravel(), n, p, count=100, min_value=level)
    assert len(above) == 7


@pytest.mark.parametrize("arguments, message", [
    ({"operator": np.array([[1, 1j], [1j, 1]]).ravel()}, "Hermitian"),
    ({"operator": np.eye(3).ravel()}, "entries"),
    ({"d": 4}, "prime"),
    ({"count": 0}, "count"),
    ({"min_value": math.nan}, "NaN"),
    ({"threads": -1}, "threads"),
    ({"operator": np.array([np.inf, 0, 0, 1])}, "non-finite"),
    ({"n": 12}, "2\\^63"),
])
def test_the_pricing_search_refuses_bad_arguments(arguments, message):
    call = {"operator": np.eye(2).ravel(), "n": 1, "d": 2, **arguments}
    with pytest.raises(ValueError, match=message):
        corvex_core.largest_stabilizer_expectations(**call)


def test_the_pricing_search_stops_on_ctrl_c():
    code = ("import numpy as np, corvex_core\n"
            "corvex_core.largest_stabilizer_expectations(np.eye(2**9).ravel(), 9, 2, progress=announce)\n"
            "print('finished', flush=True)\n")
    returncode, out, err = interrupt_python(code)
    assert returncode != 0 and "finished" not in out and "KeyboardInterrupt" in err
