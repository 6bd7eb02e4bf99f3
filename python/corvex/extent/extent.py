"""The stabilizer extent xi(psi) = min (sum_j |c_j|)^2 over the decompositions
psi = sum_j c_j s_j of a state into stabilizer states s_j, by column generation,
with certified lower and upper bounds.

The restricted problem over a set of columns s_1..s_m is a second-order cone
program, solved with Clarabel:

    minimise sum_j t_j  subject to  sum_j c_j s_j = psi,  |c_j| <= t_j,

with c_j = a_j + i b_j and one cone (t_j, a_j, b_j) per column. Its dual is

    maximise Re <y|psi>  subject to  |<s_j|y>| <= 1 for every column j,

and the dual vector y prices every stabilizer state through the exhaustive search
`corvex_core.closest_stabilizer_states`: the states with |<s|y>| > 1 enter the
restricted problem. Once none is left, y is feasible for the full problem and the
two values meet.

The bounds do not take the cone solver's word for anything:

- upper: any coefficients c give the exact decomposition psi = sum_j c_j s_j +
  sum_i r_i e_i, where r = psi - sum_j c_j s_j is the residual and the e_i are the
  computational basis states (themselves stabilizer states), so
  xi <= (sum_j |c_j| + sum_i |r_i|)^2;
- lower: for any vector y, Re <y|psi> <= sum_j |c_j| |<s_j|y>| for every
  decomposition, so xi >= |<y|psi>|^2 / max_s |<s|y>|^2, with the maximum over all
  stabilizer states taken by the exhaustive search.
"""

from __future__ import annotations

import math
import time
from dataclasses import dataclass
from typing import Any, Callable, Optional

import numpy as np
from numpy.typing import NDArray

import corvex_core

from ..base.stabilizer import describe_stabilizer_state
from ..base.state_shape import require_int, require_length, require_prime
from ..base.state_arguments import state_and_shape
from ..base.states_in import amplitudes_of
from ..runtime.log import module_log
from ..runtime.progress_limit import RateLimitedProgress
from ..runtime.run_output import logged_run, passed_progress
from .column_generation import (
    BracketStep,
    CertifiedBracket,
    ColumnGeneration,
    SolverTolerance,
    check_run_options,
    price_level,
    warn_open_bracket,
)
from .column_pool import _add_new, _add_violated, _Columns
from .extent_program import aligned, certified_decomposition, constraint_residual, restricted_problem, solver_modules
from .pricing import Pricing as Pricing, PricingOracle, State as State  # re-exported: public here

# A column counts as used while |c_j| is above this fraction of sum_j |c_j|: the
# interior-point solver leaves unused columns with tiny nonzero coefficients.
_USED = 1e-7
# Columns unused for this many consecutive iterations leave the restricted problem.
_IDLE_ROUNDS = 2
# The first search returns this many states per amplitude: the closest to the
# target hold most of the states of an optimal decomposition (three quarters or more
# of them for random states of 6 and 7 qubits), and pricing them is a product. Beyond
# this many amplitudes in all (8 qubits), a longer list costs the first search more
# than the later searches it saves: at 9 qubits it would take longer than all of them.
_POOL = 64
_POOL_AMPLITUDES = 2**22
# Exhaustive searches also return the states with |<s|y>|^2 above this level.
_NEAR = 0.81
_AMPLITUDE_BYTES = np.dtype(np.complex128).itemsize
# The finest accuracy asked of the cone programs (the interior-point method and
# Clarabel both reach it).
_FINEST_SOLVER_TOLERANCE = 1e-12


