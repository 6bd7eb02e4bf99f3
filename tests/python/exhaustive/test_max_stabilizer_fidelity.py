import functools
import math
import os
import re

import numpy as np
import pytest

import corvex
import corvex_core
from conftest import interrupt_python, stabilizer_states


def brute_force(target, n, p):
    """(F_max, F_max per subspace dimension k) over the stabilizer orbit."""
    states = stabilizer_states(n, p)
    fidelities = np.abs(states.conj() @ target) ** 2
    dimensions = np.round(np.log(np.count_nonzero(np.abs(states) > 1e-9, axis=1)) / np.log(p)).astype(int)
    per_k = [fidelities[dimensions == k].max() for k in range(n + 1)]
    return fidelities.max(), per_k


def random_state(rng, length):
    state = rng.normal(size=length) + 1j * rng.normal(size=length)
    return state / np.linalg.norm(state)


SPACES = [(1, 2), (2, 2), (3, 2), (1, 3), (2, 3)]


@pytest.mark.parametrize("n, p", SPACES)
def test_orbit_holds_every_stabilizer_state(n, p):
    # p^n * prod_{i=1..n} (p^i + 1) stabilizer states of n qudits.
    assert len(stabilizer_states(n, p)) == p**n * math.prod(p**i + 1 for i in range(1, n + 1))


@pytest.mark.parametrize("n, p", SPACES)
def test_random_states_match_brute_force_over_the_orbit(n, p):
    rng = np.random.default_rng(1000 * n + p)
    for _ in range(3):
        target = random_state(rng, p**n)
        result = corvex_core.max_stabilizer_fidelity(target, n, p)
        f_max, per_k = brute_force(target, n, p)
        assert result["f_max"] == pytest.approx(f_max, abs=1e-12)
        assert result["f_max_per_k"] == pytest.approx(per_k, abs=1e-12)
        assert result["extent_lb"] == math.ceil(1 / result["f_max"])


@pytest.mark.parametrize("n, p", [(2, 2), (2, 3)])
def test_stabilizer_states_have_fidelity_one(n, p):
    states = stabilizer_states(n, p)
    for index in np.random.default_rng(7).choice(len(states), size=4, replace=False):
        result = corvex_core.max_stabilizer_fidelity(states[index], n, p)
        assert result["f_max"] == pytest.approx(1.0, abs=1e-12)
        assert result["extent_lb"] == 1


def test_result_dict_keys_types_and_counts():
    result = corvex_core.max_stabilizer_fidelity(np.array([1, 0], complex), 1, 2)
    assert list(result) == ["f_max", "extent_lb", "total_states", "elapsed_seconds", "f_max_per_k", "states_per_k"]
    assert result["f_max"] == 1.0 and result["extent_lb"] == 1
    assert type(result["extent_lb"]) is int and type(result["total_states"]) is int
    assert type(result["f_max"]) is float and type(result["elapsed_seconds"]) is float
    assert all(type(value) is float for value in result["f_max_per_k"])
    assert result["states_per_k"] == [2, 8]
    assert all(type(value) is int for value in result["states_per_k"])
    assert result["total_states"] == sum(result["states_per_k"]) == 10


def test_d_defaults_to_three():
    target = random_state(np.random.default_rng(3), 9)
    default = corvex_core.max_stabilizer_fidelity(target, 2)
    explicit = corvex_core.max_stabilizer_fidelity(target=target, n=2, d=3)
    assert default["states_per_k"] == explicit["states_per_k"] == [9, 162, 243]
    assert default["f_max_per_k"] == explicit["f_max_per_k"]


