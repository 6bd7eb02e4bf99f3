import math
import re
from functools import lru_cache

import clarabel
import numpy as np
import pytest
import scipy.sparse as sparse

import corvex
import corvex_core
from conftest import interrupt_python, phase_free_key, random_state, stabilizer_states
from corvex import stabilizer_extent

XI_T = 4 - 2 * math.sqrt(2)


# The reference solves are judged by their own figures: a duality gap and residuals
# an order below the tightest comparison made with them (rel=1e-8). Clarabel is asked
# for more; whether it gets to that last digit is rounding's choice, and then its
# status word says "AlmostSolved" for an answer still good far past this.
REFERENCE_TOL = 1e-9


def clarabel_norm_sum(first, second, rhs):
    """min sum_j ||(a_j, b_j)|| subject to first a + second b = rhs, by Clarabel: variables
    (t, a, b) in three blocks, the cone of column j holding (t_j, a_j, b_j). The answer
    is taken when the solution's relative gap and residuals are within REFERENCE_TOL."""
    rows, m = first.shape
    equality = sparse.hstack([sparse.csc_matrix((rows, m)), sparse.csc_matrix(first), sparse.csc_matrix(second)])
    # Rows 3j, 3j + 1, 3j + 2 pick t_j, a_j, b_j with sign -1.
    picks = sparse.csc_matrix((-np.ones(3 * m), (np.arange(3 * m), (np.arange(3 * m) % 3) * m + np.arange(3 * m) // 3)),
                              shape=(3 * m, 3 * m))
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    settings.tol_gap_abs = settings.tol_gap_rel = settings.tol_feas = 1e-11
    solver = clarabel.DefaultSolver(sparse.csc_matrix((3 * m, 3 * m)), np.concatenate([np.ones(m), np.zeros(2 * m)]),
                                    sparse.vstack([equality, picks]).tocsc(), np.concatenate([rhs, np.zeros(3 * m)]),
                                    [clarabel.ZeroConeT(rows)] + [clarabel.SecondOrderConeT(3)] * m, settings)
    solution = solver.solve()
    gap = abs(solution.obj_val - solution.obj_val_dual) / max(1.0, abs(solution.obj_val))
    assert max(gap, solution.r_prim, solution.r_dual) <= REFERENCE_TOL, \
        (str(solution.status), gap, solution.r_prim, solution.r_dual)
    return solution.obj_val


@lru_cache(maxsize=None)
def extent_over_every_state(n, p, amplitudes):
    """xi of a normalised state (its amplitudes as bytes, for the cache) from the
    full cone program over the orbit's stabilizer states: min sum_j |c_j| subject to
    sum_j c_j s_j = psi, with c_j = a_j + i b_j, in real and imaginary rows."""
    psi = np.frombuffer(amplitudes, dtype=complex)
    states = stabilizer_states(n, p).T
    first = np.vstack([states.real, states.imag])
    second = np.vstack([-states.imag, states.real])
    return clarabel_norm_sum(first, second, np.concatenate([psi.real, psi.imag])) ** 2


def check_result(result, target, n, p):
    """The bracket is ordered and closed, the decomposition rebuilds the normalised
    target from stabilizer states at the cost of the upper bound, and the bounds
    only ever improve."""
    psi = target / np.linalg.norm(target)
    assert result.converged and (result.n, result.p) == (n, p)
    assert result.lower_bound <= result.upper_bound == result.value
    assert result.upper_bound - result.lower_bound <= 1e-8 * result.upper_bound
    np.testing.assert_allclose(result.coefficients @ result.states, psi, rtol=0, atol=1e-12)
    assert np.sum(np.abs(result.coefficients)) ** 2 == pytest.approx(result.upper_bound, rel=1e-12)
    orbit = {phase_free_key(state) for state in stabilizer_states(n, p)}
    assert all(phase_free_key(state) in orbit for state in result.states)
    lower, upper = np.array(result.history).T
    assert len(result.history) == result.iterations >= 1
    assert np.all(np.diff(lower) >= 0) and np.all(np.diff(upper) <= 0)
    assert (lower[-1], upper[-1]) == pytest.approx((result.lower_bound, result.upper_bound), rel=1e-10)


def stabilizer_target(n, p, index):
    return np.exp(0.7j) * stabilizer_states(n, p)[index]


@pytest.mark.parametrize("target, n, p, expected", [
    (corvex.t_state(1), 1, 2, XI_T),
    (corvex.t_state(2), 2, 2, XI_T**2),
    (corvex.t_state(3), 3, 2, XI_T**3),
    (corvex.ccz_state(), 3, 2, 16 / 9),
    (stabilizer_target(3, 2, 500), 3, 2, 1.0),
    (stabilizer_target(2, 3, 200), 2, 3, 1.0),
    (stabilizer_target(2, 5, 3000), 2, 5, 1.0),
], ids=["T", "T^2", "T^3", "CCZ", "qubit stabilizer", "qutrit stabilizer", "ququint stabilizer"])
def test_known_extents(target, n, p, expected):
    result = stabilizer_extent(target, n, p)
    check_result(result, target, n, p)
    assert result.value == pytest.approx(expected, rel=1e-7)
    assert result.lower_bound <= expected * (1 + 1e-12) and expected <= result.upper_bound * (1 + 1e-12)


# The full program over the 3900 states of two ququints takes seconds: one case there.
RANDOM_CASES = [(n, p, kind) for n, p in [(1, 2), (2, 2), (3, 2), (1, 3), (2, 3), (1, 5)]
                for kind in ["complex", "real", "unnormalised"]] + [(2, 5, "complex")]


@pytest.mark.parametrize("n, p, kind", RANDOM_CASES)
def test_random_states_match_the_cone_program_over_every_stabilizer_state(n, p, kind):
    rng = np.random.default_rng(10 * n + p)
    target = random_state(rng, p**n)
    if kind == "real":
        # Real targets take the reduced program with real dual vectors.
        target = target.real / np.linalg.norm(target.real)
    elif kind == "unnormalised":
        target = 3.5 * target  # the same normalised state as "complex"
    result = stabilizer_extent(target, n, p)
    check_result(result, target, n, p)
    expected = extent_over_every_state(n, p, np.round(target / np.linalg.norm(target), 12).astype(complex).tobytes())
    assert result.value == pytest.approx(expected, rel=1e-7)
    assert result.lower_bound <= expected * (1 + 1e-8) and expected <= result.upper_bound * (1 + 1e-8)


def test_time_limit_returns_a_valid_open_bracket():
    target = corvex.haar_random_state(5, 2, seed=3)
    # A limit that has passed when it is first looked at, on any machine.
    with pytest.warns(corvex.UnconvergedWarning, match=r"did not converge \(the time limit\)"):
        limited = stabilizer_extent(target, 5, 2, time_limit=1e-9, batch=4)
    with pytest.warns(corvex.UnconvergedWarning, match="is the upper end of the bracket"):
        assert not limited.converged and limited.value == limited.upper_bound
    assert limited.upper_bound - limited.lower_bound > 1e-8 * limited.upper_bound
    np.testing.assert_allclose(limited.coefficients @ limited.states, target, rtol=0, atol=1e-12)
    assert np.sum(np.abs(limited.coefficients)) ** 2 == pytest.approx(limited.upper_bound, rel=1e-12)
    full = stabilizer_extent(target, 5, 2)
    assert full.converged
    assert limited.lower_bound <= full.value * (1 + 1e-9) and full.value <= limited.upper_bound * (1 + 1e-9)


def test_progress_lines_and_callback(capfd):
    steps = []
    result = stabilizer_extent(corvex.haar_random_state(3, 3, seed=1), 3, 3, batch=8, verbose=True,
                               callback=steps.append)
    lines = capfd.readouterr().err.splitlines()
    assert [step.iteration for step in steps] == list(range(1, result.iterations + 1))
    assert [(step.lower_bound, step.upper_bound) for step in steps] == list(result.history)
    assert lines == [str(step) for step in steps]
    assert re.fullmatch(r"extent iteration 1: \S+ <= xi <= \S+ \(gap \S+\), \d+ columns, \+\d+.*, \S+ s", lines[0])
    assert steps[-1].added == 0 and steps[-1].exhaustive  # the last search finds no violated state
    # Short runs are quiet by default.
    stabilizer_extent(corvex.t_state(2), 2, 2)
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize("threads, passed", [(None, 0), (1, 1), (2, 2)])
def test_threads_reach_every_exhaustive_search_and_do_not_change_the_result(monkeypatch, threads, passed):
    target = corvex.haar_random_state(4, 2, seed=2)
    alone = stabilizer_extent(target, 4, 2, threads=1)
    given = []
    search = corvex_core.closest_stabilizer_states

    def spy(*args, threads=0, **kwargs):
        given.append(threads)
        return search(*args, threads=threads, **kwargs)

    monkeypatch.setattr(corvex_core, "closest_stabilizer_states", spy)
    result = stabilizer_extent(target, 4, 2, threads=threads)
    assert len(given) == result.oracle_calls >= 2 and set(given) == {passed}  # None: the module's one per CPU
    assert (result.value, result.lower_bound, result.history) == (alone.value, alone.lower_bound, alone.history)
    np.testing.assert_array_equal(result.states, alone.states)


def test_result_repr_is_short():
    text = repr(stabilizer_extent(corvex.t_state(), 1, 2))
    assert text.startswith("ExtentResult(value=1.17157287") and "converged=True" in text and "rows" in text
    assert len(text) < 300


@pytest.mark.parametrize("target, n, p, options, message", [
    (np.zeros(4), 2, 2, {}, "nonzero finite"),
    (np.array([1, np.nan]), 1, 2, {}, "nonzero finite"),
    (np.ones((2, 2)), 2, 2, {}, "one-dimensional"),
    (np.ones(8), 2, 2, {}, "state length 8"),
    (np.ones(4), 2, 4, {}, "prime"),
    (np.ones(4), 2, 2, {"tol": 0}, "tol must lie in (0, 1)"),
    (np.ones(4), 2, 2, {"tol": 1.0}, "tol must lie in (0, 1)"),
    (np.ones(4), 2, 2, {"time_limit": 0}, "time_limit must be positive"),
    (np.ones(4), 2, 2, {"batch": 0}, "batch must be at least 1"),
    (np.ones(4), 2, 2, {"pool": 0}, "pool must be at least 1"),
    (np.ones(4), 2, 2, {"threads": 0}, "threads must be at least 1, got 0"),
    (np.ones(4), 2, 2, {"threads": -3}, "threads must be at least 1, got -3"),
])
def test_bad_input_raises_value_error(target, n, p, options, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        stabilizer_extent(target, n, p, **options)


# Eight qubits: pricing searches over about 5e15 stabilizer states each, a run of
# minutes on many cores, far from its end when the signal arrives.
INTERRUPTED_EXTENT = """
import corvex

target = corvex.haar_random_state(8, 2, seed=4)
corvex.stabilizer_extent(target, 8, 2, progress=announce)
print("finished", flush=True)
"""


def test_ctrl_c_ends_a_long_run_with_keyboard_interrupt():
    returncode, out, err = interrupt_python(INTERRUPTED_EXTENT)
    assert returncode != 0 and "finished" not in out
    assert err.rstrip().endswith("KeyboardInterrupt")
