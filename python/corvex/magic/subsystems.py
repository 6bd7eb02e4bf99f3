"""The reduced density matrix of some qudits of a pure state (partial_trace), so that
the magic of a subsystem, a mixed state, is one call of mana on it; and the
stabilizer nullity of a pure state."""

from __future__ import annotations

from typing import Sequence

import numpy as np
from numpy.typing import ArrayLike, NDArray

import corvex_core

__all__ = ["partial_trace", "stabilizer_nullity"]

# One home for it: the module computes it.
stabilizer_nullity = corvex_core.stabilizer_nullity


def partial_trace(state: ArrayLike, keep: Sequence[int], n: int, p: int) -> NDArray[np.complex128]:
    """The density matrix of the qudits `keep` of the pure state `state` (normalised
    first), the others traced out: rho = tr_rest |psi><psi|, its qudits in the order
    of `keep` (qudit 0 the most significant digit, as everywhere). The magic of the
    subsystem is then mana(partial_trace(state, keep, n, p), len(keep), p).

    Arguments:
        state: p**n amplitudes.
        keep: distinct qudit indices in [0, n).
        n, p: the number of qudits and their dimension.

    Returns:
        A (p**k, p**k) complex array, k = len(keep): Hermitian, trace 1, positive.

    Raises:
        ValueError: a state of the wrong length or zero, or bad qudit indices.

    Example:
        >>> bell = np.array([1, 0, 0, 1]) / np.sqrt(2)
        >>> partial_trace(bell, [1], 2, 2).real.round(3).tolist()
        [[0.5, 0.0], [0.0, 0.5]]
    """
    psi = np.asarray(state, dtype=np.complex128).ravel()
    if p < 2 or n < 0 or psi.size != p**n:
        raise ValueError(f"the state must have p ** n = {p}**{n} amplitudes, got {psi.size}.")
    kept = [int(q) for q in keep]
    if len(set(kept)) != len(kept) or any(not 0 <= q < n for q in kept):
        raise ValueError(f"keep must list distinct qudits in [0, {n}), got {list(keep)}.")
    norm = np.linalg.norm(psi)
    if norm == 0:
        raise ValueError("the state is zero.")
    rest = [q for q in range(n) if q not in kept]
    # Rows: the kept qudits in the order asked; columns: the traced ones.
    matrix = np.transpose((psi / norm).reshape((p,) * n), kept + rest).reshape(p ** len(kept), -1)
    reduced: NDArray[np.complex128] = matrix @ matrix.conj().T
    return reduced