def test_log_lines_go_to_stderr(capfd):
    corvex_core.max_stabilizer_fidelity(np.array([1, 0], complex), 1, 2)
    out, err = capfd.readouterr()
    assert out == ""
    lines = re.sub(r"parameterisations in \d+s\.", "parameterisations in 0s.", err).splitlines()
    assert lines[0] == f"Exhaustive stabilizer fidelity search (n=1, d=2, threads={corvex_core.usable_cpu_count()})"
    assert lines[-1] == "Done. Checked 10 parameterisations in 0s. F_max=1 => xi>=1"
    # The workers of k = 0 and k = 1 write as they are scheduled: the lines between are
    # compared as a multiset, with the order that each k's own lines keep. The k=1
    # worker may report F=0.5 before the k=0 worker reports F=1, never after it.
    middle = lines[1:-1]
    if "  New best F=0.5 (k=1) => F_max>=0.5" in middle:
        assert middle.index("  New best F=0.5 (k=1) => F_max>=0.5") < middle.index("  New best F=1 (k=0) => F_max>=1")
        middle.remove("  New best F=0.5 (k=1) => F_max>=0.5")
    assert sorted(middle) == sorted([
        "  Total parameterisations to check: 10",
        "  New best F=1 (k=0) => F_max>=1",
        "  k=0 done (2 parameterisations, best F=1)",
        "  k=1 done (8 parameterisations, best F=0.5)",
    ])
    assert middle.index("  New best F=1 (k=0) => F_max>=1") < middle.index("  k=0 done (2 parameterisations, best F=1)")


