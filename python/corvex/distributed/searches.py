"""The searches of corvex on a Dask cluster, with the same answers as on one machine.

Every function takes a `distributed.Client` connected to the cluster (a
`LocalCluster`, a `dask_jobqueue.SLURMCluster`, ...). Its input is checked on the
client, by the module's own checks, before any task is submitted. The work is cut
into tasks that Dask may run anywhere, rerun when a worker is lost, or run twice:
each task is a pure function of its arguments, and the results are merged in a
fixed order, so that the answer never depends on timing.

The exhaustive searches are cut into slices of balanced estimated cost
(`corvex_core.plan_slices`). The best values found so far are shared through a Dask
`Variable`: a slice reads them as it starts (its first exchange) and, about every
0.25 s while it runs, publishes its own improvements and takes those of the others. A slice only prunes
with them, and every state within a relative 1e-9 of a bound is still reached, so
the bounds change the work done, not the result.
"""

from __future__ import annotations

import logging
import sys
import threading
import time
import uuid
from collections import Counter
from collections.abc import Callable, Iterator, Sequence
from contextlib import ExitStack, contextmanager
from typing import Any

import numpy as np
from numpy.typing import NDArray

import corvex_core

from ..base.states_in import amplitudes_of
from ..extent import extent as _extent

State = NDArray[np.complex128]
Slice = tuple[int, int, int, int, int]
Target = NDArray[Any] | list[complex]

__all__ = ["closest_stabilizer_states", "cluster_client", "map_states", "max_stabilizer_fidelity", "run_sa_pauli_expansion",
           "plan", "slice_count", "stabilizer_extent"]

# Slices per worker: enough that the slowest ones do not leave workers idle at the
# end, few enough that Dask's cost per task (milliseconds: the task, the bounds'
# round trips) stays small; and no slice of less than about this many seconds.
_SLICES_PER_WORKER = 24
_MIN_SLICES = 48
_MIN_SLICE_SECONDS = 0.02

# Dask's diagnostics that the local clusters of cluster_client go without: the
# statistical profiler (a sample of the running task's stack every 10 ms) and the
# event loop's tick every 20 ms cost an idle worker about 5 % of a core, most of
# the cluster's cost beyond the slices at 8 qubits (bench/distributed).
_LEAN_WORKERS = {"distributed.worker.profile.enabled": False, "distributed.admin.tick.interval": "1s"}

# The functions map_states may run, by name.
_MAPPABLE: dict[str, Callable[..., Any]] = {
    "max_stabilizer_fidelity": corvex_core.max_stabilizer_fidelity,
    "closest_stabilizer_states": corvex_core.closest_stabilizer_states,
    "stabilizer_extent": _extent.stabilizer_extent,
}


def _distributed() -> Any:
    try:
        import distributed
    except ImportError as error:  # pragma: no cover - the extra is installed with the tests
        raise ImportError('cluster runs need Dask: pip install ".[distributed]" in a source checkout') from error
    return distributed


def _worker_count(client: Any) -> int:
    return max(1, len(client.scheduler_info(n_workers=-1)["workers"]))


@contextmanager
def cluster_client(scheduler: str | None = None, workers: int | None = None) -> Iterator[Any]:
    """A `distributed.Client` of the scheduler at `scheduler`, or of a local cluster of
    `workers` worker processes (one thread each) that lives as long as the block.

    Arguments:
        scheduler: the scheduler's address ("tcp://host:8786"), or None.
        workers: the number of local worker processes, or None.

    Returns:
        A context manager that yields the client and closes it (and the local cluster)
        at the end of the block.

    Raises:
        ValueError: workers < 1, or both arguments given, or neither.
        ImportError: without Dask (`pip install ".[distributed]" in a source checkout`).

    Example:
        >>> with cluster_client(workers=2) as client:  # doctest: +SKIP
        ...     result = max_stabilizer_fidelity(corvex.ccz_state(), 3, 2, client=client)
    """
    if (scheduler is None) == (workers is None):
        raise ValueError("give either a scheduler address or a number of workers.")
    if workers is not None and workers < 1:
        raise ValueError(f"workers must be at least 1, got {workers}.")
    distributed = _distributed()
    import dask  # installed with distributed
    with ExitStack() as stack:
        if scheduler is not None:
            client = stack.enter_context(distributed.Client(scheduler))
        else:
            # Errors only: the warnings of cancelled tasks (after Ctrl-C, or a failing
            # slice) would bury the run's own messages. The workers ignore Ctrl-C once
            # started (corvex.distributed.worker_setup).
            with dask.config.set(_LEAN_WORKERS):  # the worker processes take the configuration as they start
                cluster = stack.enter_context(distributed.LocalCluster(
                    n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None,
                    silence_logs=logging.ERROR, preload=["corvex.distributed.worker_setup"]))
            client = stack.enter_context(distributed.Client(cluster))
        yield client