@dataclass(frozen=True)
class ExtentStep(BracketStep):
    """One iteration of the column generation, as the progress callback receives it.

    `lower_bound` and `upper_bound` are the best certified bounds so far, `columns`
    the number of stabilizer states in the cone program just solved, `added` the
    violated states that enter the next one, `exhaustive` whether the exhaustive
    search priced this iteration (otherwise states kept from earlier searches did),
    and `seconds` the time since the start.

    Attributes:
        iteration: the number of the iteration, from 1.
        lower_bound, upper_bound: the certified bracket after it.
        columns: the stabilizer states of the cone program just solved.
        added: the states that enter the next cone program.
        exhaustive: whether an exhaustive search priced this iteration.
        seconds: the time since the start of the run.

    str() gives the progress line of `verbose` runs.

    Example:
        >>> steps = []
        >>> _ = stabilizer_extent(corvex.t_state(), 1, 2, callback=steps.append)
        >>> steps[0].iteration, round(steps[0].upper_bound, 6)
        (1, 1.171573)
    """

    iteration: int
    lower_bound: float
    upper_bound: float
    columns: int
    added: int
    exhaustive: bool
    seconds: float

    def __str__(self) -> str:
        source = " (exhaustive search)" if self.exhaustive else " (kept states)" if self.added else ""
        return self.line("extent", "xi", source)


@dataclass(frozen=True, repr=False, eq=False)
class ExtentResult(CertifiedBracket):
    """The stabilizer extent of a state of n qudits of prime dimension p.

    lower_bound <= xi <= upper_bound holds up to floating-point rounding (see
    `stabilizer_extent`). `value` is `upper_bound`; `converged` says whether the
    bracket closed to the requested tolerance (False when the time limit ended the
    run first, and reading `value` then warns with UnconvergedWarning).
    `coefficients @ states` rebuilds the normalised target, and
    (sum |coefficients|)^2 is `upper_bound`: the rows of `states` are stabilizer
    states. `history` holds the (lower, upper) bounds after each iteration;
    `oracle_calls`, `oracle_seconds` and `solver_seconds` count the exhaustive
    searches and the time spent in them and in the cone programs.

    Attributes:
        value: the extent as computed, equal to upper_bound.
        lower_bound, upper_bound: the certified bracket.
        converged: the bracket closed to the tolerance.
        coefficients: the complex128 coefficients of the decomposition.
        states: its stabilizer states, one row each (len(coefficients) x p^n).
        n, p: the number of qudits and their dimension.
        iterations: the cone programs solved.
        seconds: the wall time of the run.
        history: the (lower, upper) bounds after each iteration.
        oracle_calls, oracle_seconds: the exhaustive searches and their time.
        solver_seconds: the time spent in the cone programs.
        dual_witness: the vector y behind lower_bound, scaled so that max_s |<s|y>|^2
            = 1 over every stabilizer state s (over the given states for a run with
            `states`): lower_bound = |<y|target>|^2.
        target: the normalised target.
        pool_bytes: the most memory the stabilizer states of the run held at once (the
            columns of the cone program and the kept states, bounded by `pool` rows),
            in bytes.
        gap: (property) the relative width (upper_bound - lower_bound) / upper_bound.

    Example:
        >>> result = stabilizer_extent(corvex.strange_state(), 1, 3)
        >>> round(result.value, 6), result.converged, result.gap <= 1e-8
        (2.0, True, True)
    """

    value: float
    lower_bound: float
    upper_bound: float
    converged: bool
    coefficients: NDArray[np.complex128]
    states: NDArray[np.complex128]
    n: int
    p: int
    iterations: int
    seconds: float
    history: tuple[tuple[float, float], ...]
    oracle_calls: int
    oracle_seconds: float
    solver_seconds: float
    dual_witness: NDArray[np.complex128]
    target: NDArray[np.complex128]
    pool_bytes: int

    _measure = "stabilizer_extent"
    _symbol = "xi"

    def verify(self, atol: float = 1e-8, *, verbose: bool | None = True) -> tuple[float, float]:
        """Recomputes both bounds from the certificates alone: every row of `states`
        is checked to be a stabilizer state and the decomposition to rebuild the
        target, and max_s |<s|y>|^2 over every stabilizer state s comes from a fresh
        exhaustive search (`corvex_core.max_stabilizer_fidelity`, whose log lines
        `verbose` routes). For a run over given `states` the lower bound so
        recomputed is that of the extent over all stabilizer states, at most the
        extent over the given ones.

        Arguments:
            atol: how far (largest amplitude) the rebuilt vector may be from the
                target, and the rows from stabilizer states.
            verbose: True (or None, the default) writes the search's log lines to
                the logger corvex.extent once logging is set up for it, else to
                sys.stderr (see corvex.module_log); False writes none.

        Returns:
            (lower, upper): |<y|target>|^2 / max_s |<s|y>|^2 and (sum |coefficients|)^2.

        Raises:
            ValueError: a row that is not a stabilizer state, or a decomposition that
                does not rebuild the target to within atol.
            TypeError: a verbose other than True, False or None.

        Example:
            >>> lower, upper = stabilizer_extent(corvex.t_state(), 1, 2).verify(verbose=False)
            >>> round(lower, 6), round(upper, 6)
            (1.171573, 1.171573)
        """
        self._check_certificate(self.coefficients @ self.states, self.target, "the target", atol)
        with module_log(verbose, "extent"):
            largest = corvex_core.max_stabilizer_fidelity(self.dual_witness, self.n, self.p)["f_max"]
        lower = float(abs(np.vdot(self.dual_witness, self.target)) ** 2 / largest)
        return lower, float(np.abs(self.coefficients).sum()) ** 2


