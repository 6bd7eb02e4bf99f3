"""The progress callbacks of the searches: rising shares in [0, 1] ending at 1, from
the calling thread, and an exception of the callback ending the run."""

import threading

import numpy as np
import pytest

import corvex
import corvex_core
from conftest import LONG_SEARCHES


class Recorder:
    def __init__(self):
        self.calls = []

    def __call__(self, fraction, seconds_left):
        self.calls.append((fraction, seconds_left, threading.get_ident()))


def fidelity(progress):
    corvex_core.max_stabilizer_fidelity(corvex.t_state(6), 6, 2, progress=progress)


def closest(progress):
    corvex_core.closest_stabilizer_states(corvex.qutrit_t_state(4), 4, 3, 5, progress=progress)


def annealing(chains):
    def run(progress):
        corvex_core.run_sa_pauli_expansion(corvex.t_state(3), 3, 2, 2, [], initial_temperature=0.1,
                                           cooling_rate=0.5, num_iterations_at_temp=4000, min_temperature=1e-3,
                                           early_exit_threshold=0.0, num_chains=chains, progress=progress)
    return run


def decomposition(progress):
    # k = 1 never fits T^3 exactly: the time limit ends the run.
    corvex_core.run_decomposition_search(corvex.t_state(3), 3, 2, 1, max_proposals=0, time_limit=0.5,
                                         verbose=False, progress=progress)


def stabilizer_decomposition(progress):
    corvex.stabilizer_decomposition(corvex.t_state(3), 3, 2, 1, time_limit=0.5, verbose=False, progress=progress)


def rank_search(progress):
    corvex.rank_search(corvex.t_state(2), 2, 2, max_terms=3, time_limit=1.0, verbose=False, progress=progress)


def extent(progress):
    pytest.importorskip("clarabel")
    corvex.stabilizer_extent(corvex.t_state(3), 3, 2, verbose=False, progress=progress)


SEARCHES = {"max_stabilizer_fidelity": fidelity, "closest_stabilizer_states": closest,
            "run_sa_pauli_expansion": annealing(1), "run_sa_pauli_expansion chains": annealing(2),
            "run_decomposition_search": decomposition, "stabilizer_decomposition": stabilizer_decomposition,
            "rank_search": rank_search, "stabilizer_extent": extent}


@pytest.mark.parametrize("search", SEARCHES.values(), ids=SEARCHES.keys())
def test_progress_rises_to_one_on_the_calling_thread(search, capfd):
    recorder = Recorder()
    search(recorder)
    capfd.readouterr()
    assert recorder.calls
    fractions = [fraction for fraction, _, _ in recorder.calls]
    assert all(0 <= f <= 1 for f in fractions)
    assert fractions == sorted(fractions)
    assert recorder.calls[-1][:2] == (1.0, 0.0)
    assert all(left is None or left >= 0 for _, left, _ in recorder.calls)
    assert {thread for _, _, thread in recorder.calls} == {threading.main_thread().ident}


class Enough(Exception):
    pass


@pytest.mark.parametrize("run", LONG_SEARCHES.values(), ids=LONG_SEARCHES.keys())
def test_an_exception_of_the_callback_stops_the_run_and_propagates(run, capfd):
    seen = []

    def stop(fraction, seconds_left):
        seen.append(fraction)
        raise Enough

    with pytest.raises(Enough):
        run(stop)
    capfd.readouterr()
    assert len(seen) == 1 and seen[0] < 1  # raised mid-run, and no call came after it


@pytest.mark.parametrize("progress", [3, "bar"])
def test_progress_must_be_callable(progress):
    with pytest.raises(TypeError, match="progress must be callable or None"):
        corvex_core.max_stabilizer_fidelity(np.ones(2), 1, 2, progress=progress)
