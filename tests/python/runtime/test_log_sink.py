"""The module's log sink: corvex_core._set_log_sink hands a Python callable the lines
that otherwise reach file descriptor 2, the same lines in the same order, on the
calling thread; None restores standard error; a sink that raises loses no line."""

import re
import sys
import threading

import numpy as np
import pytest

import corvex
import corvex_core


@pytest.fixture(autouse=True)
def default_sink_afterwards():
    yield
    corvex_core._set_log_sink(None)


def random_target(n, p, seed):
    rng = np.random.default_rng(seed)
    state = rng.normal(size=p**n) + 1j * rng.normal(size=p**n)
    return state / np.linalg.norm(state)


def chains(count):
    def run():
        corvex_core.run_sa_pauli_expansion(random_target(3, 2, 4), 3, 2, 2, [], initial_temperature=0.1,
                                           cooling_rate=0.5, min_temperature=1e-3, num_iterations_at_temp=300,
                                           early_exit_threshold=0.0, seed=5, num_chains=count, threads=2)
    return run


def decomposition():
    corvex_core.run_decomposition_search(corvex.t_state(3), 3, 2, 2, seed=4, num_replicas=2, num_threads=2,
                                         max_proposals=4000, sweep_length=100, tolerance=0.0)


def fidelity():
    corvex_core.max_stabilizer_fidelity(corvex.t_state(4), 4, 2, threads=1)


# Seconds differ from run to run: the lines are compared with them masked.
SECONDS = re.compile(r"\d+(\.\d+)?(e-?\d+)? s\b|in \d+s\.")

SEARCHES = {"one annealing chain": chains(1), "three annealing chains": chains(3),
            "decomposition search": decomposition, "fidelity search": fidelity}


def masked(lines):
    return [SECONDS.sub("<seconds>", line) for line in lines]


@pytest.mark.parametrize("search", SEARCHES.values(), ids=SEARCHES.keys())
def test_the_sink_gets_the_lines_standard_error_gets(search, capfd):
    search()
    written = capfd.readouterr().err.splitlines()
    assert written
    lines, threads = [], set()

    def sink(line):
        lines.append(line)
        threads.add(threading.get_ident())

    corvex_core._set_log_sink(sink)
    search()
    assert capfd.readouterr().err == ""
    assert threads == {threading.get_ident()}
    if search is fidelity:
        # Its workers announce new maxima while the calling thread closes dimensions:
        # the same lines, in an order the threads decide.
        assert sorted(masked(lines)) == sorted(masked(written))
    else:
        assert masked(lines) == masked(written)


def test_none_restores_standard_error(capfd):
    lines = []
    corvex_core._set_log_sink(lines.append)
    chains(1)()
    capfd.readouterr()
    corvex_core._set_log_sink(None)
    chains(1)()
    assert capfd.readouterr().err.splitlines() == lines


def test_a_line_the_sink_refuses_goes_to_standard_error_and_its_exception_to_the_hook(capfd, monkeypatch):
    unraisable = []
    monkeypatch.setattr(sys, "unraisablehook", unraisable.append)
    kept = []

    def refusing(line):
        if "Chain 1" in line:
            raise ValueError("refused")
        kept.append(line)

    corvex_core._set_log_sink(refusing)
    chains(3)()
    corvex_core._set_log_sink(None)
    refused = capfd.readouterr().err.splitlines()
    assert len(refused) == 1 and refused[0].startswith("  Chain 1 finished: cost=")
    assert [type(report.exc_value) for report in unraisable] == [ValueError]
    assert unraisable[0].object is refusing
    assert any(line.startswith("  Chain 2 finished") for line in kept)


def test_a_sink_that_is_not_callable_is_refused():
    with pytest.raises(TypeError, match="sink must be callable or None, not int."):
        corvex_core._set_log_sink(3)


def _interrupted_in_the_sink(line):
    raise KeyboardInterrupt


# Searches no machine ends within a test, each writing a line before its first poll.
ENDLESS = {
    "decomposition": lambda: corvex_core.run_decomposition_search(
        random_target(4, 3, 1), 4, 3, 6, max_proposals=0, time_limit=600, num_replicas=2, num_threads=2),
    "annealing": lambda: corvex_core.run_sa_pauli_expansion(
        random_target(4, 2, 1), 4, 2, 6, [], cooling_rate=1 - 1e-12, min_temperature=0.0,
        num_iterations_at_temp=2**31 - 1, early_exit_threshold=0.0, num_chains=2, threads=2),
}


@pytest.mark.parametrize("search", ENDLESS.values(), ids=ENDLESS.keys())
def test_a_ctrl_c_that_lands_in_the_sink_still_stops_the_search(search, capfd):
    # Ctrl-C while the sink runs raises KeyboardInterrupt inside it; the search must
    # stop as on any Ctrl-C, not hand the exception to the unraisable hook and go on.
    corvex_core._set_log_sink(_interrupted_in_the_sink)
    with pytest.raises(KeyboardInterrupt):
        search()
    corvex_core._set_log_sink(None)
    assert capfd.readouterr().err  # the refused line went to standard error
