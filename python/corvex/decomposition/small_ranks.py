"""Stabilizer rank 1 and 2 settled without search: whether a state is a stabilizer
state, and whether it lies in the span of two, by trying every pair of stabilizer
states where there are few enough of them."""

from __future__ import annotations

from typing import Optional

import numpy as np
from numpy.typing import NDArray

import corvex_core

from ..base.stabilizer import describe_stabilizer_state, stabilizer_state_count
from .files import rebuild_term

# Pairs whose residual, from the closed form below, is under this share of ||target||^2
# are fitted again by least squares: the closed form loses digits to cancellation.
_PAIR_CANDIDATE = 1e-6
_ROWS_PER_BLOCK = 256
# rank_search settles k = 2 by trying every pair of stabilizer states when there are
# at most this many states (3 qubits, 2 qutrits, 2 ququints): a few seconds.
PAIR_SEARCH_STATES = 4000


def single_stabilizer_state(vector: NDArray[np.complex128], n: int, p: int,
                            exact_tolerance: float) -> Optional[NDArray[np.complex128]]:
    """The stabilizer state equal to the target up to a factor, rebuilt from its
    generators, or None when the target is no stabilizer state (within
    exact_tolerance, relative): then no single state spans it.

    describe_stabilizer_state accepts any vector within 1e-8 of a stabilizer state,
    which is more than exact_tolerance (1e-9) allows, so the answer is the state its
    generators fix, not the target itself, and the caller's fit decides.

    Arguments:
        vector: the p^n amplitudes.
        n, p: the number of qudits and their dimension.
        exact_tolerance: the relative residual of an exact fit.

    Returns:
        The normalised stabilizer state, or None.

    Raises:
        ValueError: a vector of another length than p^n.

    Example:
        >>> np.allclose(single_stabilizer_state(np.array([2, 2j]), 1, 2, 1e-9), np.array([1, 1j]) / np.sqrt(2))
        True
    """
    try:
        description = describe_stabilizer_state(vector, n, p)
    except ValueError:
        return None
    return rebuild_term([str(g) for g in description.stabilizers], n, p)


def _stabilizer_states(n: int, p: int, threads: int) -> NDArray[np.complex128]:
    """Every stabilizer state of n qudits, one row each: the exhaustive search's
    closest states to any vector, all of them asked for (a tenth of a second for
    the 3900 states of 2 ququints)."""
    count = stabilizer_state_count(n, p)
    states: NDArray[np.complex128] = corvex_core.closest_stabilizer_states(np.ones(p**n), n, p, count=count,
                                                                           threads=threads)[1]
    return states


def pair_search_affordable(n: int, p: int, limit: int) -> bool:
    """Whether every pair of stabilizer states of n qudits can be tried: at most
    `limit` states.

    Arguments:
        n, p: the number of qudits and their dimension.
        limit: the most stabilizer states.

    Returns:
        stabilizer_state_count(n, p) <= limit.

    Raises:
        ValueError: n < 0 or p < 2.

    Example:
        >>> pair_search_affordable(3, 2, 4000), pair_search_affordable(4, 2, 4000)
        (True, False)
    """
    return stabilizer_state_count(n, p) <= limit


def best_stabilizer_pair(vector: NDArray[np.complex128], n: int, p: int, exact_tolerance: float,
                         threads: int = 0) -> tuple[Optional[NDArray[np.complex128]], float]:
    """Tries every pair of distinct stabilizer states (from the exhaustive search,
    corvex_core.closest_stabilizer_states).

    For unit states a, b with <a|b> = g and overlaps o_a, o_b with the target t, the
    squared residual of the best fit of t by a and b is ||t||^2 - (|o_a|^2 + |o_b|^2
    - 2 Re(g conj(o_a) o_b)) / (1 - |g|^2). Pairs where that is nearly zero are
    fitted again with numpy.linalg.lstsq.

    Arguments:
        vector: the p^n amplitudes.
        n, p: the number of qudits and their dimension.
        exact_tolerance: the relative residual of an exact fit.
        threads: the worker threads of the enumeration (0: one per usable CPU).

    Returns:
        (basis, relative residual): the 2 x p^n rows of a pair whose fit is within
        exact_tolerance, with its residual; or (None, the smallest relative residual
        over all pairs) when there is none, which proves that no two stabilizer
        states span the target.

    Raises:
        ValueError: a vector of another length than p^n.

    Example:
        >>> pair, residual = best_stabilizer_pair(corvex.qutrit_t_state(), 1, 3, 1e-9)
        >>> pair is None, round(residual, 4)
        (True, 0.2793)
    """
    states = _stabilizer_states(n, p, threads)
    norm2 = float(np.vdot(vector, vector).real)
    overlaps = states.conj() @ vector
    best = np.inf
    for start in range(0, len(states), _ROWS_PER_BLOCK):
        rows = slice(start, start + _ROWS_PER_BLOCK)
        gram = states[rows].conj() @ states.T
        o_a = overlaps[rows][:, None]
        o_b = overlaps[None, :]
        denominator = 1 - np.abs(gram) ** 2
        distinct = denominator > 1e-9
        captured = (np.abs(o_a) ** 2 + np.abs(o_b) ** 2 - 2 * np.real(gram * np.conj(o_a) * o_b))
        squared = np.where(distinct, norm2 - captured / np.where(distinct, denominator, 1), np.inf) / norm2
        best = min(best, float(np.sqrt(max(float(squared.min()), 0.0))))
        for a, b in zip(*np.nonzero(squared < _PAIR_CANDIDATE)):
            pair = states[[start + a, b]]
            coefficients = np.linalg.lstsq(pair.T, vector, rcond=None)[0]
            residual = float(np.linalg.norm(vector - coefficients @ pair)) / np.sqrt(norm2)
            if residual <= exact_tolerance:
                return pair, residual
    return None, best
