"""A pricing of the caller's is not taken at its word: its rows must be stabilizer
states, their overlaps are recomputed, and bounds that cross are refused naming
the pricing, in the extent and in the shared column generation the robustness of
magic runs on."""

import re

import numpy as np
import pytest

import corvex
import corvex_core
from corvex.extent.column_generation import ColumnGeneration

pytest.importorskip("clarabel")

TARGET = corvex.t_state(2)
# The extent of T (x) T, (4 - 2 sqrt 2)^2: the product of the one-qubit extents.
EXTENT = (4 - 2 * 2**0.5) ** 2


def honest(y, n, p, count, min_overlap):
    return corvex_core.closest_stabilizer_states(y, n, p, count, min_overlap)


def halved_overlaps(y, n, p, count, min_overlap):
    overlaps, states = honest(y, n, p, count, min_overlap)
    return overlaps / 2, states


def rephased_rows(y, n, p, count, min_overlap):
    overlaps, states = honest(y, n, p, count, min_overlap)
    return overlaps[::-1], 3 * np.exp(0.7j) * states


def target_as_column(y, n, p, count, min_overlap):
    overlaps, states = honest(y, n, p, count, min_overlap)
    return overlaps, np.vstack([TARGET, states[1:]])


def bent_last_row(y, n, p, count, min_overlap):
    overlaps, states = honest(y, n, p, count, min_overlap)
    states = states.copy()
    states[-1] += 0.3 * np.eye(4)[1]
    return overlaps, states


def too_many_rows(y, n, p, count, min_overlap):
    overlaps, states = honest(y, n, p, count, min_overlap)
    return np.resize(overlaps, count + 1), np.resize(states, (count + 1, states.shape[1]))


def wrong_length(y, n, p, count, min_overlap):
    overlaps, states = honest(y, n, p, count, min_overlap)
    return overlaps, states[:, :2]


def one_array(y, n, p, count, min_overlap):
    return honest(y, n, p, count, min_overlap)[1]


def nothing(y, n, p, count, min_overlap):
    return np.zeros(0), np.zeros((0, 4), complex)


@pytest.mark.parametrize("pricing", [honest, halved_overlaps, rephased_rows])
def test_rows_that_are_stabilizer_states_give_the_extent(pricing):
    result = corvex.stabilizer_extent(TARGET, 2, 2, pricing=pricing)
    assert result.converged
    assert result.lower_bound <= result.upper_bound * (1 + 1e-9)
    assert result.lower_bound == pytest.approx(EXTENT, rel=1e-7)
    assert result.value == pytest.approx(EXTENT, rel=1e-7)


@pytest.mark.parametrize(
    "pricing, message",
    [
        (target_as_column, "returned row 0, which is not a stabilizer state of n=2 qudits of dimension 2"),
        (bent_last_row, "which is not a stabilizer state of n=2 qudits of dimension 2"),
        (too_many_rows, "expected at most"),
        (wrong_length, "expected at most"),
        (one_array, "must return a pair (overlaps, states)"),
        (nothing, "returned no state"),
    ],
)
def test_a_pricing_that_breaks_the_bounds_is_refused_by_name(pricing, message):
    with pytest.raises(ValueError, match=re.escape(f"the pricing {pricing.__qualname__}") + ".*" + re.escape(message)):
        corvex.stabilizer_extent(TARGET, 2, 2, pricing=pricing)


def bracket(pricing):
    return ColumnGeneration(1e-8, None, 0.0, False, None, lower=1.0, upper=2.0, pricing=pricing)


@pytest.mark.parametrize("pricing", ["corvex_core.largest_stabilizer_expectations", "the pricing hook"])
@pytest.mark.parametrize("bound, value", [("lower", 2.5), ("upper", 0.5), ("upper", 0.0), ("lower", float("nan"))])
def test_crossing_bounds_are_refused_naming_the_pricing(pricing, bound, value):
    run = bracket(pricing)
    with pytest.raises(ValueError, match=f"the bounds cross.*the maximum that {re.escape(pricing)} found"):
        setattr(run, bound, value)


@pytest.mark.parametrize("lower, upper", [(2.0, 2.0), (2.0 * (1 + 1e-12), 2.0), (1.5, 2.0)])
def test_bounds_that_meet_within_rounding_are_kept(lower, upper):
    run = bracket("corvex_core.largest_stabilizer_expectations")
    run.upper, run.lower = upper, lower
    assert (run.lower, run.upper) == (lower, upper)


def test_crossing_bounds_at_the_start_are_refused():
    with pytest.raises(ValueError, match="the bounds cross"):
        ColumnGeneration(1e-8, None, 0.0, False, None, lower=3.0, upper=2.0, pricing="corvex_core.x")
