"""The stabilizer fidelity F_max = max |<s|psi>|^2 over the stabilizer states s, of
a state normalised first, with its best value per support dimension and, when
asked, the stabilizer states that reach it: the exhaustive searches of corvex_core
behind the package's state input and a result of its own."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Optional, Union

import numpy as np
from numpy.typing import NDArray

import corvex_core

from ..base.state_arguments import state_and_shape
from ..runtime.progress_limit import Progress
from ..runtime.run_output import logged_run, passed_progress

# Closest states are those within this share of F_max: the searches round alike, not exactly.
_CLOSEST_SHARE = 1e-9


@dataclass(frozen=True)
class StabilizerFidelity:
    """The stabilizer fidelity of a normalised pure state.

    Attributes:
        f_max: max |<s|psi>|^2 over every stabilizer state s, in [0, 1].
        f_max_per_k: the best fidelity among the states supported on an affine
            subspace of dimension k, for k = 0..n.
        closest: None unless asked for; then the stabilizer states reaching F_max
            (to within a relative 1e-9), one normalised row each, at most the number
            asked for.
        n, p: the number of qudits and their dimension.

    Example:
        >>> result = stabilizer_fidelity(corvex.t_state())
        >>> round(result.f_max, 6), result.n, result.p
        (0.853553, 1, 2)
    """

    f_max: float
    f_max_per_k: tuple[float, ...]
    closest: Optional[NDArray[np.complex128]]
    n: int
    p: int

    def __float__(self) -> float:
        return self.f_max


@logged_run("magic", "stabilizer fidelity")
def stabilizer_fidelity(state: Any, n: Optional[int] = None, p: Optional[int] = None, *, closest: int = 0,
                        threads: int = 0, progress: Union[Progress, bool, None] = None,
                        verbose: Optional[bool] = False) -> StabilizerFidelity:
    """The stabilizer fidelity F_max = max |<s|psi>|^2 of the state, normalised first,
    over every stabilizer state s of n qudits of prime dimension p, by the exhaustive
    search of corvex_core.max_stabilizer_fidelity (1/F_max bounds the stabilizer
    extent from below).

    Arguments:
        state: anything corvex.as_state takes (amplitudes of any nonzero norm, a
            circuit, a Qiskit, Cirq or Stim object, OpenQASM).
        n, p: the number of qudits and their dimension, or None to take the state's.
        closest: how many closest stabilizer states to return (0: none), found by a
            second search (corvex_core.closest_stabilizer_states) that keeps only
            those reaching F_max.
        threads: worker threads (0: every usable processor); the result does not
            depend on it.
        progress: True draws a progress bar on standard error (tqdm), None or False
            none; or progress(fraction, seconds_left), called about every 0.1 s.
        verbose: True writes the searches' log lines to the logger corvex.magic
            once logging is set up for it, else to sys.stderr (see
            corvex.module_log); False (or None, the default), like the other
            measures, writes none.

    Returns:
        A StabilizerFidelity (float() of it is F_max).

    Raises:
        ValueError: a zero or non-finite state, closest < 0, and as corvex.as_state
            and corvex_core.max_stabilizer_fidelity.
        TypeError: a verbose other than True, False or None.
        KeyboardInterrupt: on Ctrl-C.

    Example:
        >>> found = stabilizer_fidelity([1, 1j, 0, 0], closest=1)
        >>> round(found.f_max, 12), found.closest.shape
        (1.0, (1, 4))
    """
    if verbose is not None and not isinstance(verbose, (bool, np.bool_)):
        raise TypeError(f"verbose must be True, False or None, not {type(verbose).__name__}.")
    if isinstance(closest, bool) or not isinstance(closest, (int, np.integer)) or closest < 0:
        raise ValueError(f"closest must be an int >= 0, got {closest!r}.")
    amplitudes, n, p = state_and_shape(state, n, p)
    vector = np.asarray(amplitudes, dtype=np.complex128)
    if vector.ndim != 1 or not np.all(np.isfinite(vector)):
        raise ValueError(f"the state must be a one-dimensional array of finite amplitudes, got shape {vector.shape}.")
    norm = corvex_core.state_norm(vector, "the state") if vector.size else 0.0
    if norm == 0:
        raise ValueError("the state is zero.")
    vector = np.ascontiguousarray(vector / norm)
    vector.setflags(write=False)
    progress = passed_progress(progress)
    found = corvex_core.max_stabilizer_fidelity(vector, n, p, progress, threads)
    states = None
    if closest:
        _, states = corvex_core.closest_stabilizer_states(vector, n, p, int(closest),
                                                          min_overlap=found["f_max"] * (1 - _CLOSEST_SHARE),
                                                          progress=progress, threads=threads)
    return StabilizerFidelity(float(found["f_max"]), tuple(float(f) for f in found["f_max_per_k"]), states, n, p)
