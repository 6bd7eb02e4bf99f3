import functools
import re

import numpy as np
import pytest

import corvex_core
from conftest import assert_python_runs_during, interrupt_python, phase_free_key, stabilizer_states, stabilizing_weyl_count


def ranked(target, n, p):
    """Every stabilizer state of the orbit and its overlap with `target`, closest first."""
    states = stabilizer_states(n, p)
    overlaps = np.abs(states.conj() @ target) ** 2
    order = np.argsort(-overlaps, kind="stable")
    return overlaps[order], states[order]


def tied_target(n, p):
    # Equal weights on the basis states with at most one nonzero digit: many
    # stabilizer states share each overlap.
    digits = np.array(list(np.ndindex(*([p] * n))))
    return (np.count_nonzero(digits, axis=1) <= 1).astype(complex)


def check_against_orbit(overlaps, states, target, n, p, rows):
    """The rows are distinct stabilizer states, normalised, with the overlaps reported
    for them, and the overlaps are the `rows` largest of the orbit's, in order."""
    expected, _ = ranked(target, n, p)
    assert overlaps.dtype == np.float64 and states.dtype == np.complex128
    assert overlaps.shape == (rows,) and states.shape == (rows, p**n)
    np.testing.assert_allclose(overlaps, expected[:rows], rtol=0, atol=1e-12)
    assert np.all(np.diff(overlaps) <= 0)
    np.testing.assert_allclose(np.linalg.norm(states, axis=1), 1, atol=1e-12)
    np.testing.assert_allclose(np.abs(states.conj() @ target) ** 2, overlaps, rtol=0, atol=1e-12)
    orbit = {phase_free_key(state) for state in stabilizer_states(n, p)}
    keys = [phase_free_key(state) for state in states]
    assert all(key in orbit for key in keys) and len(set(keys)) == rows


SPACES = [(1, 2), (2, 2), (3, 2), (1, 3), (2, 3), (1, 5), (2, 5)]


@pytest.mark.parametrize("n, p", SPACES)
@pytest.mark.parametrize("kind", ["random", "unnormalised", "real", "ties"])
def test_top_lists_match_the_orbit(n, p, kind):
    # "real" and "ties" are real targets: the search visits only real qubit states
    # (one of each conjugate pair for odd p) and must still list the complex ones.
    rng = np.random.default_rng(100 * n + p)
    target = tied_target(n, p) if kind == "ties" else rng.normal(size=p**n) + 1j * rng.normal(size=p**n)
    if kind == "real":
        target = target.real.astype(complex)
    if kind in ("random", "real"):
        target /= np.linalg.norm(target)
    for count in (1, 6, 50):
        overlaps, states = corvex_core.closest_stabilizer_states(target, n, p, count)
        check_against_orbit(overlaps, states, target, n, p, min(count, len(stabilizer_states(n, p))))
        # The same rows, in the same order, on every run.
        again = corvex_core.closest_stabilizer_states(target, n, p, count)
        np.testing.assert_array_equal(again[0], overlaps)
        np.testing.assert_array_equal(again[1], states)


@pytest.mark.parametrize("n, p", [(3, 2), (2, 3), (2, 5)])
def test_first_overlap_is_f_max_and_scales_with_the_target(n, p):
    rng = np.random.default_rng(7)
    target = rng.normal(size=p**n) + 1j * rng.normal(size=p**n)
    target /= np.linalg.norm(target)
    overlaps, states = corvex_core.closest_stabilizer_states(target, n, p, count=5)
    assert overlaps[0] == corvex_core.max_stabilizer_fidelity(target, n, p)["f_max"]
    scaled, scaled_states = corvex_core.closest_stabilizer_states(2.5 * target, n, p, count=5)
    np.testing.assert_allclose(scaled, 6.25 * overlaps, rtol=1e-12)
    np.testing.assert_array_equal(scaled_states, states)
    assert stabilizing_weyl_count(states[0], n, p) == p**n


