"""The rank search downward from what is known: the decomposition a target is known
to have (the product of the shipped records for a circuit, a product of catalogue
powers or a catalogue power, or an exact `initial`), and the searches of k = U - 1,
U - 2, ... each seeded from the fit one term larger with the term dropped whose
removal leaves the least residual, until two k in a row are not found."""

from __future__ import annotations

import dataclasses
from typing import Any, Callable, Optional

import numpy as np
from numpy.typing import NDArray

from .catalogue_products import CatalogueProduct, catalogue_power, product_decomposition
from .circuit_records import records_decomposition
from .results import StabilizerDecomposition, load_decomposition
from .search import Initial, _fitted


def _is_circuit(target: Any) -> bool:
    module = type(target).__module__.split(".")[0]
    return (module == "qiskit" and type(target).__qualname__ == "QuantumCircuit") or \
        (module == "cirq" and hasattr(target, "all_operations")) or isinstance(target, str) or \
        hasattr(target, "__fspath__")


def known_decomposition(target: Any, vector: NDArray[np.complex128], n: int, p: int,
                        array_counts: range) -> Optional[StabilizerDecomposition]:
    """The exact decomposition of the target that the shipped records give, or None.

    Arguments:
        target: the target as rank_search was given it: a circuit (Qiskit, Cirq,
            OpenQASM; corvex.decomposition.circuit_records), a CatalogueProduct, or
            amplitudes (an array, a list, an InputState), which give one when they
            are a catalogue power with a record, up to norm and global phase, whose
            number of terms is in array_counts.
        vector: its amplitudes.
        n, p: the number of qudits and their dimension.
        array_counts: the numbers of terms a decomposition recognised in amplitudes
            may have (empty: none is recognised).

    Returns:
        A StabilizerDecomposition with method and stop "records", exact, or None.

    Example:
        >>> found = known_decomposition(corvex.t_state(7), corvex.t_state(7), 7, 2, range(3, 13))
        >>> found.k, found.settings["records"]
        (10, ['t^7'])
    """
    if isinstance(target, CatalogueProduct):
        found = product_decomposition(target.factors, vector, n, p)
    elif _is_circuit(target):
        found = records_decomposition(target, vector)
    else:
        power = None if not array_counts else catalogue_power(vector, n, p)
        found = None if power is None else product_decomposition((power,), vector, n, p)
        if found is not None and found.k not in array_counts:
            return None
    return found if found is not None and found.exact else None


def exact_initial(initial: Initial, vector: NDArray[np.complex128], n: int,
                  p: int) -> Optional[StabilizerDecomposition]:
    """An `initial` decomposition that holds the target exactly, refitted to it (stop
    "initial"), or None when it does not or none is given.

    Arguments:
        initial: None, a StabilizerDecomposition or the path of its file.
        vector: the target's amplitudes.
        n, p: the number of qudits and their dimension.

    Returns:
        A StabilizerDecomposition, or None.

    Raises:
        ValueError: a decomposition of other n or p, or a file that is not one.

    Example:
        >>> exact_initial(corvex.known_decompositions()["t^3"], corvex.t_state(3), 3, 2).stop
        'initial'
    """
    if initial is None:
        return None
    if not isinstance(initial, StabilizerDecomposition):
        initial = load_decomposition(initial)
    if (initial.n, initial.p) != (n, p):
        raise ValueError(f"initial is a decomposition of n={initial.n}, p={initial.p} qudits, not n={n}, p={p}.")
    found = _fitted(vector, np.array(initial.basis), n=n, p=p, seed=initial.seed, stop="initial", proposals=0,
                    cycles=0, seconds=0.0, method=initial.method, settings=dict(initial.settings))
    return found if found.exact else None


def without_one_term(vector: NDArray[np.complex128], decomposition: StabilizerDecomposition,
                     **fields: Any) -> StabilizerDecomposition:
    """The decomposition with the term dropped whose removal leaves the least residual
    once the coefficients are fitted again (each candidate judged by the normal
    equations of its k - 1 terms; the one chosen is fitted by least squares).

    Arguments:
        vector: the target's amplitudes.
        decomposition: k >= 2 terms.
        fields: the other fields of the StabilizerDecomposition returned.

    Returns:
        A StabilizerDecomposition of k - 1 terms.

    Example:
        >>> d = corvex.load_decomposition(corvex.known_decompositions()["t^3"])
        >>> without_one_term(corvex.t_state(3), d, n=3, p=2, seed=0, stop="dropped", proposals=0, cycles=0,
        ...                  seconds=0.0, method="search", settings={}).k
        2
    """
    basis = np.asarray(decomposition.basis)
    gram = basis.conj() @ basis.T
    overlaps = basis.conj() @ vector

    def left(j: int) -> float:
        kept = [i for i in range(len(basis)) if i != j]
        solution = np.linalg.lstsq(gram[np.ix_(kept, kept)], overlaps[kept], rcond=None)[0]
        return -float(np.real(np.vdot(overlaps[kept], solution)))

    dropped = min(range(len(basis)), key=left)
    return _fitted(vector, np.delete(basis, dropped, axis=0), **fields)


