"""What the log lines of the largest-fidelity search claim, checked against the
result and against independent values: the known extent, the brute-force maximum
over every stabilizer state and the closed-form count of stabilizer states."""

import math
import re

import numpy as np
import pytest

import corvex
import corvex_core
from conftest import stabilizer_states

NEW_BEST = re.compile(r"  New best F=(\S+) \(k=(\d+)\) => F_max>=(\S+)")
DONE = re.compile(r"Done\. Checked (\d+) parameterisations in \d+s\. F_max=(\S+) => xi>=(\S+)")
PER_K = re.compile(r"  k=(\d+) done \((\d+) parameterisations, best F=\S+\)")


def stabilizer_state_count(n, p):
    return p**n * math.prod(p**k + 1 for k in range(1, n + 1))


# (target, n, p, its extent when known). CCZ has extent 16/9 < ceil(9/16) = 2 and
# rank 2, below the 1/F = 8 of its best basis state; the rest have F_max = 1/m.
CASES = [
    pytest.param(corvex.ccz_state(), 3, 2, 16 / 9, id="ccz"),
    pytest.param(corvex.t_state(), 1, 2, None, id="t"),
    pytest.param(np.array([1, 0], complex), 1, 2, 1.0, id="basis-state"),
    pytest.param(np.full(4, 0.5, complex), 2, 2, 1.0, id="plus-plus"),
    pytest.param(np.array([1, 1, 0, 0, 0, 0, 0, 0, 1], complex) / np.sqrt(3), 2, 3, None, id="qutrits"),
    pytest.param(np.array([1, 0, 0, 1j, 0, 0, 0, 1], complex) / np.sqrt(3), 3, 2, None, id="three-terms"),
]


@pytest.mark.parametrize("target, n, p, extent", CASES)
def test_log_states_only_bounds_that_hold(capfd, target, n, p, extent):
    result = corvex_core.max_stabilizer_fidelity(target, n, p)
    err = capfd.readouterr().err
    f_max = np.max(np.abs(stabilizer_states(n, p).conj() @ target) ** 2)
    assert result["f_max"] == pytest.approx(f_max, rel=1e-12)

    # A state found so far bounds F_max from below, and nothing else.
    bests = NEW_BEST.findall(err)
    assert bests
    for found, _, claimed in bests:
        assert claimed == found and float(claimed) <= result["f_max"] * (1 + 1e-5)
    assert "chi>=" not in err

    # The extent's bound is 1/F_max itself, printed no larger than it.
    (done,) = DONE.findall(err)
    bound = float(done[2])
    assert 1 / f_max * (1 - 1e-5) <= bound <= 1 / f_max * (1 + 1e-9)
    if extent is not None:
        assert bound <= extent * (1 + 1e-9)

    # What is counted are parameterisations, at least one per stabilizer state.
    assert int(done[0]) == result["total_states"] == sum(result["states_per_k"])
    assert [(int(k), int(count)) for k, count in PER_K.findall(err)] == list(enumerate(result["states_per_k"]))
    assert int(done[0]) >= stabilizer_state_count(n, p)
    assert f"  Total parameterisations to check: {result['total_states']}\n" in err


@pytest.mark.parametrize("n, p, parameterisations", [(2, 2, 196), (2, 3, 414), (3, 2, 7560)])
def test_parameterisations_outnumber_the_stabilizer_states(capfd, n, p, parameterisations):
    result = corvex_core.max_stabilizer_fidelity(np.eye(p**n)[0].astype(complex), n, p)
    capfd.readouterr()
    assert result["total_states"] == parameterisations > stabilizer_state_count(n, p) == len(stabilizer_states(n, p))