@pytest.mark.parametrize("n, p, cap", [(3, 2, 1000), (3, 2, 4), (2, 3, 1000), (2, 5, 1000), (2, 5, 2)])
def test_min_overlap_returns_the_states_at_or_above_it_up_to_the_cap(n, p, cap):
    rng = np.random.default_rng(11)
    target = rng.normal(size=p**n) + 1j * rng.normal(size=p**n)
    expected, _ = ranked(target, n, p)
    above = len(expected) // 8
    level = (expected[above - 1] + expected[above]) / 2  # between two overlaps: no rounding question
    overlaps, states = corvex_core.closest_stabilizer_states(target, n, p, count=cap, min_overlap=level)
    check_against_orbit(overlaps, states, target, n, p, min(above, cap))
    assert np.all(overlaps >= level)
    none, no_states = corvex_core.closest_stabilizer_states(target, n, p, count=cap, min_overlap=2 * expected[0])
    assert none.shape == (0,) and no_states.shape == (0, p**n)


def test_count_beyond_every_state_returns_each_once_and_zero_ties_come_in_a_fixed_order():
    overlaps, states = corvex_core.closest_stabilizer_states(np.array([0.6, 0.8j]), 1, 2, count=100)
    check_against_orbit(overlaps, states, np.array([0.6, 0.8j]), 1, 2, 6)
    zero, basis = corvex_core.closest_stabilizer_states(np.zeros(9), 2, 3, count=3)
    np.testing.assert_array_equal(zero, [0, 0, 0])
    # The basis states come first, numbered by their digits from qudit 0 up: |00>, |10>, |20>.
    np.testing.assert_array_equal(basis, np.eye(9)[[0, 3, 6]])


