"""The reduced density matrix of some qudits of a pure state (partial_trace), so that
the magic of a subsystem, a mixed state, is one call of mana on it; and the
stabilizer nullity of a pure state."""

from __future__ import annotations

from typing import Any, Optional, Sequence, Union

import numpy as np
from numpy.typing import ArrayLike, NDArray

import corvex_core

from ..base.state_arguments import state_and_shape
from ..runtime.progress_limit import Progress
from ..runtime.run_output import logged_run, passed_progress

__all__ = ["partial_trace", "stabilizer_nullity"]


@logged_run("magic", "stabilizer nullity")
def stabilizer_nullity(state: Any, n: Optional[int] = None, p: Optional[int] = None, threads: int = 0,
                       progress: Union[Progress, bool, None] = None, *, verbose: Optional[bool] = False) -> int:
    """The stabilizer nullity nu = n - log_p |Stab(psi)| of a pure state
    (corvex_core.stabilizer_nullity computes it and states the tolerance).

    Arguments:
        state: anything corvex.as_state takes.
        n, p: the number of qudits and their dimension, or None to take the state's.
        threads: worker threads (0: every usable processor).
        progress: None, a callable progress(fraction, seconds_left), or True for a
            progress bar (tqdm).
        verbose: as for the other measures (the nullity writes no log lines).

    Returns:
        nu, 0 <= nu <= n.

    Raises:
        ValueError: as corvex_core.stabilizer_nullity, and as corvex.as_state.

    Example:
        >>> stabilizer_nullity(np.kron(corvex.t_state(), [1, 0]))
        1
    """
    amplitudes, n, p = state_and_shape(state, n, p)
    nullity: int = corvex_core.stabilizer_nullity(np.asarray(amplitudes, dtype=np.complex128), n, p, threads,
                                                  passed_progress(progress))
    return nullity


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
