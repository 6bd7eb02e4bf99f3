"""The pricing of the extent's column generation: the module's closest-states
search, or a pricing of the caller's, whose states are checked before they are
used, with the count of calls and their time."""

from __future__ import annotations

import time
from typing import TYPE_CHECKING, Any, Callable

import numpy as np
from numpy.typing import NDArray

import corvex_core

from ..base.stabilizer import describe_stabilizer_state

if TYPE_CHECKING:
    from .column_generation import ColumnGeneration

State = NDArray[np.complex128]
# The closest-states search that prices columns: (y, n, p, count, min_overlap) ->
# (overlaps, states), as corvex_core.closest_stabilizer_states.
Pricing = Callable[[State, int, int, int, float], tuple[NDArray[np.float64], State]]

# The exhaustive search returns at most this many amplitudes per call.
_ORACLE_AMPLITUDES = 2**27
# How far, relative to its norm, a state a pricing returns may be from a
# stabilizer state (the tolerance of describe_stabilizer_state).
PRICED_STATE_TOLERANCE = 1e-8


def pricing_name(pricing: Pricing | None) -> str:
    """The name an error gives the pricing: the module's search, or the caller's
    function by its qualified name."""
    if pricing is None:
        return "corvex_core.closest_stabilizer_states"
    return f"the pricing {getattr(pricing, '__qualname__', type(pricing).__qualname__)}"


def checked_pricing(found: Any, y: State, n: int, p: int, count: int, name: str) -> tuple[NDArray[np.float64], State]:
    """What a caller's pricing returned for `y`, made trustworthy: its rows, each a
    stabilizer state of n qudits (to within PRICED_STATE_TOLERANCE), normalised,
    with their overlaps |<s|y>|^2 recomputed from the rows (the pricing's own
    numbers are not used), largest first.

    Raises:
        ValueError: a result that is not a pair (overlaps, states), states that are
            not a two-dimensional array of p^n columns, more rows than `count`,
            overlaps of another length, or a row that is not a stabilizer state;
            each naming the pricing.
    """
    length = p**n
    try:
        overlaps, states = found
        states = np.asarray(states, dtype=np.complex128)
        given = np.asarray(overlaps, dtype=np.float64)
    except (TypeError, ValueError):
        raise ValueError(f"{name} must return a pair (overlaps, states) of arrays.") from None
    if states.ndim != 2 or states.shape[1] != length or given.shape != (len(states),) or len(states) > count:
        raise ValueError(f"{name} returned states of shape {states.shape} with {given.size} overlaps; expected at "
                         f"most {count} rows of {length} amplitudes, one overlap each.")
    for index, row in enumerate(states):
        try:
            describe_stabilizer_state(row, n, p, atol=PRICED_STATE_TOLERANCE)
        except ValueError:
            raise ValueError(f"{name} returned row {index}, which is not a stabilizer state of n={n} qudits of "
                             f"dimension {p} (to within {PRICED_STATE_TOLERANCE:g}).") from None
    return recomputed_overlaps(states / np.linalg.norm(states, axis=1)[:, None], y)


def recomputed_overlaps(states: State, y: State) -> tuple[NDArray[np.float64], State]:
    """The normalised `states` with their overlaps |<s|y>|^2 computed here, largest
    first: whichever search priced them, in this process or on a cluster, the
    bounds then rest on the same arithmetic."""
    priced = np.abs(states @ np.conj(y)) ** 2
    order = np.argsort(-priced, kind="stable")
    return priced[order], states[order]


class PricingOracle:
    """The exhaustive search that prices columns (`pricing`, checked by
    checked_pricing, or the module's closest-states search on `threads` workers),
    with its count of calls, its time and the share of the run it reports."""

    def __init__(self, n: int, p: int, pricing: Pricing | None, threads: int | None, share: Any) -> None:
        self.n, self.p = n, p
        self.pricing = pricing
        self.name = pricing_name(pricing)
        self.threads = threads or 0
        self.share = share
        self.most = _ORACLE_AMPLITUDES // p**n
        self.calls = 0
        self.seconds = 0.0

    def __call__(self, y: State, count: int, min_overlap: float) -> tuple[NDArray[np.float64], State]:
        began = time.monotonic()
        within = None if self.share is None else self.share.later_search if self.calls else self.share.first_search
        count = min(count, self.most)
        if self.pricing is None:
            found = recomputed_overlaps(corvex_core.closest_stabilizer_states(
                y, self.n, self.p, count, min_overlap, progress=within, threads=self.threads)[1], y)
        else:
            found = checked_pricing(self.pricing(y, self.n, self.p, count, min_overlap), y, self.n, self.p, count,
                                    self.name)
            if min_overlap == 0 and not len(found[0]):
                raise ValueError(f"{self.name} returned no state, where every stabilizer state qualifies.")
        self.calls += 1
        self.seconds += time.monotonic() - began
        return found

    def bracket(self, run: ColumnGeneration) -> None:
        """Reports the run's bracket to the progress share, if any."""
        if self.share is not None:
            self.share.bracket(run.lower, run.upper)
