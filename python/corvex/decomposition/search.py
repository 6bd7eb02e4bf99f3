"""The decomposition search: k stabilizer states whose span holds a state
(stabilizer_decomposition), with the checks of its arguments and the fit of what it
finds, which the rank search shares."""

from __future__ import annotations

import os
from typing import Any, Optional, Union

import numpy as np
from numpy.typing import NDArray

import corvex_core

from ..base.state_shape import has_length, power_text, require_int, require_prime
from ..base.state_arguments import state_and_shape
from ..base.states_in import amplitudes_of
from ..base.target_digest import amplitudes_sha256, canonical_form
from ..runtime.progress_limit import Progress
from ..runtime.run_output import logged_run, passed_progress
from .results import EXACT_TOLERANCE, StabilizerDecomposition, load_decomposition

# Proposals (all replicas together) when neither max_proposals nor time_limit is given.
DEFAULT_PROPOSALS = 5_000_000
# How a decomposition is looked for: the search of the target itself, of its
# components in the eigenspaces of a Weyl operator (corvex.decomposition.symmetry_split),
# or of its image in its canonical frame (corvex.decomposition.canonical_frame).
STRATEGIES = ("search", "split", "frame")
INT32_MAX = 2**31 - 1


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
                  verbose: Optional[bool]) -> NDArray[np.complex128]:
    """The checks both searches share; returns the target as a complex128 array."""
    vector = _check_target(target, n, p)
    _check_int("seed", seed, 0, 2**64 - 1)
    _check_limits(time_limit, max_proposals)
    _check_int("replicas", replicas, 1)
    if threads is not None:
        _check_int("threads", threads, 1)
    if verbose is not None and not isinstance(verbose, (bool, np.bool_)):
        raise TypeError(f"verbose must be a bool or None, got {type(verbose).__name__}.")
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
        initial = load_decomposition(initial)
    if (initial.n, initial.p) != (n, p):
        raise ValueError(f"initial is a decomposition of n={initial.n}, p={initial.p} qudits, not n={n}, p={p}.")
    heaviest = np.argsort(-np.abs(initial.coefficients), kind="stable")[:k]
    return [np.array(initial.basis[j]) for j in heaviest]


def _fitted(vector: NDArray[np.complex128], basis: NDArray[np.complex128], **fields: Any) -> StabilizerDecomposition:
    """A StabilizerDecomposition of the rows of `basis`, fitted to `vector` by
    numpy.linalg.lstsq, independently of how the rows were found."""
    coefficients = np.linalg.lstsq(basis.T, vector, rcond=None)[0]
    residual = float(np.linalg.norm(vector - coefficients @ basis))
    norm = float(np.linalg.norm(vector))
    form, scale = canonical_form(vector)
    return StabilizerDecomposition(
        k=len(basis), basis=_frozen(basis), coefficients=_frozen(coefficients), residual=residual,
        relative_residual=residual / norm, exact=residual <= EXACT_TOLERANCE * norm,
        target_sha256=amplitudes_sha256(form), target_scale=scale, **fields)


def _decompose(vector: NDArray[np.complex128], n: int, p: int, k: int, seed: int, time_limit: Optional[float],
               max_proposals: int, replicas: int, threads: Optional[int], pauli_projections: bool,
               verbose: Optional[bool], progress: Optional[Progress], initial: Initial = None,
               real_states: bool = False, cycle_length: int = 0) -> StabilizerDecomposition:
    found = corvex_core.run_decomposition_search(
        vector, n, p, k, seed=seed, num_replicas=replicas, max_proposals=max_proposals, time_limit=time_limit,
        num_threads=0 if threads is None else threads, pauli_string_projections=pauli_projections,
        real_states=real_states, cycle_length=cycle_length, verbose=verbose is not False, progress=progress,
        initial_basis=_initial_states(initial, n, p, k))
    basis = np.array(found["basis"], dtype=np.complex128).reshape(k, p**n)
    settings = {"replicas": replicas, "max_proposals": max_proposals, "time_limit": time_limit,
                "pauli_projections": pauli_projections, "initial": initial is not None}
    if real_states:
        settings["real_states"] = True
    if cycle_length:
        settings["cycle_length"] = cycle_length
    return _fitted(vector, basis, n=n, p=p, seed=seed, stop=found["stop"], proposals=found["proposals"],
                   cycles=found["cycles"], seconds=found["seconds"], method="search", settings=settings,
                   trace=found["trace"])


def check_strategy(strategy: Any, split_by: Any, initial: Initial) -> None:
    """The checks of a strategy and its split operator, which both searches share.

    Arguments:
        strategy: one of STRATEGIES.
        split_by: None or a Weyl string (strategy "split" only).
        initial: as for stabilizer_decomposition (strategies "search" and "frame").

    Returns:
        None.

    Raises:
        ValueError: an unknown strategy, split_by without "split", initial with it.

    Example:
        >>> check_strategy("split", "+ Y Y", None)
    """
    if strategy not in STRATEGIES:
        raise ValueError(f"strategy must be one of {', '.join(STRATEGIES)}, got {strategy!r}.")
    if split_by is not None and strategy != "split":
        raise ValueError('split_by is the Weyl operator of strategy="split".')
    if split_by is not None and not isinstance(split_by, str):
        raise ValueError(f"split_by must be a Weyl string or None, got {type(split_by).__name__}.")
    if initial is not None and strategy not in ("search", "frame"):
        raise ValueError('initial seeds strategies "search" and "frame" only.')


