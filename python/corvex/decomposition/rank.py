"""The rank search: the smallest k for which the decomposition search finds k
stabilizer states whose span holds a state (an upper bound on the stabilizer rank),
with k = 1, and k = 2 where there are few stabilizer states, settled exhaustively."""

from __future__ import annotations

import time
from typing import Any, Callable, Optional

import numpy as np
from numpy.typing import NDArray

from ..base.state_arguments import state_and_shape
from ..runtime.progress_limit import Progress, RateLimitedProgress
from ..runtime.run_output import logged_run, passed_progress
from .results import EXACT_TOLERANCE, RankSearchResult, StabilizerDecomposition
from .search import STRATEGIES, Initial, _budget, _check_common, _check_int, _fitted, _run_strategy, check_strategy
from .descent import descend, exact_initial, known_decomposition, seeded_search, without_spare_terms
from .symmetry_split import balanced_split, split_components
from .canonical_frame import canonical_frame
from .small_ranks import PAIR_SEARCH_STATES, best_stabilizer_pair, pair_search_affordable, single_stabilizer_state

# Proposals per number of terms in rank_search when neither limit is given.
DEFAULT_RANK_PROPOSALS = 1_000_000
# The strategy of rank_search that tries every strategy on each k, in this order,
# each with an even share of the k's budget.
EVERY_STRATEGY = "all"


def _strategies_tried(strategy: Any, split_by: Any, initial: Initial) -> tuple[str, ...]:
    """The strategies rank_search tries on each k, checked as stabilizer_decomposition
    checks one (with "all", split_by is that of the split and initial is refused)."""
    if strategy not in (*STRATEGIES, EVERY_STRATEGY):
        raise ValueError(f"strategy must be one of {', '.join((*STRATEGIES, EVERY_STRATEGY))}, got {strategy!r}.")
    if strategy != EVERY_STRATEGY:
        check_strategy(strategy, split_by, initial)
        return (strategy,)
    if initial is not None:
        raise ValueError('initial seeds strategies "search" and "frame" only.')
    check_strategy("split", split_by, None)
    return STRATEGIES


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