class _ExtentProgress:
    """The share of an extent run done, for a progress callback: the first
    exhaustive search's own share fills the first tenth, then the narrowing of the
    bracket on a log scale, from its first width to tol, the rest (or the share of
    the time limit used, if larger). Never decreases, and reports completion once;
    rate-limited over the whole run (RateLimitedProgress)."""

    def __init__(self, progress: Callable[[float, float | None], object], start: float, tol: float,
                 time_limit: float | None) -> None:
        self.progress = RateLimitedProgress(progress)
        self.start = start
        self.tol = tol
        self.time_limit = time_limit
        self.done = 0.0
        self.first_gap: float | None = None

    def report(self, share: float) -> None:
        elapsed = time.monotonic() - self.start
        if self.time_limit is not None:
            share = max(share, elapsed / self.time_limit)
        self.done = max(self.done, min(share, 1.0))
        self.progress(self.done, elapsed * (1 - self.done) / self.done if self.done > 0 else None)

    def first_search(self, fraction: float, seconds_left: float | None) -> None:
        self.report(0.1 * fraction)

    def later_search(self, fraction: float, seconds_left: float | None) -> None:
        self.report(self.done)

    def bracket(self, lower: float, upper: float) -> None:
        gap = (upper - lower) / upper
        if self.first_gap is None:
            self.first_gap = gap
        if gap <= self.tol or self.first_gap <= self.tol:
            narrowed = 1.0
        else:
            narrowed = max(0.0, math.log(self.first_gap / gap) / math.log(self.first_gap / self.tol))
        self.report(0.1 + 0.9 * narrowed)