def slice_count(client: Any) -> int:
    """The number of slices an exhaustive search is cut into on `client`'s cluster, at
    most (small searches get fewer).

    Arguments:
        client: a `distributed.Client`.

    Returns:
        An int: 24 per worker, and at least 48.

    Raises:
        Nothing of its own; the client's errors propagate.

    Example:
        >>> slice_count(client)  # doctest: +SKIP
        48
    """
    return max(_MIN_SLICES, _SLICES_PER_WORKER * _worker_count(client))


def plan(n: int, d: int, client: Any) -> list[Slice]:
    """The slices of the exhaustive search over n qudits of dimension d on `client`'s
    cluster (corvex_core.plan_slices).

    Arguments:
        n, d: the number of qudits and their prime dimension.
        client: a `distributed.Client`.

    Returns:
        The list of slices (k, first_block, last_block, first_choice, last_choice).

    Raises:
        ValueError: as corvex_core.plan_slices does.

    Example:
        >>> len(plan(8, 2, client)) <= slice_count(client)  # doctest: +SKIP
        True
    """
    return corvex_core.plan_slices(n, d, slice_count(client), _MIN_SLICE_SECONDS)


def _target(target: Any, n: int | None = None, p: int | None = None) -> State:
    """The amplitudes of a target: arrays as they are, circuits and other states (with
    their n and p) through corvex.as_state."""
    if n is not None and p is not None:
        target = amplitudes_of(target, n, p)
    return np.ascontiguousarray(np.asarray(target, dtype=np.complex128))


def _empty_slice() -> Slice:
    return (0, 0, 0, 0, 1)


def _higher_per_k(bounds: list[float], found: list[float]) -> list[float]:
    return [max(b, f) for b, f in zip(bounds, found)]


class _SharedBounds:
    """The best values of one search, shared by its slices and the client through the
    Dask `Variable` `name`. Writers raise it under the Dask `Lock` of the same name, so
    that two writers at once cannot lose an update and the values never go down.

    `higher(a, b)` is the better of two values (per k for the fidelity search). Reads
    and writes that fail (a lost scheduler connection, a timeout) only cost pruning:
    the values known so far stand."""

    _TIMEOUT = 5

    def __init__(self, name: str, known: Any, higher: Callable[[Any, Any], Any], client: Any = None) -> None:
        self._distributed = _distributed()
        self._name = name
        self._client = client
        self._variable = self._distributed.Variable(name, client=client)
        self._lock: Any = None  # made at the first write: most slices never beat the shared values
        self._higher = higher
        self.known = known

    def _writer_lock(self) -> Any:
        if self._lock is None:
            place = {} if self._client is None else {"scheduler_rpc": self._client.scheduler, "loop": self._client.loop}
            self._lock = self._distributed.Lock(f"{self._name}-lock", **place)
        return self._lock

    def close(self) -> None:
        """Drops the shared values and their lock from the scheduler."""
        self._variable.delete()
        self._writer_lock().close()

    def read(self) -> Any:
        """The shared values, raised into those known here, which it returns."""
        try:
            self.known = self._higher(self.known, self._variable.get(timeout=self._TIMEOUT))
        except Exception:  # noqa: BLE001 - see the class comment
            pass
        return self.known

    def publish(self, found: Any) -> None:
        """Raises the shared values with `found`, when it beats what is known here."""
        if self._higher(self.known, found) == self.known:
            return
        try:
            lock = self._writer_lock()
            if not lock.acquire(timeout=self._TIMEOUT):
                return
            try:
                self.known = self._higher(self._higher(self.known, found), self._variable.get(timeout=self._TIMEOUT))
                self._variable.set(self.known)
            finally:
                lock.release()
        except Exception:  # noqa: BLE001 - see the class comment
            self.known = self._higher(self.known, found)

    def exchange(self, found: Any) -> Any:
        """For a slice's exchange hook: publishes `found`, returns the shared values."""
        self.publish(found)
        return self.read()