@logged_run("decomposition", "rank search")
def rank_search(target: Any, n: Optional[int] = None, p: Optional[int] = None, *, max_terms: int, seed: int = 0, time_limit: Optional[float] = None,
                max_proposals: Optional[int] = None, replicas: int = 8, threads: Optional[int] = None,
                pauli_projections: bool = False, verbose: Optional[bool] = True,
                progress: Optional[Progress] | bool = None,
                progress_per_k: Optional[Callable[[int], Optional[Progress]]] = None, initial: Initial = None,
                pair_states: int = PAIR_SEARCH_STATES, strategy: str = "search",
                split_by: Optional[str] = None) -> RankSearchResult:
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
    A circuit (Qiskit, Cirq or OpenQASM) whose only gates beyond the Clifford ones
    are T, CS and CCZ (and T^dagger, CS^dagger, Toffoli, any of them between Clifford
    gates) has a decomposition of as many terms as the product of the shipped
    records of their magic states (corvex.decomposition.circuit_records); so has a
    corvex.catalogue_product, from its factors' records, and amplitudes that are a
    catalogue power with a record (t_state(7): 10 terms), within max_terms and
    above the first k not excluded (t_state(3) is searched at 3); and an
    `initial` that holds the target exactly is one too. No k from that number U on
    is searched, and when none of the smaller k is found that decomposition is the
    result (its method "records"; stop "initial" for an initial), even above
    max_terms. With strategy "search" or "frame" the search goes down from U
    (corvex.decomposition.descent): k = U - 1, U - 2, ... each seeded from the fit
    one term larger with the term dropped whose removal leaves the least residual
    (one replica starts from it with its share of the budget, the others afresh),
    until two k in a row are not found; its attempts have settings["seeded_from"],
    and the outcomes say "found (seeded from U terms) in N proposals". Another
    strategy searches k upward from the first k not excluded to U - 1. An exact
    fit of k terms that holds the target with fewer (some coefficients near zero)
    is the result without them (corvex.decomposition.descent.without_spare_terms):
    its settings["pruned_from"] is k, and the outcomes say "found (the K-term fit
    without its spare terms)". The same arguments give the same result, unless a
    time limit ended one of the attempts.

    Arguments:
        target, n, p, seed, replicas, threads, pauli_projections, verbose, initial,
            strategy, split_by: as for stabilizer_decomposition (an initial that is
            not exact seeds the search of each k, unless a known decomposition
            seeds a descent; the strategy is that of every k searched, and strategy
            "frame" finds its frame once, before the first k searched); target may
            also be a corvex.catalogue_product. strategy "all" (rank_search only)
            tries "search", "split" and "frame" on each k in turn, each with a third
            of the k's proposals and time, until one is exact (the outcomes and the
            decomposition's method say which); it takes no initial.
        max_terms: the largest k tried (>= 1); no k above p^n is tried, since the
            p^n computational basis states hold any target exactly.
        max_proposals: the budget of each k searched (default 1,000,000 when no
            time_limit is given).
        time_limit: seconds for the whole search: each k searched gets an equal share
            of the time that remains for the k not yet tried.
        progress: as for stabilizer_decomposition (True: a bar), with the share of the k =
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
    given_target = target
    target, n, p = state_and_shape(target, n, p)
    vector = _check_common(target, n, p, seed, time_limit, max_proposals, replicas, threads, verbose)
    max_terms = _check_int("max_terms", max_terms, 1)
    # The p^n computational basis states hold any target, so no k beyond p^n is tried.
    max_terms = min(max_terms, len(vector))
    pair_states = _check_int("pair_states", pair_states, 0)
    tried = _strategies_tried(strategy, split_by, initial)
    # A split needs a term per component at least.
    least_terms = 1 if "split" not in tried else len(split_components(
        vector, n, p, balanced_split(vector, n, p) if split_by is None else split_by))
    budget = _budget(time_limit, max_proposals, DEFAULT_RANK_PROPOSALS)
    # One rate limit over the searches of every k, not one per search.
    given = passed_progress(progress)
    progress = None if given is None else RateLimitedProgress(given)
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
    # A circuit of T, CS and CCZ gates has as many terms as the product of its magic
    # states' records (a product of catalogue powers as that of theirs): no k from there
    # on is searched, and the search starts from them, or from an exact initial.
    # Amplitudes that are a catalogue power count as one for the search only (another
    # strategy named is asked for its own result), within max_terms, and when a k
    # below the record is left to search (else the search of its k finds it).
    records = exact_initial(initial, vector, n, p) or known_decomposition(
        given_target, vector, n, p, range(first + 1, max_terms + 1) if strategy in ("search", EVERY_STRATEGY) else range(0))
    last = max_terms if records is None else min(max_terms, records.k - 1)
    if records is not None and initial is None:
        initial = records
    # The canonical frame is found once, and every k searched in it.
    frame = canonical_frame(vector, n, p, seed) if "frame" in tried else None
    if records is not None and strategy in ("search", "frame"):
        def seeded(k: int, cut: StabilizerDecomposition) -> Optional[StabilizerDecomposition]:
            share = None if time_limit is None else (time_limit - (time.monotonic() - start)) / (k - first + 1)
            if share is not None and share <= 0:
                return None
            report = _both(_within(progress, last - k, last - first + 1),
                           progress_per_k(k) if progress_per_k is not None else None)
            return seeded_search(lambda terms, count, proposals, seconds, start_from: _run_strategy(
                strategy, None, vector, n, p, terms, seed, seconds, proposals, count, threads, pauli_projections,
                verbose, report, start_from, frame), k, cut, replicas, budget, share)

        attempts += [*descend(vector, records, first, last, seeded), records]
        return result(min((attempt for attempt in attempts if attempt.exact), key=lambda attempt: attempt.k))
    # A budget of 0 is no limit on the proposals (the time limit ends each search).
    proposals_each = budget and max(1, budget // len(tried))
    for k in range(first, last + 1):
        share = None
        if time_limit is not None:
            share = (time_limit - (time.monotonic() - start)) / (max_terms - k + 1) / len(tried)
            if share <= 0:
                break
        own = progress_per_k(k) if progress_per_k is not None else None
        for each in tried:
            if each == "split" and k < least_terms:
                continue
            attempt = _run_strategy(each, split_by, vector, n, p, k, seed, share, proposals_each,
                                   replicas, threads, pauli_projections, verbose,
                                   _both(_within(progress, k - 1, last), own), initial, frame)
            attempts.append(attempt)
            if attempt.exact:
                pruned = without_spare_terms(vector, attempt)
                if pruned.k < attempt.k:
                    attempts.append(pruned)
                return result(pruned)
    if records is not None:
        attempts.append(records)
    return result(records)
