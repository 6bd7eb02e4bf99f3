"""Stabilizer-rank decompositions: k stabilizer states whose span holds a state, and
the smallest such k that the search finds (an upper bound on the stabilizer rank)."""

from __future__ import annotations

import os
import time
from dataclasses import dataclass, field
from functools import cached_property
from typing import Any, Callable, Mapping, Optional, Union

import numpy as np
from numpy.typing import NDArray

import corvex_core

from ..base.state_shape import has_length, power_text, require_int, require_prime
from ..base.states_in import amplitudes_of
from ..runtime.progress_limit import RateLimitedProgress
from .small_ranks import best_stabilizer_pair, pair_search_affordable, single_stabilizer_state

# A decomposition is exact when ||target - coefficients @ basis|| is at most this
# times ||target||.
EXACT_TOLERANCE = 1e-9
# Proposals (all replicas together) when neither max_proposals nor time_limit is given.
DEFAULT_PROPOSALS = 5_000_000
INT32_MAX = 2**31 - 1
# Proposals per number of terms in rank_search when neither limit is given.
DEFAULT_RANK_PROPOSALS = 1_000_000
# rank_search settles k = 2 by trying every pair of stabilizer states when there are
# at most this many states (3 qubits, 2 qutrits, 2 ququints): a few seconds.
PAIR_SEARCH_STATES = 4000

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
    "proposals" (the budget max_proposals) or "time" (time_limit); "exhaustive" for
    the k = 1 and k = 2 that rank_search settles by trying every stabilizer state
    or pair. `save` writes it as a JSON file (corvex.decomposition.files describes
    the format) that load_decomposition reads back and verify_decomposition checks.

    Attributes:
        n, p, k: the number of qudits, their dimension and the number of states.
        basis: the k x p^n complex128 array (read-only) of normalised stabilizer states.
        coefficients: the k complex128 least-squares coefficients (read-only).
        residual: ||target - coefficients @ basis||.
        relative_residual: residual / ||target||.
        exact: residual <= 1e-9 ||target||.
        seed: the seed of the search.
        stop: "exact", "proposals", "time" or "exhaustive".
        proposals, cycles: the work of all replicas together.
        seconds: the wall time of the search.
        trace: the search's record of the best relative residual against the
            proposals (a dict: proposals, best, replica_proposals, replica_best; see
            corvex_core.run_decomposition_search), or None (a decomposition loaded
            from a file); corvex.plot_decomposition_trace draws it.
        target_sha256: the SHA-256 of the target's complex128 amplitudes.
        method: "search", "exhaustive", or the method a loaded file names.
        settings: the settings of the search (replicas, budgets, moves).
        state, copies: the catalogue state the decomposition is of, when known.
        generators: per state, its n stabilizer generators as Weyl strings.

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
    target_sha256: str = ""
    method: str = "search"
    settings: Mapping[str, Any] = field(default_factory=dict)
    state: Optional[str] = None
    copies: Optional[int] = None

    @cached_property
    def generators(self) -> tuple[tuple[str, ...], ...]:
        """The n stabilizer generators of each state, as Weyl strings (corvex.base.weyl_strings)."""
        from .files import term_generators
        return tuple(term_generators(row, self.n, self.p) for row in self.basis)

    def document(self, state: Optional[str] = None, copies: Optional[int] = None) -> dict[str, Any]:
        """The decomposition as the JSON-ready object that save writes.

        Arguments:
            state, copies: the catalogue state it is a decomposition of (default: the
                one it records, if any); checked against the target's SHA-256.

        Returns:
            A dict of the format that corvex.decomposition.files describes.

        Raises:
            ValueError: a state that is not the target.

        Example:
            >>> d = stabilizer_decomposition(corvex.t_state(2), 2, 2, 2, verbose=False)
            >>> d.document("t", 2)["terms"][0]["generators"][:1] == list(d.generators[0][:1])
            True
        """
        from .files import decomposition_document
        return decomposition_document(
            n=self.n, p=self.p, basis=self.basis, coefficients=self.coefficients, sha256=self.target_sha256,
            residual=self.residual, method=self.method, seed=self.seed, settings=self.settings,
            run={"stop": self.stop, "proposals": self.proposals, "cycles": self.cycles, "seconds": self.seconds},
            state=state if state is not None else self.state, copies=copies if copies is not None else self.copies)

    def save(self, path: Union[str, os.PathLike[str]], state: Optional[str] = None,
             copies: Optional[int] = None) -> None:
        """Writes the decomposition to `path` as a JSON file: per state its generators
        and coefficient, the target's SHA-256 (and catalogue name), the seed, the
        method, its settings and the version; no amplitudes.

        Arguments:
            path: the file to write (conventionally .json).
            state, copies: as for document.

        Raises:
            ValueError: a state that is not the target.
            OSError: a file that cannot be written.

        Example:
            >>> import os, tempfile
            >>> path = os.path.join(tempfile.mkdtemp(), "t2.json")
            >>> d = stabilizer_decomposition(corvex.t_state(2), 2, 2, 2, verbose=False)
            >>> d.save(path, "t", 2)
            >>> corvex.load_decomposition(path).exact, corvex.verify_decomposition(path).verified
            (True, True)
        """
        from .files import write_document
        write_document(self.document(state, copies), path)

    def __repr__(self) -> str:
        return (f"StabilizerDecomposition(n={self.n}, p={self.p}, k={self.k}, exact={self.exact}, "
                f"residual={self.residual:.3g}, stop={self.stop!r}, proposals={self.proposals}, "
                f"seconds={self.seconds:.3g})")


