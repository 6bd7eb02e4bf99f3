"""The exact magic measures on a Dask cluster: the stabilizer Renyi entropies and
the mana, their pass over the X-parts cut into slices of rows.

Each task computes the rows' sums of one slice (corvex_core.stabilizer_renyi_row_sums,
corvex_core.mana_row_sums) on one thread; the client adds them up in row order, as
the local pass does, so that the values are the local run's to the bit. The input
is checked on the client, by the module's own checks, before any task is submitted;
the state (or density matrix) goes to every worker once.
"""

from __future__ import annotations

import functools
import operator
import time
from collections.abc import Sequence
from typing import Any

import numpy as np
from numpy.typing import ArrayLike

import corvex_core

from ..magic.entropies import StabilizerRenyiEntropy
from .searches import _distributed, _shown_progress, _target, slice_count

__all__ = ["mana", "row_slices", "stabilizer_renyi_entropies", "stabilizer_renyi_entropy"]

# Density matrices are checked within this tolerance locally too (corvex_core.mana).
_DENSITY_MATRIX_TOLERANCE = 1e-8


def row_slices(rows: int, count: int, step: int = 1) -> list[tuple[int, int]]:
    """The rows 0 .. rows - 1 cut into at most `count` consecutive slices of nearly
    equal size, each starting at a multiple of `step`.

    Arguments:
        rows: the number of rows (>= 0).
        count: the most slices (>= 1).
        step: what every slice's first row is a multiple of (>= 1).

    Returns:
        The (first, last) pairs, in row order, none empty.

    Raises:
        ValueError: count or step below 1, or rows below 0.

    Example:
        >>> row_slices(10, 3)
        [(0, 4), (4, 7), (7, 10)]
    """
    if count < 1 or step < 1 or rows < 0:
        raise ValueError(f"row_slices needs rows >= 0, count >= 1 and step >= 1, got {rows}, {count} and {step}.")
    units = -(-rows // step)
    count = min(count, units)
    if count == 0:
        return []
    bounds = [min(rows, step * (units * i // count)) for i in range(count + 1)]
    return [(first, last) for first, last in zip(bounds, bounds[1:]) if first < last]


def _entropy_slice_task(state: Any, n: int, p: int, alphas: list[float], first: int, last: int) -> Any:
    return corvex_core.stabilizer_renyi_row_sums(state, n, p, alphas, first, last, threads=1)


def _mana_slice_task(rho: Any, n: int, p: int, tol: float, first: int, last: int) -> Any:
    return corvex_core.mana_row_sums(rho, n, p, first, last, tol=tol, threads=1)


def _ordered_totals(client: Any, futures: list[Any], columns: int, progress: bool) -> list[float]:
    """The column totals of the slices' row sums, each added row by row in row order
    (as the local pass adds them), taking the slices in order as they arrive."""
    totals = [0.0] * columns
    try:
        with _shown_progress(futures, progress):
            for future in futures:
                sums = np.asarray(future.result()).reshape(-1, columns)
                for k in range(columns):
                    totals[k] = functools.reduce(operator.add, sums[:, k].tolist(), totals[k])
                future.release()
        return totals
    finally:
        client.cancel(futures)


def stabilizer_renyi_entropies(state: ArrayLike, n: int, p: int, alphas: Sequence[float] = (1.0, 2.0), *,
                               client: Any, progress: bool = False) -> tuple[StabilizerRenyiEntropy, ...]:
    """`corvex.stabilizer_renyi_entropies` on a Dask cluster: its pass over the
    X-parts in slices of rows, one task each.

    Arguments:
        state, n, p, alphas: as for the local function.
        client: a `distributed.Client`.
        progress: show Dask's progress bar on standard error.

    Returns:
        One StabilizerRenyiEntropy per order, the same values as the local run's;
        `seconds` is the wall time of the cluster run.

    Raises:
        ValueError: as the local function does, before any task is submitted.

    Example:
        >>> stabilizer_renyi_entropy(corvex.t_state(), 1, 2, client=client).value  # doctest: +SKIP
        0.2876820724517809
    """
    _distributed()
    vector = _target(state)
    orders = [float(alpha) for alpha in alphas]
    start = time.perf_counter()
    # An empty slice: the module's checks of the state and the orders, on the client.
    corvex_core.stabilizer_renyi_row_sums(vector, n, p, orders, 0, 0, threads=1)
    rows = corvex_core.stabilizer_renyi_row_count(n, p)
    shared = client.scatter(vector, broadcast=True, hash=False)
    futures = [client.submit(_entropy_slice_task, shared, n, p, orders, first, last, pure=False)
               for first, last in row_slices(rows, slice_count(client))]
    totals = _ordered_totals(client, futures, len(orders) + 1, progress)
    values = corvex_core.stabilizer_renyi_from_totals(totals, orders, n, p)
    seconds = time.perf_counter() - start
    return tuple(StabilizerRenyiEntropy(alpha, value, values["linear_entropy"], n, p, seconds)
                 for alpha, value in zip(orders, values["entropies"]))


def stabilizer_renyi_entropy(state: ArrayLike, n: int, p: int, alpha: float = 2, *, client: Any,
                             progress: bool = False) -> StabilizerRenyiEntropy:
    """`corvex.stabilizer_renyi_entropy` on a Dask cluster (stabilizer_renyi_entropies
    with one order).

    Arguments:
        state, n, p, alpha: as for the local function.
        client: a `distributed.Client`.
        progress: show Dask's progress bar on standard error.

    Returns:
        A StabilizerRenyiEntropy, the same value as the local run's.

    Raises:
        ValueError: as the local function does, before any task is submitted.

    Example:
        >>> stabilizer_renyi_entropy(corvex.t_state(), 1, 2, client=client).alpha  # doctest: +SKIP
        2.0
    """
    return stabilizer_renyi_entropies(state, n, p, (alpha,), client=client, progress=progress)[0]


def mana(rho: ArrayLike, n: int, p: int, *, tol: float = _DENSITY_MATRIX_TOLERANCE, client: Any,
         progress: bool = False) -> float:
    """`corvex.mana` of a state or density matrix on a Dask cluster: its rows of
    positions in slices, one task each.

    Arguments:
        rho, n, p, tol: as for the local function.
        client: a `distributed.Client`.
        progress: show Dask's progress bar on standard error.

    Returns:
        The mana, the same as the local run's.

    Raises:
        ValueError: as the local function does, before any task is submitted.

    Example:
        >>> round(mana(corvex.strange_state(), 1, 3, client=client), 6)  # doctest: +SKIP
        0.510826
    """
    _distributed()
    entries = np.ascontiguousarray(np.asarray(rho, dtype=np.complex128))
    corvex_core.mana_row_sums(entries, n, p, 0, 0, tol=tol, threads=1)
    shared = client.scatter(entries, broadcast=True, hash=False)
    # Slices start at even positions: rows are transformed in pairs, as locally.
    futures = [client.submit(_mana_slice_task, shared, n, p, tol, first, last, pure=False)
               for first, last in row_slices(p**n, slice_count(client), step=2)]
    (total,) = _ordered_totals(client, futures, 1, progress)
    return corvex_core.mana_from_total(total, n, p)
