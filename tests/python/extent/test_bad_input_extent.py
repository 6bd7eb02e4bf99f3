"""The stabilizer extent under bad input: every argument is checked before the first
exhaustive search, and completion is reported once."""

import math

import numpy as np
import pytest

import corvex
import corvex_core

pytest.importorskip("clarabel")


class CountingPricing:
    """The default pricing, counting its calls."""

    def __init__(self):
        self.calls = 0

    def __call__(self, y, n, p, count, min_overlap):
        self.calls += 1
        return corvex_core.closest_stabilizer_states(y, n, p, count, min_overlap)


BAD = {
    "callback": (dict(callback=5), TypeError, "callback must be callable or None, not int"),
    "progress": (dict(progress=5), TypeError, "progress must be callable or None, not int"),
    "batch float": (dict(batch=1.5), TypeError, "batch must be an int, got float"),
    "pool float": (dict(pool=2.0), TypeError, "pool must be an int, got float"),
    "threads zero": (dict(threads=0), ValueError, "threads must be at least 1, got 0"),
    "verbose": (dict(verbose="yes"), TypeError, "verbose must be True, False or None, not str"),
    "tol nan": (dict(tol=math.nan), ValueError, "tol must lie in \\(0, 1\\), got nan"),
    "p not prime": (dict(p=4, n=1, target=np.ones(4)), ValueError, "p must be a prime, got 4"),
    "length": (dict(target=np.ones(5)), ValueError, "state length 5 differs from p \\*\\* n = 4"),
    "n float": (dict(n=2.0), TypeError, "n must be an int, got float"),
}


@pytest.mark.parametrize("change, error, message", BAD.values(), ids=BAD.keys())
def test_bad_arguments_are_refused_before_the_first_search(change, error, message):
    pricing = CountingPricing()
    arguments = {"target": corvex.t_state(2), "n": 2, "p": 2, "pricing": pricing, **change}
    with pytest.raises(error, match=message):
        corvex.stabilizer_extent(**arguments)
    assert pricing.calls == 0


def test_completion_is_reported_once():
    calls = []
    corvex.stabilizer_extent(corvex.t_state(2), 2, 2, verbose=False, progress=lambda f, s: calls.append((f, s)))
    assert calls.count((1.0, 0.0)) == 1 and calls[-1] == (1.0, 0.0)
    assert [f for f, _ in calls] == sorted(f for f, _ in calls)
