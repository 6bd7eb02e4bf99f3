"""The robustness of magic R(rho) = min sum_i |x_i| over the decompositions
rho = sum_i x_i |s_i><s_i| of a density matrix into stabilizer-state projectors
(x real, possibly negative), by column generation, with certified bounds.

The restricted problem over columns sigma_1..sigma_m is a linear program in the
real coordinates of Hermitian matrices in the Weyl basis (see `_WeylCoordinates`),
kept in one HiGHS model for the whole run (`robustness_program`):

    minimise sum_j (x+_j + x-_j)  subject to  sum_j (x+_j - x-_j) c(sigma_j) = c(rho),  x+-, >= 0.

Its dual is: maximise y.c(rho) subject to |y.c(sigma_j)| <= 1 for every column. The
dual vector y is a Hermitian operator W with tr(W sigma) = y.c(sigma), and
`corvex_core.largest_stabilizer_expectations` prices every stabilizer state against
it: those with |tr(W sigma)| > 1 enter. Once none is left, W is feasible for the
full problem and the two values meet.

The bounds do not take the solver's word for anything:

- upper: any coefficients x give the exact decomposition rho = sum_j x_j sigma_j +
  Delta, and the residual Delta is expanded exactly in a fixed basis of product
  stabilizer states (`_ProductBasis`), so R <= sum_j |x_j| + sum |z|;
- lower: for any Hermitian W, tr(W rho) = sum_i x_i tr(W sigma_i) <= sum_i |x_i|
  max_sigma |tr(W sigma)| for every decomposition, so R >= tr(W rho) / max_sigma
  |tr(W sigma)|, with the maximum over every stabilizer state taken by the
  exhaustive search.
"""

from __future__ import annotations

import math
import time
import warnings
from dataclasses import dataclass
from typing import Any, Callable, Optional

import numpy as np
from numpy.typing import NDArray

import corvex_core

from ..base.density_matrix import checked_density_matrix
from ..base.state_arguments import operator_and_shape
from ..base.state_shape import is_prime
from ..extent.column_generation import (
    BracketStep,
    CertifiedBracket,
    ColumnGeneration,
    SolverTolerance,
    UnconvergedWarning,
    check_run_options,
    price_level,
)
from ..extent.column_pool import _add_new, _Columns
from .robustness_program import RestrictedProgram, solver_module, sparse_module
from ..runtime.log import module_log
from ..runtime.run_output import logged_run, passed_progress
from .robustness_start import Pricing, first_columns

Matrix = NDArray[np.complex128]
States = NDArray[np.complex128]

# The finest accuracy asked of the linear programs: the finest feasibility
# tolerance HiGHS accepts.
_FINEST_SOLVER_TOLERANCE = 1e-10
# The weight of the best witness in the point the search prices first.
_SMOOTHING = 0.5
# Below this a projector's Weyl coordinate is the transform's rounding of 0.
_ROUNDING = 1e-9
# Once the bracket is this narrow (relative), few columns enter per iteration: the
# programs solved by the interior point method cross over to a basis, and the simplex
# re-solves from it (at 5 qubits 150 s in all, against 175 s at 0.03 and 215 s at 0.3).
_SETTLE_GAP = 0.1
# Columns of the coordinate computation per block (bounds its memory).
_BLOCK_AMPLITUDES = 2**22


def _require_prime(p: int) -> None:
    if not is_prime(p):
        raise ValueError(f"the qudit dimension must be a prime, got {p}.")


