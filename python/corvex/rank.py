"""Stabilizer-rank decompositions: k stabilizer states whose span holds a state, and
the smallest such k that the search finds (an upper bound on the stabilizer rank)."""

from __future__ import annotations

import time
from dataclasses import dataclass
from collections.abc import Mapping
from typing import Any, Callable, Optional

import numpy as np
from numpy.typing import NDArray

import corvex_core

from .circuits.states_in import amplitudes_of
from .progress_limit import RateLimitedProgress
from .state_shape import has_length, power_text, require_int, require_prime

# A decomposition is exact when ||target - coefficients @ basis|| is at most this
# times ||target||.
EXACT_TOLERANCE = 1e-9
# Proposals (all replicas together) when neither max_proposals nor time_limit is given.
DEFAULT_PROPOSALS = 5_000_000
INT32_MAX = 2**31 - 1
# Proposals per number of terms in rank_search when neither limit is given.
DEFAULT_RANK_PROPOSALS = 1_000_000

# Called as progress(fraction_done, seconds_left) from the calling thread while a
# search runs (seconds_left None while unknown); an exception it raises ends the run.
Progress = Callable[[float, Optional[float]], object]


@dataclass(frozen=True, repr=False, eq=False)
class StabilizerDecomposition:
    """k stabilizer states (the rows of `basis`) and the coefficients of the best fit
    of the target by them. `coefficients` and `residual` are recomputed here with
    numpy.linalg.lstsq from the returned basis, so `residual` is
    ||target - coefficients @ basis|| whatever the search believed; `exact` means
    residual <= 1e-9 ||target||. `stop` says what ended the search: "exact",
    "proposals" (the budget max_proposals) or "time" (time_limit).

    Attributes:
        n, p, k: the number of qudits, their dimension and the number of states.
        basis: the k x p^n complex128 array (read-only) of normalised stabilizer states.
        coefficients: the k complex128 least-squares coefficients (read-only).
        residual: ||target - coefficients @ basis||.
        relative_residual: residual / ||target||.
        exact: residual <= 1e-9 ||target||.
        seed: the seed of the search.
        stop: "exact", "proposals" or "time".
        proposals, cycles: the work of all replicas together.
        seconds: the wall time of the search.
        trace: the search's record of the best relative residual against the
            proposals (a dict: proposals, best, replica_proposals, replica_best; see
            corvex_core.run_decomposition_search), or None (a decomposition loaded
            from a file); corvex.plot_decomposition_trace draws it.

    Example:
        >>> d = stabilizer_decomposition(corvex.t_state(2), 2, 2, 2, verbose=False)
        >>> d.exact, d.stop, d.basis.shape
        (True, 'exact', (2, 4))
    """

    n: int
    p: int
    k: int
    basis: NDArray[np.complex128]
    coefficients: NDArray[np.complex128]
    residual: float
    relative_residual: float
    exact: bool
    seed: int
    stop: str
    proposals: int
    cycles: int
    seconds: float
    trace: Optional[Mapping[str, Any]] = None

    def __repr__(self) -> str:
        return (f"StabilizerDecomposition(n={self.n}, p={self.p}, k={self.k}, exact={self.exact}, "
                f"residual={self.residual:.3g}, stop={self.stop!r}, proposals={self.proposals}, "
                f"seconds={self.seconds:.3g})")


@dataclass(frozen=True, repr=False, eq=False)
class RankSearchResult:
    """The outcome of rank_search: `k`, the smallest number of terms found exact (None
    when no k up to max_terms was), its `decomposition` (None likewise), and one
    attempt per k tried, in order.

    Attributes:
        k: the smallest number of terms found exact, or None.
        decomposition: the exact StabilizerDecomposition of k terms, or None.
        attempts: one StabilizerDecomposition per k tried, k = 1, 2, ... in order.
        seconds: the wall time of the whole search.

    Example:
        >>> found = rank_search(corvex.t_state(2), 2, 2, max_terms=2, verbose=False)
        >>> found.k, [attempt.exact for attempt in found.attempts]
        (2, [False, True])
    """

    k: Optional[int]
    decomposition: Optional[StabilizerDecomposition]
    attempts: tuple[StabilizerDecomposition, ...]
    seconds: float

    def __repr__(self) -> str:
        tried = ", ".join(f"{a.k}: {a.residual:.3g}" for a in self.attempts)
        return f"RankSearchResult(k={self.k}, seconds={self.seconds:.3g}, residual per k={{{tried}}})"