def _max_slice_task(target: State, n: int, d: int, piece: Slice, bounds_name: str) -> dict[str, Any]:
    shared = _SharedBounds(bounds_name, [0.0] * (n + 1), _higher_per_k)
    # The slice's first exchange, as it starts, reads the shared bounds.
    result = corvex_core.search_slice(target, n, d, piece, shared.known, exchange=shared.exchange)
    shared.publish(result["f_max_per_k"])
    return dict(result)


def _closest_slice_task(target: State, n: int, d: int, piece: Slice, count: int, min_overlap: float,
                        bounds_name: str) -> dict[str, Any]:
    shared = _SharedBounds(bounds_name, 0.0, max)
    result = corvex_core.search_slice_closest(target, n, d, piece, count, min_overlap, shared.known,
                                              exchange=shared.exchange)
    if len(result["overlaps"]) == count:
        shared.publish(float(result["overlaps"][-1]))
    return dict(result)


@contextmanager
def _shown_progress(futures: list[Any], progress: bool) -> Iterator[None]:
    """Dask's progress bar of `futures` on standard error, while the body runs."""
    if not progress:
        yield
        return
    distributed = _distributed()
    shower = threading.Thread(target=distributed.progress, args=(futures,), daemon=True)
    shower.start()
    try:
        yield
    finally:
        shower.join(timeout=1)
        print(file=sys.stderr)


def _submission_order(pieces: list[Slice]) -> list[int]:
    """The slices' indices interleaved across the dimensions k (each dimension's
    slices spread evenly over the run), so that every dimension soon has a bound to
    prune with, as the local search's scrambled order gives it."""
    per_k = Counter(piece[0] for piece in pieces)
    seen: Counter[int] = Counter()
    keys = []
    for index, piece in enumerate(pieces):
        keys.append(((seen[piece[0]] + 0.5) / per_k[piece[0]], index))
        seen[piece[0]] += 1
    return [index for _, index in sorted(keys)]


def _submitted(pieces: list[Slice], submit: Callable[[Slice], Any]) -> list[Any]:
    """The futures of `pieces`, in slice order, submitted in _submission_order."""
    futures: list[Any] = [None] * len(pieces)
    for index in _submission_order(pieces):
        futures[index] = submit(pieces[index])
    return futures


def _run_slices(client: Any, futures_of: Callable[[str], list[Any]], initial: Any, higher: Callable[[Any, Any], Any],
                raise_bounds: Callable[[Any, dict[str, Any]], Any] | None, progress: bool) -> list[dict[str, Any]]:
    """Submits the slices (futures_of(name of the shared bounds)), whose tasks share
    their bounds as they run; with `raise_bounds`, also raises the shared bounds with
    each result as it completes (what the results together imply). Returns the results
    in slice order."""
    distributed = _distributed()
    name = f"corvex-bounds-{uuid.uuid4().hex}"
    distributed.Variable(name, client=client).set(initial)
    shared = _SharedBounds(name, initial, higher, client=client)
    futures: list[Any] = []
    try:
        futures = futures_of(name)
        bounds = initial
        with _shown_progress(futures, progress):
            for future in distributed.as_completed(futures):
                result = future.result()
                if raise_bounds is not None:
                    bounds = raise_bounds(bounds, result)
                    shared.publish(bounds)
        return list(client.gather(futures))
    finally:
        client.cancel(futures)
        shared.close()


def max_stabilizer_fidelity(target: Target, n: int, d: int, *, client: Any,
                            progress: bool = False) -> dict[str, Any]:
    """`corvex_core.max_stabilizer_fidelity` on a Dask cluster.

    Arguments:
        target: d^n amplitudes, as for the local search.
        n, d: the number of qudits and their prime dimension.
        client: a `distributed.Client`.
        progress: show Dask's progress bar on standard error.

    Returns:
        The local search's dict: f_max, extent_lb, total_states, elapsed_seconds (wall
        time on the client), f_max_per_k and states_per_k; the maxima equal the local
        ones up to rounding (1e-12), the counts exactly.

    Raises:
        ValueError: before anything is submitted, as the local search does.

    Example:
        >>> max_stabilizer_fidelity(corvex.ccz_state(), 3, 2, client=client)["f_max"]  # doctest: +SKIP
        0.5625
    """
    began = time.monotonic()
    state = _target(target, n, d)
    corvex_core.search_slice(state, n, d, _empty_slice(), [0.0] * (n + 1))  # the module's checks
    pieces = plan(n, d, client)

    def submit(name: str) -> list[Any]:
        return _submitted(pieces, lambda piece: client.submit(_max_slice_task, state, n, d, piece, name, pure=False))

    # The tasks publish their own maxima: the client adds nothing to them.
    results = _run_slices(client, submit, [0.0] * (n + 1), _higher_per_k, None, progress)
    f_max_per_k = [0.0] * (n + 1)
    states_per_k = [0] * (n + 1)
    for piece, result in zip(pieces, results):
        f_max_per_k = _higher_per_k(f_max_per_k, result["f_max_per_k"])
        states_per_k[piece[0]] += result["count"]
    f_max = max(f_max_per_k)
    return {"f_max": f_max, "extent_lb": corvex_core.extent_bound(f_max), "total_states": sum(states_per_k),
            "elapsed_seconds": time.monotonic() - began, "f_max_per_k": f_max_per_k, "states_per_k": states_per_k}