@dataclass(frozen=True, repr=False, eq=False)
class RankSearchResult:
    """The outcome of rank_search: `k`, the smallest number of terms found exact (None
    when no k up to max_terms was), its `decomposition` (None likewise), the k
    excluded by an exhaustive check, and one attempt per other k tried, in order.

    Attributes:
        k: the smallest number of terms found exact, or None.
        decomposition: the exact StabilizerDecomposition of k terms, or None.
        excluded: the k proved impossible: 1 when the target is no stabilizer state,
            2 when no pair of stabilizer states spans it (checked where there are
            at most PAIR_SEARCH_STATES stabilizer states).
        attempts: one StabilizerDecomposition per other k tried, in order (stop
            "exhaustive" for a k = 1 or 2 found by the exhaustive checks).
        max_terms: the largest k that could have been tried.
        seconds: the wall time of the whole search.
        outcomes: per k settled or tried, what is known of it, as a sentence.

    Example:
        >>> found = rank_search(corvex.t_state(2), 2, 2, max_terms=2, verbose=False)
        >>> found.k, found.excluded, found.outcomes
        (2, (1,), ((1, 'excluded (exhaustive)'), (2, 'found (exhaustive)')))
    """

    k: Optional[int]
    decomposition: Optional[StabilizerDecomposition]
    attempts: tuple[StabilizerDecomposition, ...]
    seconds: float
    excluded: tuple[int, ...] = ()
    max_terms: int = 0

    @property
    def outcomes(self) -> tuple[tuple[int, str], ...]:
        said = [(k, "excluded (exhaustive)") for k in self.excluded]
        for attempt in self.attempts:
            if attempt.stop == "exhaustive":
                said.append((attempt.k, "found (exhaustive)"))
            elif attempt.exact:
                said.append((attempt.k, f"found in {attempt.proposals:,} proposals"))
            else:
                limit = " (the time limit ended it)" if attempt.stop == "time" else ""
                said.append((attempt.k, f"not found within {attempt.proposals:,} proposals{limit}"))
        return tuple(said)

    def __repr__(self) -> str:
        tried = ", ".join(f"{a.k}: {a.residual:.3g}" for a in self.attempts)
        return (f"RankSearchResult(k={self.k}, seconds={self.seconds:.3g}, excluded={self.excluded}, "
                f"residual per k={{{tried}}})")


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


# A decomposition to start from: one found before, or the path of its file.
Initial = Union[StabilizerDecomposition, str, "os.PathLike[str]", None]


def _initial_states(initial: Initial, n: int, p: int, k: int) -> list[NDArray[np.complex128]]:
    """The states a search of k terms starts from: those of `initial` with the k
    largest coefficients (in modulus), so that a 12-term decomposition seeds an
    11-term search with its 11 heaviest terms."""
    if initial is None:
        return []
    if not isinstance(initial, StabilizerDecomposition):
        from .files import load_decomposition
        initial = load_decomposition(initial)
    if (initial.n, initial.p) != (n, p):
        raise ValueError(f"initial is a decomposition of n={initial.n}, p={initial.p} qudits, not n={n}, p={p}.")
    heaviest = np.argsort(-np.abs(initial.coefficients), kind="stable")[:k]
    return [np.array(initial.basis[j]) for j in heaviest]


