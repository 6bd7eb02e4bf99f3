"""The extent's pool of stabilizer states: bounded, reported, checked against the
memory available before any search, and not changing the extent."""

import numpy as np
import pytest

import corvex
from test_stabilizer_extent import extent_over_every_state


def test_a_run_that_would_not_fit_is_refused_before_any_search():
    searches = []

    def pricing(*arguments):
        searches.append(arguments)
        raise AssertionError("no search may run")

    with pytest.raises(ValueError, match=r"the extent of n=6 qudits of dimension 2 needs about \d+ bytes "
                                         r"\(a pool of 4096 states .*more than the \d+ bytes available"):
        corvex.stabilizer_extent(corvex.haar_random_state(6, 2, seed=1), 6, 2, batch=10**15, pricing=pricing)
    assert searches == []


@pytest.mark.parametrize("n, p, pool", [(3, 2, 8), (3, 2, 40), (2, 3, 9), (2, 3, 30)])
def test_the_pool_is_bounded_and_does_not_change_the_extent(n, p, pool):
    target = corvex.haar_random_state(n, p, seed=7)
    steps = []
    result = corvex.stabilizer_extent(target, n, p, pool=pool, callback=steps.append)
    length = p**n
    most_columns = max([step.columns + step.added for step in steps], default=length)
    assert 16 * length * length <= result.pool_bytes <= 16 * length * (pool + most_columns)
    expected = extent_over_every_state(n, p, np.round(target / np.linalg.norm(target), 12).astype(complex).tobytes())
    assert result.converged and result.value == pytest.approx(expected, rel=1e-7)