def _merged_closest(found: list[dict[str, Any]], count: int) -> list[tuple[float, tuple[int, int, int], Any]]:
    """The first `count` states of the slices' lists by (overlap decreasing, id), each
    id once (a complex qubit state may come from two slices, with the same overlap)."""
    rows: dict[tuple[int, int, int], tuple[float, tuple[int, int, int], Any]] = {}
    for result in found:
        for overlap, key, state in zip(result["overlaps"], result["ids"], result["states"]):
            rows.setdefault(tuple(key), (float(overlap), tuple(key), state))
    return sorted(rows.values(), key=lambda row: (-row[0], row[1]))[:count]


def closest_stabilizer_states(target: Target, n: int, d: int, count: int = 1, *,
                              client: Any, min_overlap: float = 0.0, progress: bool = False
                              ) -> tuple[NDArray[np.float64], State]:
    """`corvex_core.closest_stabilizer_states` on a Dask cluster: the same
    (overlaps, states), ties in the same order.

    Arguments:
        target, n, d, count, min_overlap: as for the local search.
        client: a `distributed.Client`.
        progress: show Dask's progress bar on standard error.

    Returns:
        The tuple (overlaps, states) of the local search.

    Raises:
        ValueError: before anything is submitted, as the local search does.

    Example:
        >>> overlaps, states = closest_stabilizer_states(corvex.t_state(), 1, 2, 2, client=client)  # doctest: +SKIP
        >>> overlaps.round(6)  # doctest: +SKIP
        array([0.853553, 0.853553])
    """
    state = _target(target, n, d)
    corvex_core.search_slice_closest(state, n, d, _empty_slice(), count, min_overlap, 0.0)
    pieces = plan(n, d, client)
    kept: list[dict[str, Any]] = []

    def submit(name: str) -> list[Any]:
        return _submitted(pieces, lambda piece: client.submit(_closest_slice_task, state, n, d, piece, count,
                                                              min_overlap, name, pure=False))

    def raise_bound(bound: float, result: dict[str, Any]) -> float:
        kept.append(result)
        best = _merged_closest(kept, count)
        kept[:] = [{"overlaps": [row[0] for row in best], "ids": [row[1] for row in best],
                    "states": [row[2] for row in best]}]
        return best[-1][0] if len(best) == count else bound

    # A task publishes its own list's last overlap; the lists of finished slices
    # merged reach further.
    results = _run_slices(client, submit, 0.0, max, raise_bound, progress)
    merged = _merged_closest(results, count)
    overlaps = np.array([row[0] for row in merged], dtype=np.float64)
    states = np.array([row[2] for row in merged], dtype=np.complex128).reshape(len(merged), d**n)
    return overlaps, states


def stabilizer_extent(target: Target, n: int, p: int, *, client: Any,
                      progress: bool = False, **options: Any) -> _extent.ExtentResult:
    """`corvex.stabilizer_extent` with its pricing (the closest-states searches) on
    a Dask cluster and the cone programs on the client.

    Arguments:
        target, n, p: as for the local function.
        client: a `distributed.Client`.
        progress: show Dask's progress bar on standard error.
        options: the local function's other keyword arguments (tol, time_limit, ...).

    Returns:
        An ExtentResult, the same as the local one to its tolerance.

    Raises:
        ValueError, ImportError: as the local function does.

    Example:
        >>> stabilizer_extent(corvex.ccz_state(), 3, 2, client=client).value  # doctest: +SKIP
        1.777777777...
    """

    def pricing(y: State, n: int, p: int, count: int, min_overlap: float) -> tuple[NDArray[np.float64], State]:
        return closest_stabilizer_states(y, n, p, count, client=client, min_overlap=min_overlap, progress=progress)

    return _extent.stabilizer_extent(target, n, p, pricing=pricing, **options)