def _frozen(array: NDArray[Any]) -> NDArray[Any]:
    array.setflags(write=False)
    return array


_check_int = require_int


def _check_target(target: Any, n: int, p: int) -> NDArray[np.complex128]:
    n = _check_int("n", n, 1)
    p = require_prime("p", p)
    vector = np.asarray(amplitudes_of(target, n, p))
    if vector.dtype.kind not in "biufc":
        raise TypeError(f"target must be an array of numbers, got dtype {vector.dtype}.")
    if vector.ndim != 1 or not has_length(vector.shape[0], n, p):
        raise ValueError(f"target must be a one-dimensional array of p ** n = {power_text(n, p)} amplitudes, "
                         f"got shape {vector.shape}.")
    vector = vector.astype(np.complex128)
    if not np.all(np.isfinite(vector)):
        raise ValueError("target must hold only finite amplitudes.")
    # The searches' own scale check, so that a target they would refuse is refused here.
    if corvex_core.state_norm(vector, "target") == 0:
        raise ValueError("target must not be zero.")
    return vector


def _check_limits(time_limit: Optional[float], max_proposals: Optional[int]) -> None:
    if time_limit is not None and not (isinstance(time_limit, (int, float)) and time_limit > 0):
        raise ValueError(f"time_limit must be a positive number of seconds or None, got {time_limit!r}.")
    if max_proposals is not None:
        _check_int("max_proposals", max_proposals, 1)


def _check_common(target: Any, n: int, p: int, seed: int, time_limit: Optional[float],
                  max_proposals: Optional[int], replicas: int, threads: Optional[int],
                  verbose: bool) -> NDArray[np.complex128]:
    """The checks both searches share; returns the target as a complex128 array."""
    vector = _check_target(target, n, p)
    _check_int("seed", seed, 0, 2**64 - 1)
    _check_limits(time_limit, max_proposals)
    _check_int("replicas", replicas, 1)
    if threads is not None:
        _check_int("threads", threads, 1)
    if not isinstance(verbose, (bool, np.bool_)):
        raise TypeError(f"verbose must be a bool, got {type(verbose).__name__}.")
    return vector


def _budget(time_limit: Optional[float], max_proposals: Optional[int], default: int) -> int:
    """The max_proposals handed to the module: the given one, none (0) when only a
    time limit is given, `default` when neither is."""
    if max_proposals is not None:
        return max_proposals
    return 0 if time_limit is not None else default


def _decompose(vector: NDArray[np.complex128], n: int, p: int, k: int, seed: int, time_limit: Optional[float],
               max_proposals: int, replicas: int, threads: Optional[int], pauli_projections: bool,
               verbose: bool, progress: Optional[Progress]) -> StabilizerDecomposition:
    found = corvex_core.run_decomposition_search(
        vector, n, p, k, seed=seed, num_replicas=replicas, max_proposals=max_proposals, time_limit=time_limit,
        num_threads=0 if threads is None else threads, pauli_string_projections=pauli_projections, verbose=verbose,
        progress=progress)
    basis = np.array(found["basis"], dtype=np.complex128).reshape(k, p**n)
    # The fit is recomputed from the basis alone, independently of the module.
    coefficients = np.linalg.lstsq(basis.T, vector, rcond=None)[0]
    residual = float(np.linalg.norm(vector - coefficients @ basis))
    norm = float(np.linalg.norm(vector))
    return StabilizerDecomposition(
        n=n, p=p, k=k, basis=_frozen(basis), coefficients=_frozen(coefficients), residual=residual,
        relative_residual=residual / norm, exact=residual <= EXACT_TOLERANCE * norm, seed=seed, stop=found["stop"],
        proposals=found["proposals"], cycles=found["cycles"], seconds=found["seconds"], trace=found["trace"])


