"""Slow progress callbacks and plans too large to run: every search limits its
reports by time, whatever the callback costs, and the slice plan refuses up front
what no search could run."""

import time

import numpy as np
import pytest

import corvex
import corvex_core

CALLBACK_SECONDS = 0.2


class SlowCallback:
    """Sleeps CALLBACK_SECONDS per call, counting the calls and the time they take."""

    def __init__(self):
        self.calls = 0
        self.seconds = 0.0

    def __call__(self, fraction, seconds_left):
        began = time.monotonic()
        self.calls += 1
        time.sleep(CALLBACK_SECONDS)
        self.seconds += time.monotonic() - began


def annealing(chains):
    # The run of about a third of a second that took 100 minutes with a 0.3 s callback.
    return lambda progress: corvex_core.run_sa_pauli_expansion(
        corvex.t_state(3), 3, 2, 3, [], initial_temperature=0.1, cooling_rate=0.9, num_iterations_at_temp=300,
        min_temperature=1e-4, early_exit_threshold=0.0, num_chains=chains, progress=progress)


def extent(progress):
    pytest.importorskip("clarabel")
    corvex.stabilizer_extent(corvex.t_state(3), 3, 2, verbose=False, progress=progress)


SEARCHES = {
    "annealing one chain": annealing(1),
    "annealing chains": annealing(3),
    "decomposition search": lambda progress: corvex_core.run_decomposition_search(
        corvex.t_state(3), 3, 2, 1, max_proposals=0, time_limit=1.0, sweep_length=1, num_replicas=1, verbose=False,
        progress=progress),
    "fidelity": lambda progress: corvex_core.max_stabilizer_fidelity(corvex.t_state(6), 6, 2, progress=progress),
    "closest states": lambda progress: corvex_core.closest_stabilizer_states(
        corvex.qutrit_t_state(4), 4, 3, 5, progress=progress),
    "stabilizer_decomposition": lambda progress: corvex.stabilizer_decomposition(
        corvex.t_state(3), 3, 2, 1, time_limit=1.0, verbose=False, progress=progress),
    "rank_search": lambda progress: corvex.rank_search(
        corvex.t_state(3), 3, 2, max_terms=2, time_limit=1.0, verbose=False, progress=progress),
    "extent": extent,
}


@pytest.mark.parametrize("search", SEARCHES.values(), ids=SEARCHES.keys())
def test_a_slow_callback_costs_a_search_about_a_tenth_of_its_time(search, capfd):
    callback = SlowCallback()
    began = time.monotonic()
    search(callback)
    elapsed = time.monotonic() - began
    capfd.readouterr()
    assert callback.calls >= 1
    # Reports wait 9 times the previous call, so besides the first and the last ones
    # the callback takes about a tenth.
    assert callback.seconds - 2 * CALLBACK_SECONDS <= 0.15 * elapsed, (callback.calls, elapsed)


@pytest.mark.parametrize("n, d", [(24, 2), (30, 2), (15, 2), (12, 3), (10, 5)])
def test_plans_no_search_could_run_are_refused_at_once(n, d):
    began = time.monotonic()
    with pytest.raises(ValueError, match="more than a 128-bit count holds"):
        corvex_core.plan_slices(n, d, 8)
    assert time.monotonic() - began < 1.0


@pytest.mark.parametrize("count", [1_000_001, 2**64 - 1])
def test_a_plan_of_more_slices_than_tasks_can_be_is_refused(count):
    with pytest.raises(ValueError, match="target_count must be at most 1000000"):
        corvex_core.plan_slices(3, 2, count)


def test_the_largest_plans_are_cheap_and_cover_every_state():
    began = time.monotonic()
    slices = corvex_core.plan_slices(13, 2, 1000)
    assert time.monotonic() - began < 5.0
    assert sorted({piece[0] for piece in slices}) == list(range(14))
    assert np.all([piece[1] < piece[2] and piece[3] < piece[4] for piece in slices])