def density_matrix(rho: Any, n: Optional[int] = None, p: Optional[int] = None) -> Matrix:
    """The density matrix of `rho`: a state vector (p^n amplitudes, any nonzero norm)
    becomes |psi><psi| / <psi|psi>; a p^n x p^n matrix must be Hermitian, of unit
    trace and positive semidefinite, each to within 1e-9, and is returned with its
    Hermitian part taken and its trace set to 1.

    Arguments:
        rho: a state vector or a density matrix, or anything corvex.as_state takes.
        n, p: the number of qudits and their prime dimension, or None to take rho's.

    Returns:
        The p^n x p^n complex128 density matrix.

    Raises:
        ValueError: p not a prime, n < 1, a shape other than (p^n,) or (p^n, p^n),
            non-finite entries, a zero vector, a vector whose squared norm lies outside
            1e-280..1e280 (`corvex_core.state_norm`), a matrix that is not Hermitian, whose
            trace is not 1, or with an eigenvalue below -1e-9.

    Example:
        >>> density_matrix([1, 1], 1, 2).real
        array([[0.5, 0.5],
               [0.5, 0.5]])
    """
    rho, n, p = operator_and_shape(rho, n, p)
    _require_prime(p)
    if n < 1:
        raise ValueError(f"n must be at least 1, got {n}.")
    length = p**n
    array = np.asarray(rho, dtype=np.complex128)
    if not np.all(np.isfinite(array)):
        raise ValueError("rho holds a non-finite entry.")
    if array.shape == (length,):
        # The module's norm: scaled, so that it neither overflows nor underflows, and
        # refusing squared norms beyond what double precision holds.
        norm = corvex_core.state_norm(array, "the state vector")
        if norm == 0:
            raise ValueError("the state vector is zero.")
        psi = array / norm
        return np.outer(psi, psi.conj())
    if array.shape != (length, length):
        raise ValueError(f"rho must be a state of {length} amplitudes or a {length} x {length} density matrix "
                         f"(n={n}, p={p}), got shape {array.shape}.")
    return checked_density_matrix(array, "rho")


