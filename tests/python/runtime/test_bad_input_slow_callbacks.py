"""Slow progress callbacks and plans too large to run: every search limits its
reports by time, whatever the callback costs, and the slice plan refuses up front
what no search could run."""

import time

import numpy as np
import pytest

import corvex
import corvex_core
from conftest import LONG_SEARCHES

# The least a callback costs (its sleep only sets the cost: the rule checked below
# scales with whatever the call takes).
CALLBACK_SECONDS = 0.05
# The module's rule: a report comes no sooner than 0.1 s, nor than 9 times the
# previous call's duration, after that call returned.
REPORT_INTERVAL, CALLBACK_TIME_MULTIPLE = 0.1, 9


class Stop(Exception):
    pass


class SlowCallback:
    """Takes at least CALLBACK_SECONDS per call, noting when each call began and
    ended, and ends the run at its third call."""

    def __init__(self):
        self.calls = []

    def __call__(self, fraction, seconds_left):
        began = time.monotonic()
        time.sleep(CALLBACK_SECONDS)
        self.calls.append((began, time.monotonic()))
        if len(self.calls) == 3:
            raise Stop


# Besides the long searches, the ones that offer reports most often: short
# temperature levels (a run of these took 100 minutes with a 0.3 s callback) and
# sweeps of one proposal.
SEARCHES = {
    **LONG_SEARCHES,
    "annealing levels of 300": lambda progress: corvex_core.run_sa_pauli_expansion(
        corvex.t_state(3), 3, 2, 2, [], initial_temperature=0.1, cooling_rate=1 - 1e-9, num_iterations_at_temp=300,
        min_temperature=0.0, early_exit_threshold=0.0, num_chains=3, progress=progress),
    "decomposition sweeps of one": lambda progress: corvex_core.run_decomposition_search(
        corvex.t_state(4), 4, 2, 1, max_proposals=0, time_limit=600, sweep_length=1, num_replicas=1, verbose=False,
        progress=progress),
}


@pytest.mark.parametrize("search", SEARCHES.values(), ids=SEARCHES.keys())
def test_a_slow_callback_costs_a_search_about_a_tenth_of_its_time(search, capfd):
    # The searches run far longer than three calls take, so every call but the first
    # is held back by the rate limit. The meter reads the clock before a call and
    # after it returns, outside the times noted here, so each pause measured from
    # here is at least the one it enforced: the rule holds whatever the machine's
    # speed or load.
    callback = SlowCallback()
    with pytest.raises(Stop):
        search(callback)
    capfd.readouterr()
    for (began, ended), (next_began, _) in zip(callback.calls, callback.calls[1:]):
        assert next_began - ended >= max(REPORT_INTERVAL, CALLBACK_TIME_MULTIPLE * (ended - began)) - 1e-6


@pytest.mark.parametrize("n, d", [(24, 2), (30, 2), (15, 2), (12, 3), (10, 5)])
def test_plans_no_search_could_run_are_refused(n, d):
    with pytest.raises(ValueError, match="more than a 128-bit count holds"):
        corvex_core.plan_slices(n, d, 8)


@pytest.mark.parametrize("count", [1_000_001, 2**64 - 1])
def test_a_plan_of_more_slices_than_tasks_can_be_is_refused(count):
    with pytest.raises(ValueError, match="target_count must be at most 1000000"):
        corvex_core.plan_slices(3, 2, count)


def test_the_largest_plans_cover_every_state():
    slices = corvex_core.plan_slices(13, 2, 1000)
    assert sorted({piece[0] for piece in slices}) == list(range(14))
    assert np.all([piece[1] < piece[2] and piece[3] < piece[4] for piece in slices])
