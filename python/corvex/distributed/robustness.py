"""The robustness of magic with its pricing searches on a Dask cluster: each search
of max |tr(W sigma)| is cut into ranges of its work items
(`corvex_core.search_slice_expectations`), one task each, and merged on the client
in the order of the ranges, so that the answer never depends on timing."""

from __future__ import annotations

from typing import Any

import numpy as np
from numpy.typing import NDArray

import corvex_core

from ..magic import robustness as _robustness
from .searches import _distributed, _shown_progress, slice_count

__all__ = ["largest_stabilizer_expectations", "robustness_of_magic"]


def _expectation_slice_task(operator: NDArray[np.complex128], n: int, d: int, first: int, last: int, count: int,
                            min_value: float) -> tuple[float, NDArray[np.float64], NDArray[np.complex128]]:
    # One thread: the cluster's workers are the parallelism.
    largest, values, states = corvex_core.search_slice_expectations(operator, n, d, first, last, count, min_value,
                                                                    threads=1)
    return float(largest), values, states


def largest_stabilizer_expectations(operator: NDArray[Any], n: int, d: int, count: int = 1, min_value: float = 0.0, *,
                                    client: Any, progress: bool = False
                                    ) -> tuple[float, NDArray[np.float64], NDArray[np.complex128]]:
    """`corvex_core.largest_stabilizer_expectations` on a Dask cluster: the same
    largest value and the same values; among states of equal |<s|W|s>| the rows may
    be others than the local search's.

    Arguments:
        operator, n, d, count, min_value: as for the local search.
        client: a `distributed.Client`.
        progress: show Dask's progress bar on standard error.

    Returns:
        The tuple (largest, values, states) of the local search.

    Raises:
        ValueError: before anything is submitted, as the local search does.

    Example:
        >>> z = np.diag([1.0, -1.0]).astype(complex)
        >>> largest_stabilizer_expectations(z.ravel(), 1, 2, 2, client=client)[1]  # doctest: +SKIP
        array([ 1., -1.])
    """
    distributed = _distributed()
    entries = np.ascontiguousarray(np.asarray(operator, dtype=np.complex128).reshape(-1))
    corvex_core.search_slice_expectations(entries, n, d, 0, 0, count, min_value)  # the module's checks
    items = corvex_core.expectation_search_items(n, d)
    edges = np.unique(np.linspace(0, items, min(slice_count(client), items) + 1).astype(np.int64))
    futures = [client.submit(_expectation_slice_task, entries, n, d, int(first), int(last), count, min_value,
                             pure=False) for first, last in zip(edges[:-1], edges[1:])]
    try:
        with _shown_progress(futures, progress):
            distributed.wait(futures)
        results = client.gather(futures)
    finally:
        client.cancel(futures)
    length = d**n
    values = np.concatenate([np.zeros(0)] + [result[1] for result in results])
    states = np.concatenate([np.zeros((0, length), dtype=np.complex128)] + [result[2] for result in results])
    # Larger modulus first, ties in the order of the slices: a stable sort.
    order = np.argsort(-np.abs(values), kind="stable")[:count]
    largest = max((result[0] for result in results), default=0.0)
    return largest, values[order], states[order]


def robustness_of_magic(rho: NDArray[Any] | list[Any], n: int, p: int, *, client: Any, progress: bool = False,
                        **options: Any) -> _robustness.RobustnessResult:
    """`corvex.robustness_of_magic` with its pricing searches on a Dask cluster and the
    linear programs on the client.

    Arguments:
        rho, n, p: as for the local function.
        client: a `distributed.Client`.
        progress: show Dask's progress bar on standard error.
        options: the local function's other keyword arguments (tol, time_limit, ...).

    Returns:
        A RobustnessResult, the same as the local one to its tolerance.

    Raises:
        ValueError, ImportError: as the local function does.

    Example:
        >>> robustness_of_magic(corvex.t_state(), 1, 2, client=client).value  # doctest: +SKIP
        1.41421356...
    """

    def pricing(operator: NDArray[np.complex128], n: int, p: int, count: int,
                min_value: float) -> tuple[float, NDArray[np.float64], NDArray[np.complex128]]:
        return largest_stabilizer_expectations(operator, n, p, count, min_value, client=client, progress=progress)

    return _robustness.robustness_of_magic(rho, n, p, pricing=pricing, **options)