class _WeylCoordinates:
    """Real coordinates of Hermitian p^n x p^n matrices in the Weyl basis.

    c(a, b) = tr(D(a, b)^dagger rho) = sum_x w^(-b.x) rho[x + a, x] for the Weyl
    operators D(a, b) = X^a Z^b, w = exp(2 pi i / p). For Hermitian rho, c(-a, -b)
    is a phase times conj c(a, b), and for qubits c(a, b) is real when a.b is even
    and imaginary when it is odd; so the coordinates are Re c(0), then Re and Im of
    c(u) for one u of each pair {u, -u} (odd p), or the one nonzero part of each c(u)
    (qubits): p^(2n) reals, each stabilizer projector nonzero in about p^n of them.
    """

    def __init__(self, n: int, p: int) -> None:
        self.n, self.p = n, p
        self.length = p**n
        digits = (np.arange(self.length)[:, None] // p ** np.arange(n - 1, -1, -1)) % p
        # shifted[a, x]: the index of the point x + a.
        self.shifted = (((digits[:, None, :] + digits[None, :, :]) % p) @ p ** np.arange(n - 1, -1, -1))
        grid = np.concatenate([np.repeat(digits, self.length, axis=0), np.tile(digits, (self.length, 1))], axis=1)
        if p == 2:
            odd = (digits[:, None, :] * digits[None, :, :]).sum(axis=2).reshape(-1) % 2 == 1
            self.real_part = np.flatnonzero(~odd)
            self.imaginary_part = np.flatnonzero(odd)
        else:
            nonzero = grid != 0
            leading = grid[np.arange(len(grid)), np.argmax(nonzero, axis=1)]
            representative = nonzero.any(axis=1) & (leading <= (p - 1) // 2)
            self.real_part = np.concatenate([[0], np.flatnonzero(representative)])
            self.imaginary_part = np.flatnonzero(representative)

    @property
    def size(self) -> int:
        return len(self.real_part) + len(self.imaginary_part)

    def _transform(self, diagonals: NDArray[np.complex128]) -> NDArray[np.complex128]:
        """c(a, b) from the shifted diagonals rho[x + a, x] (shape (m, p^n, p^n)), flattened."""
        m = len(diagonals)
        shaped = diagonals.reshape((m, self.length) + (self.p,) * self.n)
        transformed = np.fft.fftn(shaped, axes=tuple(range(2, 2 + self.n)))
        return transformed.reshape(m, self.length * self.length)

    def _real(self, characteristic: NDArray[np.complex128]) -> NDArray[np.float64]:
        return np.concatenate([characteristic[:, self.real_part].real, characteristic[:, self.imaginary_part].imag],
                              axis=1)

    def of_matrix(self, matrix: Matrix) -> NDArray[np.float64]:
        """The coordinates of one Hermitian matrix."""
        diagonals = matrix[self.shifted, np.arange(self.length)[None, :]]
        coordinates: NDArray[np.float64] = self._real(self._transform(diagonals[None]))[0]
        return coordinates

    def of_states(self, states: States) -> Any:
        """The coordinates of the projectors |s><s| of the rows of `states`, one row
        each, as a scipy.sparse CSR matrix."""
        sparse = sparse_module()
        rows = [sparse.csr_matrix((0, self.size))]
        block = max(1, _BLOCK_AMPLITUDES // (self.length * self.length))
        for start in range(0, len(states), block):
            chunk = states[start:start + block]
            diagonals = chunk[:, self.shifted] * chunk.conj()[:, None, :]
            coordinates = self._real(self._transform(diagonals))
            # A projector's coordinates are 0 or of modulus at least |cos(pi/2 - pi/p)|:
            # clearing the transform's rounding leaves the program its about p^n
            # nonzeros per column (else every entry is stored and the programs run
            # many times slower).
            coordinates[np.abs(coordinates) < _ROUNDING] = 0.0
            rows.append(sparse.csr_matrix(coordinates))
        return sparse.vstack(rows, format="csr")

    def operator(self, y: NDArray[np.float64]) -> Matrix:
        """The Hermitian W with tr(W sigma) = y . coordinates(sigma) for every Hermitian
        sigma: W = M + M^dagger with M = sum_u m(u) D(u), m = (y_re + i y_im) / 2."""
        weights = np.zeros(self.length * self.length, dtype=np.complex128)
        weights[self.real_part] += y[:len(self.real_part)] / 2
        weights[self.imaginary_part] += 1j * y[len(self.real_part):] / 2
        shaped = weights.reshape((self.length,) + (self.p,) * self.n)
        # M[x + a, x] = sum_b m(a, b) w^(b.x).
        values = np.fft.ifftn(shaped, axes=tuple(range(1, 1 + self.n))).reshape(self.length, self.length)
        half = np.zeros((self.length, self.length), dtype=np.complex128)
        half[self.shifted, np.arange(self.length)[None, :]] = values * self.length
        return np.asarray(half + half.conj().T, dtype=np.complex128)


class _ProductBasis:
    """p^(2n) product stabilizer states whose projectors form a basis of the
    p^n x p^n matrices: per qudit the p computational states and p - 1 states of
    each of the other p bases, tensored. A Hermitian matrix has one real expansion
    in it, found qudit by qudit."""

    def __init__(self, n: int, p: int) -> None:
        self.n, self.p = n, p
        u = np.arange(p)
        single = [np.eye(p, dtype=np.complex128)[j] for j in range(p)]
        for d in range(p):
            for linear in range(p - 1):
                if p == 2:
                    phases = 1j ** (d * u + 2 * linear * u)
                else:
                    phases = np.exp(2j * np.pi * ((linear * u + d * u * u) % p) / p)
                single.append(phases / math.sqrt(p))
        self.single = np.array(single)
        gram = np.array([np.outer(s, s.conj()).reshape(-1) for s in self.single]).T
        self.inverse = np.linalg.inv(gram)
        states = np.ones((1, 1), dtype=np.complex128)
        for _ in range(n):
            states = np.einsum("ia,jb->ijab", states, self.single).reshape(len(states) * p * p, -1)
        self.states = states

    def expand(self, matrix: Matrix) -> NDArray[np.float64]:
        """The real coefficients z with matrix = sum_j z_j |b_j><b_j| (matrix Hermitian)."""
        n, p = self.n, self.p
        tensor = matrix.reshape((p,) * (2 * n))
        # Pair each qudit's row and column digits: (x_0, y_0, x_1, y_1, ...).
        order = [axis for qudit in range(n) for axis in (qudit, n + qudit)]
        tensor = tensor.transpose(order).reshape((p * p,) * n)
        for qudit in range(n):
            # einsum's own loops, not BLAS: see _projector_sum.
            tensor = np.moveaxis(np.einsum("ab,b...->a...", self.inverse, np.moveaxis(tensor, qudit, 0)), 0, qudit)
        return np.asarray(tensor.reshape(-1).real, dtype=np.float64)


def _projector_sum(coefficients: NDArray[np.float64], states: States) -> Matrix:
    """sum_j coefficients_j |s_j><s_j|.

    By einsum's own loops rather than BLAS: these products are small, and after each
    BLAS call its threads spin for a while, taking a core from the solver of every
    iteration for nothing."""
    return np.asarray(np.einsum("j,ja,jb->ab", coefficients, states, states.conj()), dtype=np.complex128)


@dataclass(frozen=True)
class RobustnessStep(BracketStep):
    """One iteration of the column generation, as the callback receives it.

    Attributes:
        iteration: the number of the iteration, from 1.
        lower_bound, upper_bound: the certified bracket after it.
        columns: the stabilizer states of the linear program just solved.
        added: the states priced above 1 that enter the next one.
        seconds: the time since the start of the run.

    str() gives the progress line of `verbose` runs.

    Example:
        >>> steps = []
        >>> _ = robustness_of_magic(corvex.t_state(), 1, 2, callback=steps.append)
        >>> steps[-1].iteration, round(steps[-1].upper_bound, 6)
        (1, 1.414214)
    """

    iteration: int
    lower_bound: float
    upper_bound: float
    columns: int
    added: int
    seconds: float

    def __str__(self) -> str:
        return self.line("robustness", "R")


@dataclass(frozen=True, repr=False, eq=False)
class RobustnessResult(CertifiedBracket):
    """The robustness of magic of a density matrix of n qudits of prime dimension p.

    lower_bound <= R <= upper_bound holds up to floating-point rounding. `value` is
    `upper_bound`, the cost sum |coefficients| of the returned decomposition:
    sum_j coefficients[j] |s_j><s_j| rebuilds `rho` (the rows s_j of `states` are
    stabilizer states). `dual_witness` is a Hermitian W with max |tr(W sigma)| = 1
    over every stabilizer state sigma (by the exhaustive search), so that
    lower_bound = tr(W rho). `verify()` recomputes both. Reading `value` of a run
    that did not converge warns with UnconvergedWarning.

    Attributes:
        value: the robustness as computed, equal to upper_bound.
        lower_bound, upper_bound: the certified bracket.
        converged: the bracket closed to the tolerance.
        coefficients: the real coefficients of the decomposition.
        states: its stabilizer states, one row each (len(coefficients) x p^n).
        dual_witness: the Hermitian p^n x p^n operator W.
        rho: the density matrix (normalised, Hermitian part).
        n, p: the number of qudits and their dimension.
        iterations: the linear programs solved.
        seconds: the wall time of the run.
        history: the (lower, upper) bounds after each iteration.
        pricing_seconds: the time spent in the exhaustive searches.
        solver_seconds: the time spent in the linear programs.
        gap: (property) the relative width (upper_bound - lower_bound) / upper_bound.

    Example:
        >>> result = robustness_of_magic(corvex.t_state(), 1, 2)
        >>> round(result.value, 6), round(2**0.5, 6), result.converged
        (1.414214, 1.414214, True)
    """

    value: float
    lower_bound: float
    upper_bound: float
    converged: bool
    coefficients: NDArray[np.float64]
    states: States
    dual_witness: Matrix
    rho: Matrix
    n: int
    p: int
    iterations: int
    seconds: float
    history: tuple[tuple[float, float], ...]
    pricing_seconds: float
    solver_seconds: float

    _measure = "robustness_of_magic"
    _symbol = "R"

    def verify(self, atol: float = 1e-8, *, verbose: bool | None = True) -> tuple[float, float]:
        """Recomputes both bounds from the certificates alone: every row of `states`
        is checked to be a stabilizer state, the decomposition to rebuild `rho`, and
        max |tr(W sigma)| over every stabilizer state is found by a fresh exhaustive
        search.

        Arguments:
            atol: how far (largest entry) the rebuilt matrix may be from rho, and the
                rows from stabilizer states.
            verbose: True (or None, the default) writes the search's log lines, if
                any, to the logger corvex.robustness once logging is set up for it,
                else to sys.stderr (see corvex.module_log); False writes none.

        Returns:
            (lower, upper): tr(W rho) / max_sigma |tr(W sigma)| and sum |coefficients|.

        Raises:
            ValueError: a row that is not a stabilizer state, or a decomposition that
                does not rebuild rho to within atol.
            TypeError: a verbose other than True, False or None.

        Example:
            >>> lower, upper = robustness_of_magic(corvex.t_state(), 1, 2).verify()
            >>> round(lower, 6), round(upper, 6)
            (1.414214, 1.414214)
        """
        self._check_certificate(_projector_sum(self.coefficients, self.states), self.rho, "rho", atol)
        with module_log(verbose, "robustness"):
            largest, _, _ = corvex_core.largest_stabilizer_expectations(self.dual_witness.reshape(-1), self.n,
                                                                        self.p)
        lower = float(np.vdot(self.dual_witness, self.rho).real) / largest
        return lower, float(np.abs(self.coefficients).sum())


def _pricing_name(pricing: Pricing | None) -> str:
    """The name an error gives the pricing: the module's search, or the caller's
    function by its qualified name."""
    if pricing is None:
        return "corvex_core.largest_stabilizer_expectations"
    return f"the pricing {getattr(pricing, '__qualname__', type(pricing).__qualname__)}"


@logged_run("robustness", "robustness of magic")
def robustness_of_magic(rho: Any, n: Optional[int] = None, p: Optional[int] = None, *, tol: float = 1e-8,
                        time_limit: float | None = None, batch: int | None = None, pool: int | None = None,
                        threads: int | None = None,
                        verbose: bool | None = None, callback: Callable[[RobustnessStep], None] | None = None,
                        progress: Callable[[float, float | None], object] | bool | None = None,
                        pricing: Pricing | None = None) -> RobustnessResult:
    """The robustness of magic R(rho) = min sum_i |x_i| over rho = sum_i x_i |s_i><s_i|
    (s_i stabilizer states, x_i real), with certified bounds, by column generation.

    Arguments:
        rho: a p^n x p^n density matrix (Hermitian, unit trace, positive
            semidefinite, each to within 1e-9), or a state vector of p^n amplitudes
            (any nonzero norm), taken as |psi><psi|.
        n, p: the number of qudits and their prime dimension.
        tol: stop once upper_bound - lower_bound <= tol * upper_bound.
        time_limit: seconds; once they have passed, the best bracket so far is
            returned with converged=False (an exhaustive search under way finishes).
        batch: the most violated stabilizer states added per iteration (default p^(2n),
            at least 16).
        pool: the number of stabilizer states of largest tr(rho sigma), and as many
            of smallest, in the first program, beside the product basis and, when rho
            is a product of two blocks of qudits, the products of the states of their
            own decompositions (default 2 batch).
        threads: worker threads of each exhaustive search (>= 1), or None for one per
            usable CPU; the result does not depend on it.
        verbose: True writes a line per iteration, to the logger corvex.robustness
            once logging is set up for it, else to sys.stderr (see corvex.module_log);
            False none; None (default) writes them once the run has taken 5 seconds.
        callback: called with a `RobustnessStep` after every iteration.
        progress: True draws a progress bar on standard error (tqdm), None or False
            none; or a callable handed to each exhaustive search (see
            `corvex_core.largest_stabilizer_expectations`).
        pricing: the exhaustive search that prices stabilizer states, called as
            pricing(operator, n, p, count, min_value) and returning what
            `corvex_core.largest_stabilizer_expectations` (the default) returns; a
            cluster runs it with `corvex.distributed.robustness_of_magic`. threads
            and progress do not reach a pricing of your own.

    What it certifies: lower_bound <= R <= upper_bound. The upper bound is the cost of
    the returned decomposition, which rebuilds rho up to rounding (the linear
    program's residual is expanded exactly in a basis of product stabilizer
    states); the lower bound is tr(W rho) for the returned dual witness W, scaled so
    that max |tr(W sigma)| = 1 over every stabilizer state, by the exhaustive search.
    Each search visits every stabilizer state: about 3 * 10^8 for 6 qubits.

    Returns:
        A `RobustnessResult`: value (= upper_bound), lower_bound, upper_bound,
        converged, the decomposition (coefficients, states), dual_witness, rho, n, p,
        iterations, seconds, history, pricing_seconds and solver_seconds.

    Raises:
        ValueError: bad input (see `density_matrix`), tol outside (0, 1), a time limit
            that is not positive, batch, pool or threads below 1.
        TypeError: a pricing that is not callable.
        ImportError: without SciPy or highspy (`pip install ".[extent]"` in a source checkout).
        KeyboardInterrupt: on Ctrl-C (from the search, or after the linear program
            under way).

    Example:
        >>> t = corvex.t_state()
        >>> rho = 0.9 * np.outer(t, t.conj()) + 0.1 * np.eye(2) / 2  # depolarised
        >>> round(robustness_of_magic(rho, 1, 2).value, 6)
        1.272792
    """
    start = time.monotonic()
    rho, n, p = operator_and_shape(rho, n, p)
    target_matrix = density_matrix(rho, n, p)
    check_run_options(tol, time_limit, batch=batch, pool=pool, threads=threads)
    if pricing is not None and not callable(pricing):
        raise TypeError(f"pricing must be callable or None, not {type(pricing).__name__}.")
    sparse_module()
    solver_module()
    search = _Search(pricing, threads, passed_progress(progress))

    coordinates = _WeylCoordinates(n, p)
    basis = _ProductBasis(n, p)
    target = coordinates.of_matrix(target_matrix)
    batch = batch or max(16, coordinates.size)
    solver_tol = SolverTolerance(tol, _FINEST_SOLVER_TOLERANCE)
    level = price_level(tol)
    program = RestrictedProgram(target, solver_tol.value)
    columns = _ProgramColumns(coordinates, program, basis.states)

    def factor_decomposition(factor: Matrix, k: int, p: int) -> tuple[NDArray[np.float64], States]:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", UnconvergedWarning)  # a start only: any decomposition serves
            result = robustness_of_magic(factor, k, p, tol=tol, time_limit=time_limit, batch=batch,
                                         threads=threads, verbose=False, pricing=pricing)
        return result.coefficients, result.states

    columns.add_new(first_columns(target_matrix, n, p, pool or 2 * batch, search.first, factor_decomposition))
    # W = identity gives R >= tr(rho) = 1; the basis expansion of rho a first decomposition.
    witness = np.eye(len(target_matrix), dtype=np.complex128)
    best_y = np.zeros(coordinates.size)
    best_y[0] = 1.0  # the coordinates of the identity: its Re c(0) part
    best_decomposition = (basis.expand(target_matrix), basis.states)
    run = ColumnGeneration(tol, time_limit, start, verbose, callback, lower=1.0,
                           upper=float(np.abs(best_decomposition[0]).sum()),
                           pricing=_pricing_name(pricing))

    for time_left in run.iterations():
        try:
            with run.solving():
                program.set_tolerance(solver_tol.value)
                x, y = program.solve(time_left)
        except TimeoutError:
            break
        states = columns.states
        repair = basis.expand(target_matrix - _projector_sum(x, states))
        bound = float(np.abs(x).sum() + np.abs(repair).sum())
        if bound < run.upper:
            merged = x.copy()
            merged[:len(repair)] += repair
            run.upper, best_decomposition = bound, (merged, states)

        # Smoothed pricing: the program's duals are degenerate and jump between
        # vertices, so the search prices first a point between them and the best
        # witness so far (scaled to be feasible). A state violated there is violated
        # by y too (|tr(W sigma)| is convex in W); when none is, the point is itself a
        # better witness, and y is priced directly.
        found = np.zeros((0, len(target_matrix)), dtype=np.complex128)
        for point in ((_SMOOTHING * best_y + (1 - _SMOOTHING) * y), y):
            operator = coordinates.operator(point)
            largest, _, found = search(operator.reshape(-1), n, p, batch, level)
            if largest > 0 and float(point @ target) / largest > run.lower:
                run.lower, witness, best_y = float(point @ target) / largest, operator / largest, point / largest
            if len(found) or run.closed():
                break
        columns.retire(y)
        added = columns.add_new(found)
        if run.upper - run.lower <= _SETTLE_GAP * run.upper:
            program.settle()
        if not added and not run.closed() and not solver_tol.refine():
            run.stalled()
            break
        run.record(RobustnessStep(run.iteration, run.lower, run.upper, len(x), added, run.seconds()))

    coefficients, rows = best_decomposition
    kept = coefficients != 0
    coefficients, rows = coefficients[kept], rows[kept]
    upper = float(np.abs(coefficients).sum())
    run.upper = upper
    run.warn_if_open("robustness_of_magic", "R")
    return RobustnessResult(value=upper, lower_bound=run.lower, upper_bound=upper, converged=run.closed(),
                            coefficients=coefficients, states=rows, dual_witness=witness, rho=target_matrix, n=n, p=p,
                            iterations=run.iteration, seconds=run.seconds(), history=tuple(run.history),
                            pricing_seconds=search.seconds, solver_seconds=run.solver_seconds)


class _Search:
    """The exhaustive search that prices the columns (`pricing`, or the module's on
    `threads` workers with `progress`), with the time spent in it."""

    def __init__(self, pricing: Pricing | None, threads: int | None,
                 progress: Callable[[float, float | None], object] | None) -> None:
        self.pricing = pricing
        self.threads = threads or 0
        self.progress = progress
        self.seconds = 0.0

    def first(self, operator: Matrix, n: int, p: int, count: int,
              min_value: float) -> tuple[float, NDArray[np.float64], States]:
        """A search of the first columns: without the progress report, as before."""
        if self.pricing is not None:
            return self.pricing(operator, n, p, count, min_value)
        return corvex_core.largest_stabilizer_expectations(operator, n, p, count, min_value, threads=self.threads)

    def __call__(self, operator: Matrix, n: int, p: int, count: int,
                 min_value: float) -> tuple[float, NDArray[np.float64], States]:
        began = time.monotonic()
        try:
            if self.pricing is not None:
                return self.pricing(operator, n, p, count, min_value)
            return corvex_core.largest_stabilizer_expectations(operator, n, p, count, min_value,
                                                               progress=self.progress, threads=self.threads)
        finally:
            self.seconds += time.monotonic() - began


class _ProgramColumns:
    """The stabilizer states of the linear program, each entered once (a column
    pool), with the Weyl coordinates of their projectors, kept in step with the
    program's columns: the product basis first (never dropped), then the others."""

    def __init__(self, coordinates: _WeylCoordinates, program: RestrictedProgram, basis: States) -> None:
        self._coordinates_of = coordinates
        self._program = program
        self.pool = _Columns(basis.shape[1], False)
        self.pool.add(basis)
        self.coordinates = coordinates.of_states(basis)
        program.add(self.coordinates, protected=True)

    @property
    def states(self) -> States:
        return self.pool.states

    def add_new(self, states: States) -> int:
        """Adds the rows of `states` not yet among the columns; returns how many."""
        added = _add_new(self.pool, states)
        if added:
            sparse = sparse_module()
            entering = self._coordinates_of.of_states(self.states[-added:])
            self._program.add(entering)
            self.coordinates = sparse.vstack([self.coordinates, entering], format="csr")
        return added

    def retire(self, y: NDArray[np.float64]) -> None:
        """Drops the columns the program retires at the dual vector y (they may enter
        again when priced)."""
        kept = self._program.retire(self.coordinates @ y)
        if not kept.all():
            self.pool.keep(kept)
            self.coordinates = self.coordinates[np.flatnonzero(kept)]