def _fitted(vector: NDArray[np.complex128], basis: NDArray[np.complex128], **fields: Any) -> StabilizerDecomposition:
    """A StabilizerDecomposition of the rows of `basis`, fitted to `vector` by
    numpy.linalg.lstsq, independently of how the rows were found."""
    from .files import target_sha256
    coefficients = np.linalg.lstsq(basis.T, vector, rcond=None)[0]
    residual = float(np.linalg.norm(vector - coefficients @ basis))
    norm = float(np.linalg.norm(vector))
    return StabilizerDecomposition(
        k=len(basis), basis=_frozen(basis), coefficients=_frozen(coefficients), residual=residual,
        relative_residual=residual / norm, exact=residual <= EXACT_TOLERANCE * norm,
        target_sha256=target_sha256(vector), **fields)


def _decompose(vector: NDArray[np.complex128], n: int, p: int, k: int, seed: int, time_limit: Optional[float],
               max_proposals: int, replicas: int, threads: Optional[int], pauli_projections: bool,
               verbose: bool, progress: Optional[Progress], initial: Initial = None) -> StabilizerDecomposition:
    found = corvex_core.run_decomposition_search(
        vector, n, p, k, seed=seed, num_replicas=replicas, max_proposals=max_proposals, time_limit=time_limit,
        num_threads=0 if threads is None else threads, pauli_string_projections=pauli_projections, verbose=verbose,
        progress=progress, initial_basis=_initial_states(initial, n, p, k))
    basis = np.array(found["basis"], dtype=np.complex128).reshape(k, p**n)
    settings = {"replicas": replicas, "max_proposals": max_proposals, "time_limit": time_limit,
                "pauli_projections": pauli_projections, "initial": initial is not None}
    return _fitted(vector, basis, n=n, p=p, seed=seed, stop=found["stop"], proposals=found["proposals"],
                   cycles=found["cycles"], seconds=found["seconds"], method="search", settings=settings,
                   trace=found["trace"])


def stabilizer_decomposition(target: Any, n: int, p: int, k: int, *, seed: int = 0,
                             time_limit: Optional[float] = None, max_proposals: Optional[int] = None,
                             replicas: int = 8, threads: Optional[int] = None, pauli_projections: bool = False,
                             verbose: bool = True, progress: Optional[Progress] = None,
                             initial: Initial = None) -> StabilizerDecomposition:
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
            (which keep real qubit states real) instead of projections onto
            eigenspaces of uniformly random Weyl operators; these, the uniformly
            random fresh states and the Clifford moves in random local frames give
            a target and its images under local Cliffords the same chance.
        verbose: write the search's log lines to standard error.
        progress: None, or called as progress(fraction_done, seconds_left) on the
            calling thread about every 0.1 s; an exception it raises stops the search
            (every thread joined) and propagates.
        initial: None, or a decomposition (a StabilizerDecomposition or the path of
            its file) whose states with the k largest coefficients start every
            replica's first cycle (fewer than k are completed by fresh states).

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
                      replicas, threads, pauli_projections, verbose, progress, initial)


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


def _exhaustive(vector: NDArray[np.complex128], n: int, p: int, seed: int, basis: NDArray[np.complex128],
                started: float) -> StabilizerDecomposition:
    return _fitted(vector, basis, n=n, p=p, seed=seed, stop="exhaustive", proposals=0, cycles=0,
                   seconds=time.monotonic() - started, method="exhaustive", settings={})


def _settle_small_k(vector: NDArray[np.complex128], n: int, p: int, max_terms: int, seed: int,
                    pair_states: int, threads: Optional[int]) -> tuple[list[int], Optional[StabilizerDecomposition]]:
    """k = 1 (always) and k = 2 (with at most pair_states stabilizer states) by the
    exhaustive checks: the k excluded, and the decomposition found, if any."""
    started = time.monotonic()
    single = single_stabilizer_state(vector, n, p, EXACT_TOLERANCE)
    if single is not None:
        found = _exhaustive(vector, n, p, seed, single[None, :], started)
        if found.exact:
            return [], found
    excluded = [1]
    if max_terms >= 2 and pair_search_affordable(n, p, pair_states):
        pair, _ = best_stabilizer_pair(vector, n, p, EXACT_TOLERANCE, 0 if threads is None else threads)
        if pair is not None:
            return excluded, _exhaustive(vector, n, p, seed, pair, started)
        excluded.append(2)
    return excluded, None