@pytest.mark.parametrize(
    "length, n, d, message",
    [
        (9, 2, 4, "prime"),
        (1, 0, 1, "prime"),
        (1, 0, -5, "prime"),
        (1, -1, 3, "non-negative"),
        (8, 2, 3, "state length 8"),
        (1, 31, 2, "2 ** 31"),
        (1, 20, 3, "2 ** 31"),
        (2**14, 14, 2, "128-bit"),
    ],
)
def test_bad_input_raises_value_error_before_any_output(capfd, length, n, d, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        corvex_core.max_stabilizer_fidelity(np.zeros(length, complex), n, d)
    assert capfd.readouterr().err == ""


def test_docstring_states_what_extent_lb_bounds():
    doc = corvex_core.max_stabilizer_fidelity.__doc__
    summary = "Exhaustive search for max |<phi|psi>|^2 over all stabilizer states."
    note = "`extent_lb` is ceil(1/F_max); the bound that holds for the stabilizer extent is xi >= 1/F_max."
    assert summary in doc and note in doc
    assert doc.index(summary) < doc.index(note)


@pytest.mark.parametrize("n, p", [(3, 2), (2, 3), (2, 5)])
def test_tied_maxima_and_zero_state_match_brute_force(n, p):
    # Equal weights on the basis states with at most one nonzero digit: many
    # stabilizer states share each per-k maximum.
    digits = np.array(list(np.ndindex(*([p] * n))))
    target = (np.count_nonzero(digits, axis=1) <= 1).astype(complex)
    result = corvex_core.max_stabilizer_fidelity(target, n, p)
    f_max, per_k = brute_force(target, n, p)
    assert result["f_max"] == pytest.approx(f_max, abs=1e-12)
    assert result["f_max_per_k"] == pytest.approx(per_k, abs=1e-12)
    zero = corvex_core.max_stabilizer_fidelity(np.zeros(p**n, complex), n, p)
    assert zero["f_max"] == 0.0 and zero["extent_lb"] == 0 and zero["f_max_per_k"] == [0.0] * (n + 1)


def documented_extent_bound(fidelity):
    """ceil(1/F), where 1/F at most a relative 1e-9 above an integer counts as that
    integer, clamped to 2^31 - 1; 0 for F <= 1e-15."""
    if fidelity <= 1e-15:
        return 0
    inverse = 1 / fidelity
    below = math.floor(inverse)
    return min(below if inverse - below <= 1e-9 * below else below + 1, 2**31 - 1)


EXTENT_BOUNDS = {
    "one": (1.0, 1),
    "half": (0.5, 2),
    "third": (1 / 3, 3),
    "ccz": (0.5625, 2),
    "norrell-squared": (4 / 9, 3),
    "seventh": (1 / 7, 7),
    "thousandth": (1 / 1000, 1000),
    "inverse-just-below-3": (1 / 3 * (1 + 1e-12), 3),
    "inverse-1e-12-above-3": (1 / 3 * (1 - 1e-12), 3),
    "inverse-5e-10-above-7": (1 / 7 * (1 - 5e-10), 7),
    "inverse-2e-9-above-7": (1 / 7 * (1 - 2e-9), 8),
    "inverse-1e-7-above-3": (1 / 3 * (1 - 1e-7), 4),
    "point-three": (0.3, 4),
    "at-the-floor": (1e-15, 0),
    "below-the-floor": (5e-16, 0),
    "zero": (0.0, 0),
    "negative": (-0.25, 0),
    "clamped": (2e-15, 2**31 - 1),
    "clamped-1e-12": (1e-12, 2**31 - 1),
    # Above 1e9 the tolerance is more than a unit: scaling 1/F down by 1 - 1e-9 lowered
    # these by one or more.
    "inverse-2^31": (2.0**-31, 2**31 - 1),
    "inverse-1.5e9": (1 / 1.5e9, 1_500_000_000),
}
@pytest.mark.parametrize("fidelity, expected", EXTENT_BOUNDS.values(), ids=EXTENT_BOUNDS)
def test_extent_bound_is_the_ceiling_of_the_inverse_with_a_tolerance(fidelity, expected):
    assert documented_extent_bound(fidelity) == expected  # the reference agrees with the table
    assert corvex_core.extent_bound(fidelity) == expected


@pytest.mark.parametrize("name, copies, expected", [("qutrit-ccz", 1, 3), ("norrell", 2, 3), ("ccz", 1, 2),
                                                    ("strange", 1, 2)])
def test_extent_lb_of_the_search_is_extent_bound_of_its_f_max(name, copies, expected):
    # qutrit-ccz has F_max = 1/3 exactly, whose rounding may put 1/F just above 3.
    target, n, p = corvex.named_state(name, copies)
    result = corvex_core.max_stabilizer_fidelity(target, n, p)
    assert result["extent_lb"] == corvex_core.extent_bound(result["f_max"]) == expected


@pytest.mark.parametrize("n, p", [(3, 2), (2, 3), (2, 5), (6, 2), (4, 3)])
def test_threads_do_not_change_the_result_and_the_header_names_them(capfd, n, p):
    target = random_state(np.random.default_rng(100 * n + p), p**n)
    runs = {threads: corvex_core.max_stabilizer_fidelity(target, n, p, threads=threads) for threads in (1, 2, 0)}
    headers = [line for line in capfd.readouterr().err.splitlines() if line.startswith("Exhaustive")]
    usable = corvex_core.usable_cpu_count()
    assert 1 <= usable <= len(os.sched_getaffinity(0))
    assert headers == [f"Exhaustive stabilizer fidelity search (n={n}, d={p}, threads={threads})"
                       for threads in (1, 2, usable)]
    for result in runs.values():
        result.pop("elapsed_seconds")
        assert result == runs[1]
    if p**n <= 27:  # the orbit of the larger spaces takes long to build
        assert runs[1]["f_max"] == pytest.approx(brute_force(target, n, p)[0], abs=1e-12)


@pytest.mark.parametrize("threads", [-1, -2**31])
def test_negative_threads_are_refused_before_any_output(capfd, threads):
    with pytest.raises(ValueError, match=re.escape("threads must be non-negative (0: one per usable CPU).")):
        corvex_core.max_stabilizer_fidelity(np.ones(4, complex) / 2, 2, 2, threads=threads)
    assert capfd.readouterr().err == ""


INTERRUPTED_SEARCH = """
import numpy as np
import corvex_core

rng = np.random.default_rng(5)
n, d = {n}, {d}
target = rng.normal(size=d**n) + 1j * rng.normal(size=d**n)
corvex_core.max_stabilizer_fidelity(target / np.linalg.norm(target), n, d, progress=announce)
print("finished", flush=True)
"""


def parameterisations_per_k(n, d):
    """The states the search counts with a k-dimensional X-part, k = 0..n, by the
    closed form of its parameterisation (i-valued linear phases for qubits)."""
    if d == 2:
        return [math.comb(n, k) * 2 ** (k + k * (k - 1) // 2 + k * (n - k) + (n - k)) * 4**k for k in range(n + 1)]
    return [math.comb(n, k) * d ** (k * (n - k) + (n - k) + k * (k + 1) // 2 + k) for k in range(n + 1)]


@pytest.mark.parametrize("n, d", [(8, 3), (9, 2)])
def test_ctrl_c_ends_a_long_search_with_keyboard_interrupt(n, d):
    # Complex targets of eight qutrits and of nine qubits: about 5e21 and 4e19
    # states, which no machine checks before the signal arrives.
    returncode, out, err = interrupt_python(INTERRUPTED_SEARCH.format(n=n, d=d))
    assert returncode != 0 and "finished" not in out
    assert f"  Total parameterisations to check: {sum(parameterisations_per_k(n, d))}\n" in err
    assert "Traceback" in err and err.rstrip().endswith("KeyboardInterrupt")


def test_counts_beyond_64_bits_are_exact_ints():
    # Nine qubits; a GHZ target keeps the search short.
    target = np.zeros(2**9, complex)
    target[[0, -1]] = 2**-0.5
    result = corvex_core.max_stabilizer_fidelity(target, 9, 2)
    per_k = parameterisations_per_k(9, 2)
    assert result["states_per_k"] == per_k and all(type(count) is int for count in result["states_per_k"])
    assert result["total_states"] == sum(per_k) == 41937507919992455680 > 2**64
    assert result["f_max"] == pytest.approx(1.0, abs=1e-12)
    assert result["f_max_per_k"][1] == pytest.approx(1.0, abs=1e-12)


def test_memory_is_checked_before_the_copy():
    # One qudit of the prime dimension 2**31 - 1: the target costs nothing (stride 0),
    # the search's tables would need far more than the machine has.
    target = np.lib.stride_tricks.as_strided(np.full(1, 0.5, complex), shape=(2**31 - 1,), strides=(0,))
    with pytest.raises(ValueError, match=r"the search needs about \d+ bytes \(.* GiB\) of memory, more than the \d+ "
                                         r"bytes \(.* GiB\) available"):
        corvex_core.max_stabilizer_fidelity(target, 1, 2**31 - 1)


def rotated(state):
    """The state times a global phase: complex, so the search visits every stabilizer
    state, with the same fidelities."""
    return np.exp(0.7j) * state


REAL_TARGETS = [(kind, n, 2) for kind in ("random", "h", "dicke") for n in range(1, 7)] + [
    ("random", n, p) for p, largest in ((3, 4), (5, 3), (7, 2)) for n in range(1, largest + 1)
]


def real_target(kind, n, p):
    if kind == "h":
        h = np.array([np.cos(np.pi / 8), np.sin(np.pi / 8)])
        return functools.reduce(np.kron, [h] * n).astype(complex)
    if kind == "dicke":
        digits = np.array(list(np.ndindex(*([2] * n)))).reshape(-1, n)
        state = (digits.sum(axis=1) == (n + 1) // 2).astype(complex)
        return state / np.linalg.norm(state)
    state = np.random.default_rng(17 * n + p).normal(size=p**n).astype(complex)
    return state / np.linalg.norm(state)


@pytest.mark.parametrize("kind, n, p", REAL_TARGETS)
def test_real_targets_give_the_full_search_results(kind, n, p):
    target = real_target(kind, n, p)
    result = corvex_core.max_stabilizer_fidelity(target, n, p)
    full = corvex_core.max_stabilizer_fidelity(rotated(target), n, p)
    assert result["f_max_per_k"] == pytest.approx(full["f_max_per_k"], abs=1e-12)
    assert result["f_max"] == pytest.approx(full["f_max"], abs=1e-12)
    assert result["states_per_k"] == full["states_per_k"] and result["total_states"] == full["total_states"]
    assert result["extent_lb"] == full["extent_lb"]


@pytest.mark.parametrize("name, copies", [("norrell", 2), ("strange", 2), ("t", 3), ("h", 4), ("ccz", 1), ("qutrit-t", 2)])
def test_repeat_runs_on_tied_targets_give_the_same_bits(name, copies):
    # Many stabilizer states share these targets' best fidelities, each computed
    # along its own path: the reported maxima must not depend on which is found first.
    target, n, p = corvex.named_state(name, copies)
    first = corvex_core.max_stabilizer_fidelity(target, n, p)
    for _ in range(10):
        again = corvex_core.max_stabilizer_fidelity(target, n, p)
        assert again["f_max"] == first["f_max"] and again["f_max_per_k"] == first["f_max_per_k"]
