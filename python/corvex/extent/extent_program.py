"""The restricted problem of the stabilizer extent over a set of columns (stabilizer
states): the cone program min sum_j |c_j| subject to sum_j c_j s_j = psi (only its
real part for a real target), solved by the interior-point method on dense normal
equations or by Clarabel, and the exact decomposition its coefficients give."""

from __future__ import annotations

import time
from typing import Any

import numpy as np
from numpy.typing import NDArray

from .column_pool import _state_keys
from .norm_sum_program import solve_norm_sum

State = NDArray[np.complex128]

# An interior-point run that stopped with a larger relative gap is solved again with
# Clarabel.
_FALLBACK_GAP = 1e-6


def solver_modules() -> tuple[Any, Any]:
    """Clarabel and scipy.sparse, from the optional group `extent`."""
    try:
        import clarabel  # type: ignore[import-untyped, unused-ignore]
        import scipy.sparse as sparse  # type: ignore[import-untyped, unused-ignore]
    except ImportError as error:
        raise ImportError('stabilizer_extent needs Clarabel and SciPy: pip install ".[extent]" in a source checkout') from error
    return clarabel, sparse


def restricted_problem(columns: NDArray[np.complex128], psi: State, real: bool, solver_tol: float,
                        time_left: float | None) -> tuple[NDArray[np.complex128], State]:
    """Solves the cone program over `columns` (rows). Returns the coefficients c and
    the dual vector y of the equality constraints (with Re <y|psi> the program's
    value). For a real target only the real part of sum_j c_j s_j is constrained (see
    `stabilizer_extent`). The interior-point method on dense normal equations
    (norm_sum_program) solves it; Clarabel when that one cannot (columns that do not
    span the rows) or stops far from the optimum."""
    # Each column s_j = u + i v with c_j = a_j + i b_j adds a_j (u; v) + b_j (-v; u)
    # to the stacked (real; imaginary) rows.
    states = columns.T
    if real:
        first, second, rhs = states.real, -states.imag, psi.real
    else:
        first = np.vstack([states.real, states.imag])
        second = np.vstack([-states.imag, states.real])
        rhs = np.concatenate([psi.real, psi.imag])
    began = time.monotonic()
    solution = solve_norm_sum(first, second, np.ascontiguousarray(rhs), solver_tol, time_left)
    if time_left is not None:
        time_left -= time.monotonic() - began
    if solution is None or (solution.relative_gap > _FALLBACK_GAP and (time_left is None or time_left > 0)):
        return clarabel_problem(columns, psi, real, solver_tol, time_left)
    length = len(psi)
    coefficients = solution.coefficients[:, 0] + 1j * solution.coefficients[:, 1]
    dual = solution.dual[:length] + (0j if real else 1j * solution.dual[length:])
    return coefficients.astype(np.complex128), dual.astype(np.complex128)


def clarabel_problem(columns: NDArray[np.complex128], psi: State, real: bool, solver_tol: float,
                      time_left: float | None) -> tuple[NDArray[np.complex128], State]:
    """The cone program of `restricted_problem`, solved with Clarabel."""
    clarabel, sparse = solver_modules()
    m, length = columns.shape
    # Variables (t_j, a_j, b_j) per column; equality rows Re(sum c_j s_j) = Re psi,
    # then (complex targets) Im(sum c_j s_j) = Im psi.
    real_rows = [columns.real.T, -columns.imag.T]
    blocks = [real_rows] if real else [real_rows, [columns.imag.T, columns.real.T]]
    equality = np.zeros((len(blocks) * length, m, 3))
    for r, (a_part, b_part) in enumerate(blocks):
        equality[r * length:(r + 1) * length, :, 1] = a_part
        equality[r * length:(r + 1) * length, :, 2] = b_part
    constraints = sparse.vstack([sparse.csc_matrix(equality.reshape(len(equality), 3 * m)),
                                 -sparse.identity(3 * m, format="csc")]).tocsc()
    rhs = np.concatenate([psi.real] + ([] if real else [psi.imag]) + [np.zeros(3 * m)])
    cost = np.tile([1.0, 0.0, 0.0], m)
    cones = [clarabel.ZeroConeT(len(equality))] + [clarabel.SecondOrderConeT(3)] * m
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    settings.tol_gap_abs = settings.tol_gap_rel = settings.tol_feas = solver_tol
    # faer: the supernodal factorisation, 3 to 4 times faster than qdldl on these
    # programs (dense equality rows over a few hundred columns).
    settings.direct_solve_method = "faer"
    if time_left is not None:
        settings.time_limit = max(time_left, 0.01)
    solver = clarabel.DefaultSolver(sparse.csc_matrix((3 * m, 3 * m)), cost, constraints, rhs, cones, settings)
    solution = solver.solve()
    x = np.nan_to_num(np.array(solution.x))
    z = np.nan_to_num(np.array(solution.z))[:len(equality)]
    coefficients = (x[1::3] + 1j * x[2::3]).astype(np.complex128)
    # Clarabel's dual objective is -b.z: y = -(z_re + i z_im) gives Re <y|psi>.
    dual = -(z[:length] + (0j if real else 1j * z[length:]))
    return coefficients, dual.astype(np.complex128)


def constraint_residual(coefficients: NDArray[np.complex128], columns: NDArray[np.complex128], psi: State,
              real: bool) -> State:
    rebuilt = coefficients @ columns
    return psi - (rebuilt.real if real else rebuilt)


def aligned(y: State, psi: State) -> State:
    """y times the phase that makes <y|psi> real and nonnegative (real y stays real)."""
    overlap = np.vdot(y, psi)
    return y if overlap == 0 else y * (overlap / abs(overlap))


def certified_decomposition(coefficients: NDArray[np.complex128], columns: NDArray[np.complex128], psi: State,
                             real: bool) -> tuple[NDArray[np.complex128], NDArray[np.complex128]]:
    """An exact decomposition of psi from restricted coefficients: for a real target
    each column s counts as (s + conj s)/2, and the residual goes onto the
    computational basis states."""
    if real:
        coefficients = np.asarray(np.concatenate([coefficients, np.conj(coefficients)]) / 2, dtype=np.complex128)
        columns = np.vstack([columns, np.conj(columns)])
    residual = psi - coefficients @ columns
    basis = np.flatnonzero(residual)
    coefficients = np.concatenate([coefficients, residual[basis]])
    columns = np.vstack([columns, np.eye(len(psi), dtype=np.complex128)[basis]])
    # A state that appears more than once (the basis, a real column and its
    # conjugate) becomes one row: rows with equal keys differ by a phase.
    keys = _state_keys(columns, False)
    first: dict[bytes, int] = {}
    merged: list[complex] = []
    rows: list[int] = []
    for j, key in enumerate(keys):
        if key in first:
            i = first[key]
            k = rows[i]
            merged[i] += coefficients[j] * np.vdot(columns[k], columns[j])
        else:
            first[key] = len(rows)
            rows.append(j)
            merged.append(complex(coefficients[j]))
    kept = np.array(merged, dtype=np.complex128)
    nonzero = kept != 0
    return kept[nonzero], columns[rows][nonzero]