def _chain_task(arguments: dict[str, Any]) -> tuple[Any, ...]:
    return tuple(corvex_core.run_sa_pauli_expansion(**arguments))


def run_sa_pauli_expansion(target: Target, n_orig: int, p_prime: int,
                           k_subset_size: int, initial_basis: list[NDArray[Any]], *, client: Any,
                           num_chains: int = 1, seed: int = 42, progress: bool = False,
                           return_chain_costs: bool = False, **options: Any) -> tuple[Any, ...]:
    """`corvex_core.run_sa_pauli_expansion` with its chains as tasks on a Dask
    cluster: chain c is the single-chain call with the seed corvex_core.chain_seed(seed,
    c), and the result is that of the chain corvex_core.best_chain picks from their
    costs, as the local multi-chain call returns it.

    Arguments:
        target, n_orig, p_prime, k_subset_size, initial_basis: as for the local call.
        client: a `distributed.Client`.
        num_chains: the number of chains, one task each.
        seed: the seed of chain 0.
        progress: show Dask's progress bar on standard error.
        return_chain_costs: append the list of every chain's cost, in chain order.
        options: the local call's other keyword arguments. `threads` is checked as
            locally and has no effect: each task runs one chain on one thread.

    Returns:
        The local call's tuple (k, basis, coefficients, error, cost, trace), with
        return_chain_costs a seventh item, the chains' costs; equal to that of the
        local call with the same arguments.

    Raises:
        ValueError, TypeError: before anything is submitted, as the local call does.

    Example:
        >>> result = run_sa_pauli_expansion(corvex.ccz_state(), 3, 2, 2, [], client=client,  # doctest: +SKIP
        ...                                 num_chains=3, seed=3)
    """
    distributed = _distributed()
    state = _target(target, n_orig, p_prime)
    if num_chains <= 0:
        raise ValueError("num_chains must be positive.")
    threads = options.pop("threads", 0)
    arguments: dict[str, Any] = dict(options, target=state, n_orig=n_orig, p_prime=p_prime,
                                     k_subset_size=k_subset_size,
                                     initial_basis=[_target(entry) for entry in initial_basis], num_chains=1)
    corvex_core.check_sa_pauli_expansion(**arguments, seed=seed, threads=threads)
    futures = [client.submit(_chain_task, dict(arguments, seed=corvex_core.chain_seed(seed, c)), pure=False)
               for c in range(num_chains)]
    try:
        with _shown_progress(futures, progress):
            distributed.wait(futures)
        results = client.gather(futures)
    finally:
        client.cancel(futures)
    costs = [result[4] for result in results]
    best = tuple(results[corvex_core.best_chain(costs)])
    return (*best, costs) if return_chain_costs else best


def _map_task(function_name: str, state: State, kwargs: dict[str, Any]) -> Any:
    # By name: the module's functions do not pickle.
    return _MAPPABLE[function_name](state, **kwargs)


def map_states(function_name: str, states: Sequence[NDArray[Any]], *, client: Any, progress: bool = False,
               **kwargs: Any) -> list[Any]:
    """Runs the local function `function_name` on each of `states`, one task per
    state, with the same keyword arguments.

    Arguments:
        function_name: "max_stabilizer_fidelity", "closest_stabilizer_states" or
            "stabilizer_extent".
        states: the targets.
        client: a `distributed.Client`.
        progress: show Dask's progress bar on standard error.
        kwargs: the function's other arguments (n and d, or n and p, ...).

    Returns:
        The list of the results, in input order.

    Raises:
        ValueError: an unknown function name, before anything is submitted; a task's own
            error is raised when its result is gathered.

    Example:
        >>> results = map_states("max_stabilizer_fidelity", [corvex.t_state(2), corvex.h_state(2)],
        ...                      client=client, n=2, d=2)  # doctest: +SKIP
    """
    distributed = _distributed()
    if function_name not in _MAPPABLE:
        raise ValueError(f"map_states runs one of {sorted(_MAPPABLE)}, not {function_name!r}.")
    futures = [client.submit(_map_task, function_name, _target(state), kwargs, pure=False) for state in states]
    try:
        with _shown_progress(futures, progress):
            distributed.wait(futures)
        return list(client.gather(futures))
    finally:
        client.cancel(futures)