@logged_run("extent", "extent")
def stabilizer_extent(target: Any, n: Optional[int] = None, p: Optional[int] = None, *, tol: float = 1e-8,
                      time_limit: float | None = None, batch: int | None = None, pool: int | None = None,
                      verbose: bool | None = None, callback: Callable[[ExtentStep], None] | None = None,
                      pricing: Pricing | None = None,
                      progress: Callable[[float, float | None], object] | bool | None = None,
                      threads: int | None = None, states: NDArray[Any] | None = None) -> ExtentResult:
    """The stabilizer extent xi of `target` (p^n amplitudes, any nonzero norm: it is
    normalised first), with certified bounds, by column generation.

    Arguments:
        target, n, p: the state, its number of qudits and their prime dimension.
        tol: stop once upper_bound - lower_bound <= tol * upper_bound.
        time_limit: seconds; once they have passed, the best bracket so far is
            returned with converged=False. The cone program under way stops at the
            limit; an exhaustive search under way, and the first one, finish first.
        batch: the most violated stabilizer states added per iteration
            (default 2 p^n).
        pool: the number of states closest to the target that the first search
            returns (default 64 p^n, at most 2^22 / p^n from 9 qubits on, at least
            p^n): the first p^n join the
            computational basis in the first cone program, the others are priced,
            cheaply, before every exhaustive search. It also bounds the states kept
            outside the cone program (those closest to violation stay).
        verbose: True writes a line per iteration, to the logger corvex.extent once
            logging is set up for it, else to sys.stderr (see corvex.module_log);
            False none; None (default) writes them once the run has taken 5 seconds.
        callback: called with an `ExtentStep` after every iteration.
        pricing: the exhaustive search that prices stabilizer states, called as
            pricing(y, n, p, count, min_overlap) and returning what
            `corvex_core.closest_stabilizer_states` (the default) returns; a
            cluster runs it with `corvex.distributed`. Its rows must be stabilizer
            states (to within 1e-8) and their overlaps are recomputed from them; it
            is trusted to find the largest overlap, and bounds that cross show it
            did not.
        progress: True draws a progress bar on standard error (tqdm), None or False
            none; or a callable, called as progress(fraction_done, seconds_left) on the calling
            thread, during the exhaustive searches and after every iteration
            (seconds_left None while unknown); an exception it raises ends the run.
        threads: worker threads of each exhaustive search (>= 1), or None for one per
            usable CPU; the result does not depend on it. A `pricing` of your own
            does not use it.
        states: stabilizer states, one row each (p^n amplitudes, any norm and
            phase): the extent over these states only, min (sum_j |c_j|)^2 over
            psi = sum_j c_j s_j with s_j among the rows, by one cone program (no
            search; batch, pool, pricing, progress and threads are not used). The
            bounds then bracket this restricted extent: the lower one is
            |<y|psi>|^2 / max_j |<s_j|y>|^2 over the rows.

    What it certifies: lower_bound <= xi <= upper_bound. The upper bound is the cost
    (sum_j |c_j|)^2 of the returned decomposition, which rebuilds the normalised
    target exactly up to rounding (its residual sits on computational basis states); the lower bound is |<y|psi>|^2 / max_s
    |<s|y>|^2 for a dual vector y, with the maximum over every stabilizer state
    from the exhaustive search. Both are evaluated in double precision: they hold
    up to a relative error of order p^n * 1e-16 (the rounding of inner products of
    length p^n), far below `tol`. For a real target only real dual vectors are
    needed and only the real part of the equality constraints is kept (see the
    comment in the code); the bounds are certified the same way.

    Returns:
        An `ExtentResult`: value (= upper_bound), lower_bound, upper_bound, converged,
        the decomposition (coefficients, states), n, p, iterations, seconds, history,
        oracle_calls, oracle_seconds and solver_seconds.

    Raises:
        ValueError: a pricing that returns rows that are not stabilizer states,
            none where every state qualifies, or bounds that cross (each naming the
            pricing); bad input, all refused before any search: that of
            `corvex_core.closest_stabilizer_states`, a zero, non-finite or
            multi-dimensional target, one of another length than p^n, p not a prime,
            a squared norm outside 1e-280..1e280 (`corvex_core.state_norm`), tol
            outside (0, 1), a time limit that is not positive, batch, pool or threads
            below 1; `states` that is not a two-dimensional array of stabilizer states
            of n qudits, or whose span does not hold the target; a run whose pool and
            cone programs would not fit in the memory available
            (`corvex_core.available_memory_bytes`).
        TypeError: batch, pool, threads or n not an int, a callback, pricing or
            progress that is not callable, a verbose other than True, False or None.
        ImportError: without Clarabel and SciPy (`pip install ".[extent]" in a source checkout`).
        KeyboardInterrupt: on Ctrl-C (from the search, or after the cone program under
            way); nothing is left behind.

    Example:
        >>> result = stabilizer_extent(corvex.t_state(2), 2, 2)
        >>> round(result.value, 6), round((4 - 2 * 2**0.5) ** 2, 6)  # multiplicative here
        (1.372583, 1.372583)
        >>> np.allclose(result.coefficients @ result.states, corvex.t_state(2))
        True
    """
    start = time.monotonic()
    target, n, p = state_and_shape(target, n, p)
    psi = _normalised_target(target, n, p)
    n, p = int(n), int(p)
    check_run_options(tol, time_limit, batch=batch, pool=pool, threads=threads)
    for name, function in (("callback", callback), ("pricing", pricing), ("progress", progress)):
        if function is not None and not callable(function):
            raise TypeError(f"{name} must be callable or None, not {type(function).__name__}.")
    if verbose is not None and not isinstance(verbose, (bool, np.bool_)):
        raise TypeError(f"verbose must be True, False or None, not {type(verbose).__name__}.")
    solver_modules()  # fails here, before any search, when the extras are missing
    if states is not None:
        return _extent_over_states(psi, states, n, p, tol, time_limit, start)
    length = len(psi)
    # For a real target the complex conjugate of a decomposition is one too, and
    # conj(s) is a stabilizer state whenever s is (conjugation maps the stabilizer
    # group to Weyl operators up to phases). Averaging the two, psi = sum_j Re(c_j s_j)
    # = sum_j (c_j s_j + conj(c_j s_j)) / 2 at the same cost: so xi is the least cost
    # with only Re(sum_j c_j s_j) = psi constrained, each column standing for s and
    # conj s. This halves the equality constraints, and the dual vector is real.
    real = not np.any(psi.imag)
    batch = batch or 2 * length
    given = passed_progress(progress)
    oracle = PricingOracle(n, p, pricing, threads,
                           None if given is None else _ExtentProgress(given, start, tol, time_limit))
    pool_rows = min(max(pool or min(_POOL * length, _POOL_AMPLITUDES // length), length), oracle.most)
    _require_memory(n, p, length, pool_rows, batch, real)
    overlaps, closest = oracle(psi, pool_rows, 0.0)
    columns = _ConePool(closest, real, pool_rows)

    # y = psi gives the bound 1 / F_max; the basis expansion of psi a first decomposition.
    run = ColumnGeneration(tol, time_limit, start, verbose, callback, lower=float(1 / overlaps[0]),
                           upper=float(np.abs(psi).sum()) ** 2, pricing=oracle.name)
    witness = psi / math.sqrt(overlaps[0])
    best = (psi.copy(), np.eye(length, dtype=np.complex128))
    solver_tol = SolverTolerance(tol, _FINEST_SOLVER_TOLERANCE)
    level = price_level(tol)
    oracle.bracket(run)

    for time_left in run.iterations():
        with run.solving():
            coefficients, y = restricted_problem(columns.program.states, psi, real, solver_tol.value, time_left)
        residual = constraint_residual(coefficients, columns.program.states, psi, real)
        bound = (float(np.abs(coefficients).sum()) + float(np.abs(residual).sum())) ** 2
        if bound < run.upper:
            run.upper, best = bound, (coefficients, columns.program.states)
        y = aligned(y, psi)
        columns.note_use(coefficients)

        added = 0
        exhaustive = False
        if not run.closed():
            # The kept states first (a product with y); the exhaustive search only
            # once none of them is violated.
            added = columns.enter_kept(y, batch, level)
            if not added:
                exhaustive = True
                # Beside the violated states, those close to violation (|<s|y>| >= 0.9)
                # are kept for the next iterations.
                near = min(level, _NEAR)
                found_overlaps, found = oracle(y, 2 * batch, near)
                largest = found_overlaps[0] if len(found_overlaps) else near
                if abs(np.vdot(y, psi)) ** 2 / largest > run.lower:
                    run.lower, witness = float(abs(np.vdot(y, psi)) ** 2 / largest), y / math.sqrt(largest)
                violated = min(batch, int(np.sum(found_overlaps > level)))
                added = columns.enter_found(found, violated)
                if not added and not run.closed() and not solver_tol.refine():
                    run.stalled()
                    break
        columns.retire(added, y)
        run.record(ExtentStep(run.iteration, run.lower, run.upper, len(coefficients), added, exhaustive,
                              run.seconds()))
        oracle.bracket(run)

    coefficients, states = certified_decomposition(*best, psi, real)
    # The returned decomposition is the certificate: its own cost is the bound.
    upper = float(np.abs(coefficients).sum()) ** 2
    run.upper = upper
    run.warn_if_open("stabilizer_extent", "xi")
    if oracle.share is not None:
        oracle.share.report(1.0)
    return ExtentResult(value=upper, lower_bound=run.lower, upper_bound=upper, converged=run.closed(),
                        coefficients=coefficients, states=states, n=n, p=p, iterations=run.iteration,
                        seconds=run.seconds(), history=tuple(run.history), oracle_calls=oracle.calls,
                        oracle_seconds=oracle.seconds, solver_seconds=run.solver_seconds, dual_witness=witness,
                        target=psi, pool_bytes=columns.most_bytes)


def _normalised_target(target: NDArray[Any] | list[complex], n: int, p: int) -> State:
    """The target as a normalised complex vector of p^n amplitudes, after the checks
    of its shape, its values and its scale (see `stabilizer_extent`)."""
    psi = np.asarray(amplitudes_of(target, n, p), dtype=np.complex128)
    if psi.ndim != 1 or not np.all(np.isfinite(psi)):
        raise ValueError("the target must be a nonzero finite one-dimensional vector.")
    n = require_int("n", n, 0)
    p = require_prime("p", p)
    require_length(len(psi), n, p)
    # The searches' scale check (a squared norm within 1e-280..1e280), then zero.
    norm = corvex_core.state_norm(psi, "the target")
    if norm == 0:
        raise ValueError("the target must be a nonzero finite one-dimensional vector.")
    return np.asarray(psi / norm, dtype=np.complex128)


class _ConePool:
    """The columns of the cone program (the computational basis first, then priced
    states) and the priced states kept outside it, each entered once; with how many
    iterations each column has gone unused, and the most memory both held."""

    def __init__(self, closest: State, real: bool, most_kept: int) -> None:
        length = int(closest.shape[1])
        self.program = _Columns(length, real)
        self.program.add(np.eye(length, dtype=np.complex128))
        _add_new(self.program, closest[:length])
        self.kept = _Columns(length, real)
        _add_new(self.kept, closest[length:], exclude=self.program)
        self.basis = length
        self.most_kept = most_kept
        self.idle = np.zeros(len(self.program), dtype=np.int64)
        self.retired: set[bytes] = set()
        self.most_bytes = self._bytes()

    def _bytes(self) -> int:
        return _AMPLITUDE_BYTES * self.basis * (len(self.program) + len(self.kept))

    def note_use(self, coefficients: State) -> None:
        """Counts the iterations each column has gone unused, from its coefficient."""
        used = np.abs(coefficients) > _USED * np.abs(coefficients).sum()
        self.idle = np.where(used, 0, self.idle + 1)

    def enter_kept(self, y: State, batch: int, level: float) -> int:
        """Moves the (at most `batch`) kept states with |<s|y>|^2 > level, most
        violated first, into the program; returns how many."""
        return _add_violated(self.program, self.kept, y, batch, level)

    def enter_found(self, found: State, violated: int) -> int:
        """Adds the first `violated` rows of a search's `found` to the program and
        keeps the others; returns how many entered."""
        added = _add_new(self.program, found[:violated])
        _add_new(self.kept, found[violated:], exclude=self.program)
        return added

    def retire(self, added: int, y: State) -> None:
        """After `added` states entered: the columns unused for _IDLE_ROUNDS
        iterations join the kept states (the basis stays, so that every cone program
        is feasible, and so does a state that has left once), and the kept states closest to violation by y stay, at most
        `most_kept`."""
        self.idle = np.concatenate([self.idle, np.zeros(added, dtype=np.int64)])
        leaving = self.idle >= _IDLE_ROUNDS
        leaving[:self.basis] = False
        # A state leaves once: one that is priced back in stays, so that states cannot
        # cycle between the program and the kept ones while the bound stands still.
        leaving &= np.array([key not in self.retired for key in self.program.keys], dtype=bool)
        if added and leaving.any():
            self.retired.update(key for key, left in zip(self.program.keys, leaving) if left)
            _add_new(self.kept, self.program.states[leaving])
            self.program.keep(~leaving)
            self.idle = self.idle[~leaving]
        if len(self.kept) > self.most_kept:
            priced = np.abs(self.kept.states @ np.conj(y))
            keep = np.zeros(len(self.kept), dtype=bool)
            keep[np.argsort(-priced, kind="stable")[:self.most_kept]] = True
            self.kept.keep(keep)
        self.most_bytes = max(self.most_bytes, self._bytes())


def _require_memory(n: int, p: int, length: int, pool_rows: int, batch: int, real: bool) -> None:
    """Refuses, before any search, a run whose arrays would not fit in the memory
    available: the pool (the first search's states, then the kept ones), the columns of
    the cone programs (about the basis and three batches) and the interior-point
    method's matrices over them (six rows x columns arrays of doubles)."""
    columns = length + 3 * batch
    rows = length if real else 2 * length
    needed = _AMPLITUDE_BYTES * length * (2 * pool_rows + columns) + 6 * 8 * rows * columns + 8 * rows * rows
    available = corvex_core.available_memory_bytes()
    if needed > available:
        raise ValueError(f"the extent of n={n} qudits of dimension {p} needs about {needed} bytes (a pool of "
                         f"{pool_rows} states and cone programs over about {columns} columns of {length} "
                         f"amplitudes), more than the {available} bytes available: lower pool or batch.")


def _extent_over_states(psi: State, states: NDArray[Any], n: int, p: int, tol: float, time_limit: float | None,
                        start: float) -> ExtentResult:
    """The extent of psi over the rows of `states` (see `stabilizer_extent`): one cone
    program, solved more finely until its bracket closes to tol."""
    rows = np.asarray(states, dtype=np.complex128)
    if rows.ndim != 2 or rows.shape[1] != len(psi) or len(rows) == 0:
        raise ValueError(f"states must be a non-empty array of rows of {len(psi)} amplitudes, got shape {rows.shape}.")
    for j, row in enumerate(rows):
        try:
            describe_stabilizer_state(row, n, p)
        except ValueError as error:
            raise ValueError(f"row {j} of states is not a stabilizer state of n={n}, p={p}: {error}") from error
    rows = rows / np.linalg.norm(rows, axis=1)[:, None]
    solver_tol = SolverTolerance(tol, _FINEST_SOLVER_TOLERANCE)
    history: list[tuple[float, float]] = []
    iteration = 0
    solver_seconds = 0.0
    while True:
        iteration += 1
        time_left = None if time_limit is None else time_limit - (time.monotonic() - start)
        began = time.monotonic()
        coefficients, y = restricted_problem(rows, psi, False, solver_tol.value, time_left)
        solver_seconds += time.monotonic() - began
        # The program's small residual goes onto the rows by least squares; what
        # stays is the target's distance from their span.
        correction = np.linalg.lstsq(rows.T, psi - coefficients @ rows, rcond=None)[0]
        coefficients = coefficients + correction
        if np.linalg.norm(coefficients @ rows - psi) > 1e-8:
            raise ValueError("the span of the given states does not hold the target.")
        y = aligned(y, psi)
        upper = float(np.abs(coefficients).sum()) ** 2
        largest = float(np.max(np.abs(rows @ np.conj(y)) ** 2))
        lower = float(abs(np.vdot(y, psi)) ** 2 / largest) if largest > 0 else 0.0
        history.append((lower, upper))
        converged = upper - lower <= tol * upper
        out_of_time = time_limit is not None and time.monotonic() - start >= time_limit
        if converged or out_of_time or not solver_tol.refine():
            break
    witness = y / math.sqrt(largest) if largest > 0 else y
    if not converged:
        warn_open_bracket("stabilizer_extent", "xi", lower, upper, tol,
                          "the time limit" if out_of_time else "the solver's accuracy")
    nonzero = coefficients != 0
    return ExtentResult(value=upper, lower_bound=lower, upper_bound=upper, converged=bool(converged),
                        coefficients=coefficients[nonzero], states=rows[nonzero], n=n, p=p, iterations=iteration,
                        seconds=time.monotonic() - start, history=tuple(history), oracle_calls=0, oracle_seconds=0.0,
                        solver_seconds=solver_seconds, dual_witness=witness, target=psi, pool_bytes=0)