def without_spare_terms(vector: NDArray[np.complex128],
                        decomposition: StabilizerDecomposition) -> StabilizerDecomposition:
    """The exact decomposition with its spare terms dropped: while dropping the term
    whose removal leaves the least residual (without_one_term) leaves it exact. A
    search of k terms can end on k - 1 that already hold the target (the others'
    coefficients near zero); the result then says so in settings["pruned_from"].

    Arguments:
        vector: the target's amplitudes.
        decomposition: an exact decomposition.

    Returns:
        The decomposition itself when no term is spare, else the fewer terms, refitted.

    Example:
        >>> d = corvex.load_decomposition(corvex.known_decompositions()["t^3"])
        >>> doubled = dataclasses.replace(d, k=4, basis=np.vstack([d.basis, d.basis[:1]]))
        >>> without_spare_terms(corvex.t_state(3), doubled).k
        3
    """
    fields = {name: getattr(decomposition, name) for name in
              ("n", "p", "seed", "stop", "proposals", "cycles", "seconds", "method", "trace")}
    kept = decomposition
    while kept.k > 1:
        fewer = without_one_term(vector, kept, **fields, settings={**decomposition.settings,
                                                                   "pruned_from": decomposition.k})
        if not fewer.exact:
            break
        kept = fewer
    return kept


# A search of k terms: search(k, replicas, max_proposals, time_limit, initial).
Search = Callable[[int, int, int, Optional[float], Optional[StabilizerDecomposition]], StabilizerDecomposition]


def seeded_search(search: Search, k: int, cut: StabilizerDecomposition, replicas: int, max_proposals: int,
                  time_limit: Optional[float]) -> StabilizerDecomposition:
    """The search of k terms with one replica seeded from `cut` and the others fresh:
    the seeded replica runs first with its share of the budget and of the time (1 /
    replicas), then, unless it is exact, the other replicas with the rest, and the
    attempt counts the work of both. Every replica of a search seeded at once starts
    its first cycle from the seed: on a 5-qubit circuit that was as often ten times
    slower than a fresh search as it was faster (bench/decomposition/
    bench_known_seeds.py --part seeding), so the seed gets one replica's share.

    Arguments:
        search: runs the search of k terms (see Search).
        k: the number of terms.
        cut: the seed, a decomposition of k terms.
        replicas: the replicas of the whole attempt (>= 1).
        max_proposals, time_limit: the budget and time of the whole attempt (0 and
            None: not limited).

    Returns:
        The exact attempt of the seeded replica; or the better fit of the two, with
        the proposals, cycles and seconds of both and the stop of the second.

    Example:
        >>> bound = corvex.load_decomposition(corvex.known_decompositions()["t^3"])
        >>> search = lambda k, r, b, t, initial: corvex.stabilizer_decomposition(
        ...     corvex.t_state(3), k=k, replicas=r, max_proposals=b, initial=initial, verbose=False)
        >>> seeded_search(search, 3, bound, 4, 4000, None).proposals
        0
    """
    def share(total: Any, part: int) -> Any:
        return total if total in (None, 0) else total * part / replicas

    own = search(k, 1, max(1, int(share(max_proposals, 1))) if max_proposals else 0, share(time_limit, 1), cut)
    if own.exact or replicas == 1:
        return own
    rest = search(k, replicas - 1, max(1, max_proposals - own.proposals) if max_proposals else 0,
                  None if time_limit is None else max(time_limit - own.seconds, 1e-3), None)
    best = min((rest, own), key=lambda attempt: attempt.residual)
    return dataclasses.replace(best, proposals=rest.proposals + own.proposals, cycles=rest.cycles + own.cycles,
                               seconds=rest.seconds + own.seconds, stop=rest.stop,
                               settings={**rest.settings, "replicas": replicas, "max_proposals": max_proposals,
                                         "time_limit": time_limit, "initial": True})


# The descent ends after this many k in a row not found: a search may miss a k and find
# the next (a 5-qubit circuit missed k = 8 in 1,000,000 proposals and found 7).
_MISSES = 2


def descend(vector: NDArray[np.complex128], bound: StabilizerDecomposition, first: int, last: int,
            search: Callable[[int, StabilizerDecomposition], Optional[StabilizerDecomposition]]
            ) -> list[StabilizerDecomposition]:
    """The searches of k = min(last, U - 1), ... down to `first` from the bound of U
    terms, each seeded from the fit one term larger (the bound, or the attempt at
    k + 1) with one term dropped (without_one_term), until two k in a row are not
    found. Above `last`, terms are dropped without a search.

    Arguments:
        vector: the target's amplitudes.
        bound: an exact decomposition of U terms.
        first, last: the smallest and largest k to search.
        search: called as search(k, seed); returns the attempt, or None when no time
            is left for it.

    Returns:
        The attempts in the order made, each with settings["seeded_from"], the number
        of terms of the last exact decomposition its seed was cut from.

    Example:
        >>> bound = corvex.load_decomposition(corvex.known_decompositions()["t^3"])
        >>> run = lambda k, seed: corvex.stabilizer_decomposition(corvex.t_state(3), k=k, initial=seed,
        ...                                                       max_proposals=2000, verbose=False)
        >>> [(a.k, a.exact, a.settings["seeded_from"]) for a in descend(corvex.t_state(3), bound, 1, 2, run)]
        [(2, False, 3), (1, False, 3)]
    """
    attempts: list[StabilizerDecomposition] = []
    seed, origin, misses = bound, bound.k, 0
    fields = {"n": bound.n, "p": bound.p, "seed": 0, "stop": "dropped", "proposals": 0, "cycles": 0,
              "seconds": 0.0, "method": "search", "settings": {}}
    for k in range(bound.k - 1, first - 1, -1):
        seed = without_one_term(vector, seed, **fields)
        if k > last:
            continue
        attempt = search(k, seed)
        if attempt is None:
            break
        attempt = dataclasses.replace(attempt, settings={**attempt.settings, "seeded_from": origin})
        attempts.append(attempt)
        # The next k starts from this attempt's fit, exact or not.
        seed = attempt
        if attempt.exact:
            origin, misses = k, 0
            continue
        misses += 1
        if misses == _MISSES:
            break
    return attempts


__all__ = ["Search", "descend", "exact_initial", "known_decomposition", "seeded_search", "without_one_term",
           "without_spare_terms"]