def rank_search(target: Any, n: int, p: int, *, max_terms: int, seed: int = 0, time_limit: Optional[float] = None,
                max_proposals: Optional[int] = None, replicas: int = 8, threads: Optional[int] = None,
                pauli_projections: bool = False, verbose: bool = True, progress: Optional[Progress] = None,
                progress_per_k: Optional[Callable[[int], Optional[Progress]]] = None, initial: Initial = None,
                pair_states: int = PAIR_SEARCH_STATES) -> RankSearchResult:
    """Settles k = 1, and k = 2 where there are few stabilizer states, exhaustively;
    then tries k = 3, ..., max_terms in turn with stabilizer_decomposition and returns
    the smallest k whose decomposition is exact, with that decomposition, the k
    excluded and every attempt. The smallest k found is an upper bound on the
    stabilizer rank of the target; an excluded k is proved impossible; a k that a
    search did not find proves nothing.

    k = 1 is possible exactly when the target is a stabilizer state, which
    describe_stabilizer_state decides in one pass over the amplitudes. k = 2 is
    decided by trying every pair of stabilizer states when there are at most
    `pair_states` of them (1080 for 3 qubits, 360 for 2 qutrits, 3900 for 2
    ququints: a few seconds); otherwise it is searched for like the larger k.
    The same arguments give the same result, unless a time limit ended one of the
    attempts.

    Arguments:
        target, n, p, seed, replicas, threads, pauli_projections, verbose, initial:
            as for stabilizer_decomposition (initial seeds the search of each k).
        max_terms: the largest k tried (>= 1); no k above p^n is tried, since the
            p^n computational basis states hold any target exactly.
        max_proposals: the budget of each k searched (default 1,000,000 when no
            time_limit is given).
        time_limit: seconds for the whole search: each k searched gets an equal share
            of the time that remains for the k not yet tried.
        progress: as for stabilizer_decomposition, with the share of the k =
            1..max_terms done (an exact k ends the run at 1) and no time left (None:
            where the run ends is not known).
        progress_per_k: None, or called with k as the search of each k starts; it
            returns None or the progress callback of that k's search (its own share
            done and time left, as for stabilizer_decomposition).
        pair_states: the most stabilizer states for which k = 2 is settled by trying
            every pair (0: never).

    Returns:
        A RankSearchResult: k (None when no k up to max_terms was found exact), its
        decomposition, the k excluded, every attempt and the seconds taken.

    Raises:
        ValueError, TypeError, KeyboardInterrupt: as stabilizer_decomposition does,
            and ValueError for max_terms < 1.

    Example:
        >>> found = rank_search(corvex.strange_state(2), 2, 3, max_terms=3, max_proposals=20000, verbose=False)
        >>> found.k, found.decomposition.exact, found.outcomes
        (2, True, ((1, 'excluded (exhaustive)'), (2, 'found (exhaustive)')))
    """
    vector = _check_common(target, n, p, seed, time_limit, max_proposals, replicas, threads, verbose)
    max_terms = _check_int("max_terms", max_terms, 1)
    # The p^n computational basis states hold any target, so no k beyond p^n is tried.
    max_terms = min(max_terms, len(vector))
    pair_states = _check_int("pair_states", pair_states, 0)
    budget = _budget(time_limit, max_proposals, DEFAULT_RANK_PROPOSALS)
    # One rate limit over the searches of every k, not one per search.
    progress = None if progress is None else RateLimitedProgress(progress)
    start = time.monotonic()
    excluded, settled = _settle_small_k(vector, n, p, max_terms, seed, pair_states, threads)
    attempts: list[StabilizerDecomposition] = []

    def result(found: Optional[StabilizerDecomposition]) -> RankSearchResult:
        if progress is not None:
            progress(1.0, 0.0)
        return RankSearchResult(None if found is None else found.k, found, tuple(attempts),
                                time.monotonic() - start, tuple(excluded), max_terms)

    if settled is not None:
        attempts.append(settled)
        return result(settled)
    first = len(excluded) + 1
    for k in range(first, max_terms + 1):
        share = None
        if time_limit is not None:
            share = (time_limit - (time.monotonic() - start)) / (max_terms - k + 1)
            if share <= 0:
                break
        own = progress_per_k(k) if progress_per_k is not None else None
        attempt = _decompose(vector, n, p, k, seed, share, budget, replicas, threads, pauli_projections, verbose,
                             _both(_within(progress, k - 1, max_terms), own), initial)
        attempts.append(attempt)
        if attempt.exact:
            return result(attempt)
    return result(None)