def stabilizer_decomposition(target: Any, n: int, p: int, k: int, *, seed: int = 0,
                             time_limit: Optional[float] = None, max_proposals: Optional[int] = None,
                             replicas: int = 8, threads: Optional[int] = None, pauli_projections: bool = False,
                             verbose: bool = True, progress: Optional[Progress] = None) -> StabilizerDecomposition:
    """Searches for k stabilizer states of n qudits of prime dimension p whose span
    holds `target` (p^n amplitudes, any numeric dtype; it need not be normalised).

    The search runs `replicas` independent annealing replicas on `threads` worker
    threads and ends at the first round in which its best fit has residual
    <= 1e-9 ||target||, when the proposals of all replicas together reach
    `max_proposals`, or when `time_limit` seconds have passed. With neither limit
    given, max_proposals is 5,000,000; with only time_limit, the proposals are not
    limited. The same arguments give the same result whatever the number of threads,
    unless the run is ended by its time limit: such a run depends on the machine's
    speed and load and is not reproducible. The search is heuristic: a result that is
    not exact proves nothing about the stabilizer rank. Ctrl-C raises
    KeyboardInterrupt once every worker thread has ended.

    Arguments:
        target: the p^n amplitudes, qudit 0 the most significant digit.
        n: the number of qudits (n >= 1).
        p: the qudit dimension, a prime.
        k: the number of stabilizer states (k >= 1).
        seed: the master seed, 0..2^64-1.
        time_limit: seconds (positive), or None.
        max_proposals: the budget of all replicas together (>= 1), or None.
        replicas: the number of annealing replicas (>= 1).
        threads: worker threads (>= 1), or None for one per usable CPU (the affinity
            mask and any cgroup quota).
        pauli_projections: change states by the annealer's Pauli-string projections
            (which keep real qubit states real, and have done better on H^7) instead
            of projections onto eigenspaces of Weyl operators (which treat
            Clifford-equivalent targets alike).
        verbose: write the search's log lines to standard error.
        progress: None, or called as progress(fraction_done, seconds_left) on the
            calling thread about every 0.1 s; an exception it raises stops the search
            (every thread joined) and propagates.

    Returns:
        A StabilizerDecomposition; its coefficients and residual are recomputed with
        numpy.linalg.lstsq from the basis found.

    Raises:
        ValueError: a target that is not p^n finite amplitudes, is zero, or has a
            squared norm outside 1e-280..1e280 (as corvex_core.state_norm), n < 1, p
            not a prime, k < 1 or above p^n (the p^n computational basis states
            already hold any target exactly), memory the search needs and the machine
            does not have, a seed outside 0..2^64-1, a time_limit that is not
            positive, max_proposals, replicas or threads below 1.
        TypeError: an argument of the wrong type (a float for k, strings for target).
        KeyboardInterrupt: on Ctrl-C.

    Example:
        >>> d = stabilizer_decomposition(corvex.norrell_state(2), 2, 3, 3, seed=1, verbose=False)
        >>> d.exact, np.allclose(d.coefficients @ d.basis, corvex.norrell_state(2))
        (True, True)
    """
    vector = _check_common(target, n, p, seed, time_limit, max_proposals, replicas, threads, verbose)
    k = _check_int("k", k, 1)
    # The module takes k as a 32-bit int; it refuses k above p^n itself, saying why.
    if k > INT32_MAX:
        raise ValueError(f"k must be at most {INT32_MAX}, got {k}.")
    return _decompose(vector, n, p, k, seed, time_limit, _budget(time_limit, max_proposals, DEFAULT_PROPOSALS),
                      replicas, threads, pauli_projections, verbose, progress)