@pytest.mark.parametrize(
    "length, n, d, count, min_overlap, message",
    [
        (9, 2, 4, 1, 0.0, "prime"),
        (8, 2, 3, 1, 0.0, "state length 8"),
        (1, 31, 2, 1, 0.0, "2 ** 31"),
        (2**14, 14, 2, 1, 0.0, "128-bit"),
        (9, 2, 3, 0, 0.0, "count must be at least 1, got 0"),
        (9, 2, 3, -2, 0.0, "count must be at least 1, got -2"),
        (9, 2, 3, 1, float("nan"), "min_overlap"),
        (256, 8, 2, 2**19 + 1, 0.0, "2 ** 27"),
    ],
)
def test_bad_input_raises_value_error_before_any_output(capfd, length, n, d, count, min_overlap, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        corvex_core.closest_stabilizer_states(np.full(length, 0.1, complex), n, d, count, min_overlap)
    assert capfd.readouterr().err == ""


@pytest.mark.parametrize("n, p, kind", [(3, 2, "random"), (3, 2, "ties"), (2, 3, "ties"), (2, 5, "random"),
                                        (6, 2, "ties"), (4, 3, "random")])
def test_threads_do_not_change_the_rows_or_their_order(n, p, kind):
    rng = np.random.default_rng(30 * n + p)
    target = tied_target(n, p) if kind == "ties" else rng.normal(size=p**n) + 1j * rng.normal(size=p**n)
    small = p**n <= 27  # the orbit of the larger spaces takes long to build
    # A level among the overlaps: 20 of them above it on the small spaces.
    level = float(ranked(target, n, p)[0][20]) if small else 0.5 * float(np.max(np.abs(target)) ** 2)
    for count, min_overlap in ((40, 0.0), (1000, level)):
        one = corvex_core.closest_stabilizer_states(target, n, p, count, min_overlap, threads=1)
        if small:
            check_against_orbit(*one, target, n, p, len(one[0]))
        for threads in (2, 0):
            overlaps, states = corvex_core.closest_stabilizer_states(target, n, p, count, min_overlap, threads=threads)
            np.testing.assert_array_equal(overlaps, one[0])
            np.testing.assert_array_equal(states, one[1])


def test_negative_threads_are_refused_before_any_output(capfd):
    with pytest.raises(ValueError, match=re.escape("threads must be non-negative (0: one per usable CPU).")):
        corvex_core.closest_stabilizer_states(np.ones(4, complex), 2, 2, 3, threads=-1)
    assert capfd.readouterr().err == ""


@pytest.mark.parametrize("bad", [np.nan, np.inf, complex(0, -np.inf)])
def test_non_finite_amplitudes_are_refused(bad):
    target = np.full(4, 0.5, complex)
    target[2] = bad
    with pytest.raises(ValueError, match="finite"):
        corvex_core.closest_stabilizer_states(target, 2, 2)


def h_power(m):
    h = np.array([np.cos(np.pi / 8), np.sin(np.pi / 8)])
    return functools.reduce(np.kron, [h] * m).astype(complex)


def dicke(n, weight):
    digits = np.array(list(np.ndindex(*([2] * n))))
    state = (digits.sum(axis=1) == weight).astype(complex)
    return state / np.linalg.norm(state)


REAL_TARGETS = [
    ("random", 4, 2), ("random", 5, 2), ("random", 6, 2), ("h", 4, 2), ("h", 6, 2), ("dicke", 5, 2),
    ("dicke", 6, 2), ("random", 3, 3), ("random", 4, 3), ("random", 3, 5),
]


def real_target(kind, n, p):
    if kind == "h":
        return h_power(n)
    if kind == "dicke":
        return dicke(n, n // 2)
    state = np.random.default_rng(31 * n + p).normal(size=p**n).astype(complex)
    return state / np.linalg.norm(state)


@pytest.mark.parametrize("kind, n, p", REAL_TARGETS)
def test_real_targets_list_what_the_full_search_lists(kind, n, p):
    # A global phase makes the target complex and the search complete; the overlaps
    # do not change. Equal overlaps may come in another order (each search computes
    # them along its own path), so the rows are compared group by group.
    target = real_target(kind, n, p)
    count = 40
    overlaps, states = corvex_core.closest_stabilizer_states(target, n, p, count)
    full, full_states = corvex_core.closest_stabilizer_states(np.exp(0.7j) * target, n, p, count)
    np.testing.assert_allclose(overlaps, full, rtol=0, atol=1e-12)
    np.testing.assert_allclose(np.abs(states.conj() @ target) ** 2, overlaps, rtol=0, atol=1e-12)
    last_group = np.abs(overlaps - overlaps[-1]) <= 1e-12
    keys = {phase_free_key(state) for state in states[~last_group]}
    assert keys == {phase_free_key(state) for state in full_states[~last_group]}
    assert len({phase_free_key(state) for state in states}) == count


def test_defaults_and_quiet_log(capfd):
    overlaps, states = corvex_core.closest_stabilizer_states(np.array([1, 0], complex), 1, 2)
    np.testing.assert_array_equal(overlaps, [1.0])
    np.testing.assert_array_equal(states, [[1, 0]])
    assert capfd.readouterr() == ("", "")  # short searches write nothing


def test_other_python_threads_run_while_it_searches():
    # A complex nine-qubit target: a search no machine ends within the test.
    rng = np.random.default_rng(3)
    target = rng.normal(size=2**9) + 1j * rng.normal(size=2**9)
    assert_python_runs_during(lambda progress: corvex_core.closest_stabilizer_states(target, 9, 2, 64,
                                                                                     progress=progress))


# A complex nine-qubit target: about 4e19 states, which no machine checks before
# the signal arrives.
INTERRUPTED_SEARCH = """
import numpy as np
import corvex_core

rng = np.random.default_rng(5)
target = rng.normal(size=2**9) + 1j * rng.normal(size=2**9)
corvex_core.closest_stabilizer_states(target, 9, 2, count=32, progress=announce)
print("finished", flush=True)
"""


def test_ctrl_c_ends_a_long_search_with_keyboard_interrupt():
    returncode, out, err = interrupt_python(INTERRUPTED_SEARCH)
    assert returncode != 0 and "finished" not in out
    assert err.rstrip().endswith("KeyboardInterrupt")


@pytest.mark.parametrize("search", [corvex_core.max_stabilizer_fidelity,
                                    lambda target, n, p: corvex_core.closest_stabilizer_states(target, n, p, 1)],
                         ids=["max_stabilizer_fidelity", "closest_stabilizer_states"])
def test_a_search_larger_than_the_memory_is_refused_before_any_copy(search):
    # One qudit of 134217689, the largest prime below 2^27: the target costs nothing
    # (stride 0), a closest-states row fits the 2^27 amplitudes a result may hold,
    # and the search's tables (p^2 entries per worker) need far more than any machine.
    p = 134217689
    target = np.lib.stride_tricks.as_strided(np.full(1, 0.5, complex), shape=(p,), strides=(0,))
    with pytest.raises(ValueError, match=r"^the search needs about \d+ bytes \(.* GiB\) of memory, more than the \d+ "
                                         r"bytes \(.* GiB\) available\.$"):
        search(target, 1, p)
