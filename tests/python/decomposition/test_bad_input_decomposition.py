"""The decomposition search under bad and extreme input: more states than the
computational basis, memory no machine has (refused before anything is allocated),
budgets whatever the sweep, dimensions that are not primes, and the arguments the
Python layer must refuse itself."""

import math
import resource

import numpy as np
import pytest

import corvex
import corvex_core

BASIS_MESSAGE = "computational basis states, which are stabilizer states, already hold any target exactly"


@pytest.mark.parametrize("n, p, k", [(1, 2, 3), (1, 2, 10**4), (2, 3, 10), (3, 2, 2**31 - 1)])
def test_more_states_than_the_basis_are_refused_with_the_reason(n, p, k):
    reports = []
    with pytest.raises(ValueError, match=f"k = {k} exceeds p \\*\\* n = {p**n}: the {p**n} {BASIS_MESSAGE}"):
        corvex_core.run_decomposition_search(corvex.haar_random_state(n, p), n, p, k, num_replicas=1,
                                             max_proposals=10, verbose=False,
                                             progress=lambda *report: reports.append(report))
    assert reports == []  # refused before any search: a run reports at least its end


def test_a_search_for_as_many_states_as_the_basis_runs():
    found = corvex_core.run_decomposition_search(corvex.haar_random_state(2, 2, seed=3), 2, 2, 4, verbose=False)
    assert found["stop"] == "exact" and len(found["basis"]) == 4


def test_rank_search_stops_at_the_basis():
    found = corvex.rank_search(corvex.haar_random_state(1, 2, seed=5), 1, 2, max_terms=50, max_proposals=2000,
                               verbose=False)
    assert found.k is not None and found.k <= 2 and len(found.attempts) <= 2


@pytest.mark.parametrize("n, p, k", [(20, 2, 2**20), (14, 2, 2**14), (12, 3, 3**12), (13, 2, 3000)])
def test_memory_no_machine_has_is_refused_before_anything_is_allocated(n, p, k):
    target = np.ones(p**n)
    peak_before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    reports = []
    with pytest.raises(ValueError, match="the search needs about .* of memory, more than the"):
        corvex_core.run_decomposition_search(target, n, p, k, num_replicas=64, max_proposals=10, verbose=False,
                                             progress=lambda *report: reports.append(report))
    assert reports == []
    # Nothing near the refused size was allocated: this process's peak resident size
    # (KiB) hardly moved. The machine's free memory would depend on other processes.
    assert resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - peak_before < 2**20


def test_the_command_refuses_millions_of_states_for_one_qubit(capfd):
    from corvex.cli import main
    assert main(["decompose", "--state", "t", "--terms", "3000000", "--max-proposals", "10", "--quiet"]) == 2
    err = capfd.readouterr().err
    assert "k = 3000000 exceeds p ** n = 2" in err and "Traceback" not in err


BUDGETS = [(2000, 10**6, 1), (2000, 10**6, 4), (999, 300, 7), (3, 1000, 5)]


@pytest.mark.parametrize("budget, sweep, replicas", BUDGETS)
def test_the_budget_holds_whatever_the_sweep(budget, sweep, replicas):
    found = corvex_core.run_decomposition_search(corvex.t_state(3), 3, 2, 1, num_replicas=replicas,
                                                 max_proposals=budget, sweep_length=sweep, verbose=False)
    assert found["stop"] == "proposals"
    assert budget <= found["proposals"] < budget + replicas


@pytest.mark.parametrize("p", [4, 6, 9, 15])
def test_dimensions_that_are_not_primes_are_refused(p):
    with pytest.raises(ValueError, match=f"the qudit dimension must be a prime, got {p}"):
        corvex_core.run_decomposition_search(np.ones(p), 1, p, 1, max_proposals=10, verbose=False)
    with pytest.raises(ValueError, match=f"p must be a prime, got {p}"):
        corvex.stabilizer_decomposition(np.ones(p), 1, p, 1, max_proposals=10, verbose=False)


PYTHON_ARGUMENTS = {
    "k-beyond-int32": (dict(k=2**31), ValueError, "k must be at most 2147483647, got 2147483648"),
    "k-above-basis": (dict(k=5), ValueError, "k = 5 exceeds p \\*\\* n = 4"),
    "verbose-int": (dict(verbose=1), TypeError, "verbose must be a bool or None, got int"),
    "huge-target": (dict(target=np.ones(4) * 1e200), ValueError, "the state's squared norm, about 1e401, is outside"),
    "tiny-target": (dict(target=np.ones(4) * 1e-170), ValueError, "the state's squared norm, about 1e-339, is outside"),
}


@pytest.mark.parametrize("change, error, message", PYTHON_ARGUMENTS.values(), ids=PYTHON_ARGUMENTS.keys())
def test_the_python_layer_refuses_what_the_module_cannot_take(change, error, message):
    arguments = {"target": corvex.t_state(2), "n": 2, "p": 2, "k": 2, "verbose": False, "max_proposals": 10,
                 **change}
    with pytest.raises(error, match=message):
        corvex.stabilizer_decomposition(**arguments)


@pytest.mark.parametrize("n", [10**5, 10**9, 2**64])
def test_huge_n_is_refused_without_building_p_to_the_n(n):
    # 2 ** 2 ** 64 cannot be built at all: the refusal compares lengths without it.
    reports = []
    with pytest.raises(ValueError, match=f"p \\*\\* n = 2 \\*\\* {n} amplitudes, got shape \\(2,\\)"):
        corvex.stabilizer_decomposition(np.ones(2), n, 2, 1, progress=lambda *report: reports.append(report))
    with pytest.raises(ValueError, match=f"p \\*\\* n = 2 \\*\\* {n} amplitudes"):
        corvex.rank_search(np.ones(2), n, 2, max_terms=1, progress=lambda *report: reports.append(report))
    assert reports == []


def test_lengths_close_to_p_to_the_n_are_compared_exactly():
    # 2^60 and 2^60 + 1 share their logarithm to within rounding.
    from corvex.base.state_shape import has_length
    assert has_length(2**60, 60, 2) and not has_length(2**60 + 1, 60, 2) and not has_length(2**60 - 1, 60, 2)
    assert has_length(3**40, 40, 3) and not has_length(3**40 + 2, 40, 3)
    assert not has_length(0, 1, 2) and has_length(1, 0, 5)
    assert math.isclose(math.log2(3**40), 40 * math.log2(3))