def _within(progress: Optional[Progress], done: int, parts: int) -> Optional[Progress]:
    """Reports the progress of part `done` (0-based) of `parts` parts as the share of
    the parts done, without a time left: the run ends at the first exact k, so the
    parts left are not known."""
    if progress is None:
        return None

    def report(fraction: float, seconds_left: Optional[float]) -> None:
        progress((done + fraction) / parts, None)

    return report


def _both(first: Optional[Progress], second: Optional[Progress]) -> Optional[Progress]:
    if first is None or second is None:
        return first or second

    def report(fraction: float, seconds_left: Optional[float]) -> None:
        first(fraction, seconds_left)
        second(fraction, seconds_left)

    return report


def rank_search(target: Any, n: int, p: int, *, max_terms: int, seed: int = 0, time_limit: Optional[float] = None,
                max_proposals: Optional[int] = None, replicas: int = 8, threads: Optional[int] = None,
                pauli_projections: bool = False, verbose: bool = True, progress: Optional[Progress] = None,
                progress_per_k: Optional[Callable[[int], Optional[Progress]]] = None) -> RankSearchResult:
    """Tries k = 1, 2, ..., max_terms in turn with stabilizer_decomposition and returns
    the smallest k whose decomposition is exact, with that decomposition, and every
    attempt. The smallest k found is an upper bound on the stabilizer rank of the
    target; a k that was not found exact proves nothing.

    The same arguments give the same result, unless a time limit ended one of the
    attempts.

    Arguments:
        target, n, p, seed, replicas, threads, pauli_projections, verbose: as for
            stabilizer_decomposition.
        max_terms: the largest k tried (>= 1); no k above p^n is tried, since the
            p^n computational basis states hold any target exactly.
        max_proposals: the budget of each k (default 1,000,000 when no time_limit
            is given).
        time_limit: seconds for the whole search: each k gets an equal share of the
            time that remains for the k not yet tried.
        progress: as for stabilizer_decomposition, with the share of the k =
            1..max_terms done (an exact k ends the run at 1) and no time left (None:
            where the run ends is not known).
        progress_per_k: None, or called with k as the search of each k starts; it
            returns None or the progress callback of that k's search (its own share
            done and time left, as for stabilizer_decomposition).

    Returns:
        A RankSearchResult: k (None when no k up to max_terms was found exact), its
        decomposition, every attempt and the seconds taken.

    Raises:
        ValueError, TypeError, KeyboardInterrupt: as stabilizer_decomposition does,
            and ValueError for max_terms < 1.

    Example:
        >>> found = rank_search(corvex.strange_state(2), 2, 3, max_terms=3, max_proposals=20000, verbose=False)
        >>> found.k, found.decomposition.exact
        (2, True)
    """
    vector = _check_common(target, n, p, seed, time_limit, max_proposals, replicas, threads, verbose)
    max_terms = _check_int("max_terms", max_terms, 1)
    # The p^n computational basis states hold any target, so no k beyond p^n is tried.
    max_terms = min(max_terms, len(vector))
    budget = _budget(time_limit, max_proposals, DEFAULT_RANK_PROPOSALS)
    # One rate limit over the searches of every k, not one per search.
    progress = None if progress is None else RateLimitedProgress(progress)
    start = time.monotonic()
    attempts: list[StabilizerDecomposition] = []
    for k in range(1, max_terms + 1):
        share = None
        if time_limit is not None:
            share = (time_limit - (time.monotonic() - start)) / (max_terms - k + 1)
            if share <= 0:
                break
        own = progress_per_k(k) if progress_per_k is not None else None
        attempt = _decompose(vector, n, p, k, seed, share, budget, replicas, threads, pauli_projections, verbose,
                             _both(_within(progress, k - 1, max_terms), own))
        attempts.append(attempt)
        if attempt.exact:
            if progress is not None:
                progress(1.0, 0.0)
            return RankSearchResult(k, attempt, tuple(attempts), time.monotonic() - start)
    return RankSearchResult(None, None, tuple(attempts), time.monotonic() - start)