def _run_strategy(strategy: str, split_by: Optional[str], vector: NDArray[np.complex128], n: int, p: int, k: int,
                 seed: int, time_limit: Optional[float], max_proposals: int, replicas: int, threads: Optional[int],
                 pauli_projections: bool, verbose: Optional[bool], progress: Optional[Progress],
                 initial: Initial, frame: Any = None) -> StabilizerDecomposition:
    """One decomposition of k terms by the strategy (checked by check_strategy); `frame`,
    a CanonicalFrame found before, spares strategy "frame" its search for one."""
    if strategy == "frame":
        # The frame strategy searches with this module's search too: imported here.
        from .canonical_frame import _frame_decomposition
        return _frame_decomposition(vector, n, p, k, seed, time_limit, max_proposals, replicas, threads, verbose,
                                    progress, frame, initial)
    if strategy == "split":
        # The split searches its components with this module's search: imported here.
        from .symmetry_split import _split_decomposition
        return _split_decomposition(vector, n, p, k, split_by, seed, time_limit, max_proposals, replicas, threads,
                                   pauli_projections, verbose, progress)
    return _decompose(vector, n, p, k, seed, time_limit, max_proposals, replicas, threads, pauli_projections,
                      verbose, progress, initial)


@logged_run("decomposition", "decomposition search")
def stabilizer_decomposition(target: Any, n: Optional[int] = None, p: Optional[int] = None,
                             k: Optional[int] = None, *, seed: int = 0,
                             time_limit: Optional[float] = None, max_proposals: Optional[int] = None,
                             replicas: int = 8, threads: Optional[int] = None, pauli_projections: bool = False,
                             verbose: Optional[bool] = True, progress: Union[Progress, bool, None] = None,
                             initial: Initial = None, strategy: str = "search",
                             split_by: Optional[str] = None) -> StabilizerDecomposition:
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
        target: the p^n amplitudes, qudit 0 the most significant digit, or anything
            corvex.as_state takes (a circuit, a Qiskit or Stim object, OpenQASM).
        n: the number of qudits (n >= 1), or None to take the target's.
        p: the qudit dimension, a prime, or None to take the target's.
        k: the number of stabilizer states (k >= 1); required.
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
        verbose: True (or None, the default) writes the search's log lines to the
            logger corvex.decomposition once logging is set up for it, else to
            sys.stderr (see corvex.module_log); False writes none.
        progress: True draws a progress bar on standard error (tqdm), None or
            False none; or a callable, called as progress(fraction_done, seconds_left) on the
            calling thread about every 0.1 s; an exception it raises stops the search
            (every thread joined) and propagates.
        initial: None, or a decomposition (a StabilizerDecomposition or the path of
            its file) whose states with the k largest coefficients start every
            replica's first cycle (fewer than k are completed by fresh states);
            strategy "frame" moves them into its frame first.
        strategy: "search", the search of the target; or "split", the symmetry split:
            the target's components in the eigenspaces of the Weyl operator split_by
            (by default the P^n, P one qudit's Weyl operator, with the smallest
            |<target|P^n|target>|: Y^n for H^n, Z^n for T^n), each searched with an
            even share of the k terms, of max_proposals and of time_limit, and the
            union fitted to the target. Its method is "symmetry split", its settings name split_by
            and each component's k, proposals and outcome. Or "frame", the canonical
            frame: local Cliffords C that bring the target as close to real as they
            can (corvex.decomposition.canonical_frame, from `seed`), the search of C
            target with the Pauli-string projections (whatever pauli_projections says)
            and cycles of 400 p^n k proposals, among the real stabilizer states alone
            when C target is a real qubit state (settings["real_states"]), and each
            term mapped back by C^dagger; its method is "canonical frame",
            its settings name the frame (a word of H, S, X, Z per qudit) and its
            realness, and a log line says them.
        split_by: None or a Weyl string of order p (strategy "split" only).

    Returns:
        A StabilizerDecomposition; its coefficients and residual are recomputed with
        numpy.linalg.lstsq from the basis found.

    Raises:
        ValueError: a target that is not p^n finite amplitudes, is zero, or has a
            squared norm outside 1e-280..1e280 (as corvex_core.state_norm), n < 1, p
            not a prime, k < 1 or above p^n (the p^n computational basis states
            already hold any target exactly), memory the search needs and the machine
            does not have, a seed outside 0..2^64-1, a time_limit that is not
            positive, max_proposals, replicas or threads below 1, an unknown
            strategy, split_by without strategy "split", initial with it, a split_by
            that does not parse or is not of order p, or more components than k.
        TypeError: an argument of the wrong type (a float for k, strings for target).
        KeyboardInterrupt: on Ctrl-C.

    Example:
        >>> d = stabilizer_decomposition(corvex.norrell_state(2), 2, 3, 3, seed=1, verbose=False)
        >>> d.exact, np.allclose(d.coefficients @ d.basis, corvex.norrell_state(2))
        (True, True)
    """
    if k is None:
        raise TypeError("stabilizer_decomposition needs k, the number of stabilizer states.")
    target, n, p = state_and_shape(target, n, p)
    vector = _check_common(target, n, p, seed, time_limit, max_proposals, replicas, threads, verbose)
    k = _check_int("k", k, 1)
    # The module takes k as a 32-bit int; it refuses k above p^n itself, saying why.
    if k > INT32_MAX:
        raise ValueError(f"k must be at most {INT32_MAX}, got {k}.")
    check_strategy(strategy, split_by, initial)
    return _run_strategy(strategy, split_by, vector, n, p, k, seed, time_limit,
                        _budget(time_limit, max_proposals, DEFAULT_PROPOSALS), replicas, threads, pauli_projections,
                        verbose, passed_progress(progress), initial)
