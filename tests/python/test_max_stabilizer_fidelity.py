import math
import re

import numpy as np
import pytest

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
    lines = err.splitlines()
    assert re.fullmatch(r"Exhaustive stabilizer fidelity search \(n=1, d=2, threads=\d+\)", lines[0])
    assert lines[1:] == [
        "  Total states to check: 10",
        "  New best F=1 (k=0) => chi>=1",
        "  k=0 done (2 states, best F=1)",
        "  k=1 done (8 states, best F=0.5)",
        "Done. Checked 10 states in 0s. F_max=1 => xi>=1",
    ]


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
        (512, 9, 2, "64-bit"),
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


INTERRUPTED_SEARCH = """
import sys
import numpy as np
import corvex_core

rng = np.random.default_rng(5)
target = rng.normal(size=3**6) + 1j * rng.normal(size=3**6)
print("searching", flush=True)
corvex_core.max_stabilizer_fidelity(target / np.linalg.norm(target), 6, 3)
print("finished", flush=True)
"""


def test_ctrl_c_ends_a_long_search_with_keyboard_interrupt():
    # Six qutrits take far longer than this test waits.
    returncode, out, err, waited = interrupt_python(INTERRUPTED_SEARCH, "searching\n", 1.5)
    assert returncode != 0 and "finished" not in out
    assert "Traceback" in err and err.rstrip().endswith("KeyboardInterrupt")
    assert waited < 5
