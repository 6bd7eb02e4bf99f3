"""The restricted problem of the stabilizer extent, min sum_j ||c_j|| subject to
sum_j B_j c_j = b with c_j in R^2, by a primal-dual interior-point method on dense
normal equations.

As a second-order cone program in standard form, each column j is a cone
x_j = (t_j, c_j) with ||c_j|| <= t_j, the cost is sum_j t_j and the constraints
A x = b with A_j = [0 | B_j]. Its dual is max <b, y> subject to
z_j = (1, -B_j^T y) in the cone, that is ||B_j^T y|| <= 1.

A general sparse cone solver factorises the whole system of these programs, whose
equality rows are dense (every stabilizer state column meets every row); here the
Newton steps reduce to the normal equations M dy = r with M = sum_j B_j D_j B_j^T
(D_j the 2 x 2 block of the Nesterov-Todd scaling), one symmetric rank-k product
and a Cholesky factorisation of a rows x rows matrix per step, both in BLAS. The
method is Mehrotra's predictor-corrector (Vandenberghe, "The CVXOPT linear and
quadratic cone program solvers", 2010, gives the scaling), started from a feasible
pair, the least-norm coefficients and y = 0, so that the linear residuals stay at
rounding level.

Nothing it returns is taken on trust by the extent: the caller certifies both
bounds itself.
"""

from __future__ import annotations

import time
from dataclasses import dataclass

import numpy as np
from numpy.typing import NDArray

Matrix = NDArray[np.float64]

# The fraction of the largest step to the cone's boundary that a step takes.
_STEP = 0.99
_MAX_ITERATIONS = 80


@dataclass(frozen=True)
class NormSumSolution:
    """A solution of min sum_j ||c_j|| subject to sum_j B_j c_j = b.

    Attributes:
        coefficients: c, one row (c_j0, c_j1) per column j.
        dual: y, with <b, y> the dual value.
        converged: the relative gap and residuals reached the tolerance.
        relative_gap: sum_j <x_j, z_j> / (1 + sum_j t_j) at the returned point.
        iterations: the interior-point steps taken.
    """

    coefficients: Matrix
    dual: Matrix
    converged: bool
    relative_gap: float
    iterations: int


def _jordan(u: Matrix, v: Matrix) -> Matrix:
    """The Jordan product of the cones' rows: (u . v, u0 v1 + v0 u1)."""
    return np.concatenate([np.einsum("ij,ij->i", u, v)[:, None],
                           u[:, :1] * v[:, 1:] + v[:, :1] * u[:, 1:]], axis=1)


def _jordan_divide(lam: Matrix, r: Matrix) -> Matrix:
    """The u with lam o u = r, cone by cone (lam in the interior)."""
    det = lam[:, 0] ** 2 - np.einsum("ij,ij->i", lam[:, 1:], lam[:, 1:])
    u0 = (lam[:, 0] * r[:, 0] - np.einsum("ij,ij->i", lam[:, 1:], r[:, 1:])) / det
    u1 = (r[:, 1:] - u0[:, None] * lam[:, 1:]) / lam[:, :1]
    return np.concatenate([u0[:, None], u1], axis=1)


def _determinant(x: Matrix) -> NDArray[np.float64]:
    """x0^2 - ||x1||^2 of each cone's row, factored to lose less to cancellation."""
    norm = np.linalg.norm(x[:, 1:], axis=1)
    determinant: NDArray[np.float64] = (x[:, 0] - norm) * (x[:, 0] + norm)
    return determinant


def _largest_step(x: Matrix, dx: Matrix) -> float:
    """The largest a with x + a dx in every cone (x in their interior; inf if none
    stops it): the least positive root of det(x + a dx) = 0, in the form that does
    not cancel."""
    a = _determinant(dx)
    b = x[:, 0] * dx[:, 0] - np.einsum("ij,ij->i", x[:, 1:], dx[:, 1:])
    c = _determinant(x)
    discriminant = np.maximum(b * b - a * c, 0.0)
    stops = (a < 0) | ((b < 0) & (b * b - a * c >= 0))
    if not stops.any():
        return np.inf
    return float(np.min(c[stops] / (np.sqrt(discriminant[stops]) - b[stops])))


def _nesterov_todd(x: Matrix, z: Matrix) -> tuple[NDArray[np.float64], Matrix]:
    """The scaling W of each cone (symmetric 3 x 3, W z = W^-1 x), as (W, lambda)."""
    xbar = x / np.sqrt(_determinant(x))[:, None]
    zbar = z / np.sqrt(_determinant(z))[:, None]
    gamma = np.sqrt((1 + np.einsum("ij,ij->i", xbar, zbar)) / 2)
    jz = zbar * np.array([1.0, -1.0, -1.0])
    wbar = (xbar + jz) / (2 * gamma)[:, None]
    v = (wbar + np.array([1.0, 0.0, 0.0])) / np.sqrt(2 * (wbar[:, 0] + 1))[:, None]
    beta = (_determinant(x) / _determinant(z)) ** 0.25
    scaling = 2 * v[:, :, None] * v[:, None, :] - np.diag([1.0, -1.0, -1.0])
    scaling *= beta[:, None, None]
    return scaling, np.einsum("ijk,ik->ij", scaling, z)


class _Program:
    """The data of one program and its linear maps."""

    def __init__(self, first: Matrix, second: Matrix, rhs: Matrix) -> None:
        self.first, self.second, self.rhs = first, second, rhs

    def apply(self, u: Matrix) -> Matrix:
        """A u for cone rows u = (t, c0, c1)."""
        return self.first @ u[:, 1] + self.second @ u[:, 2]

    def adjoint(self, y: Matrix) -> Matrix:
        """A^T y as cone rows (0, B0^T y, B1^T y)."""
        return np.stack([np.zeros(self.first.shape[1]), self.first.T @ y, self.second.T @ y], axis=1)

    def factor(self, blocks: NDArray[np.float64]) -> tuple[Matrix, bool]:
        """The Cholesky factor of sum_j B_j D_j B_j^T for the 2 x 2 blocks D_j
        (D00, D01, D11 per row), through each block's own Cholesky factor."""
        from scipy.linalg import blas, cho_factor  # type: ignore[import-untyped, unused-ignore]

        l00 = np.sqrt(blocks[:, 0])
        l10 = blocks[:, 1] / l00
        l11 = np.sqrt(np.maximum(blocks[:, 2] - l10 * l10, 0.0))
        scaled = np.hstack([self.first * l00 + self.second * l10, self.second * l11])
        normal = blas.dsyrk(1.0, scaled, lower=True)
        # Near the optimum the scaling spreads over many orders of magnitude and the
        # matrix may lose definiteness to rounding: a diagonal shift at the level of that
        # rounding restores it (the steps stay feasible: the residuals are recomputed).
        largest = float(np.max(np.diag(normal), initial=0.0))
        for shift in (0.0, 1e-14, 1e-11):
            try:
                shifted = normal + shift * largest * np.eye(len(normal)) if shift else normal.copy()
                return cho_factor(shifted, lower=True, overwrite_a=True, check_finite=False)[0], True
            except np.linalg.LinAlgError:
                continue
        return normal, False


def _solve(factor: Matrix, r: Matrix) -> Matrix:
    from scipy.linalg import cho_solve  # type: ignore[import-untyped, unused-ignore]

    solved: Matrix = cho_solve((factor, True), r, check_finite=False)
    return solved


def solve_norm_sum(first: Matrix, second: Matrix, rhs: Matrix, tol: float,
                   time_left: float | None = None) -> NormSumSolution | None:
    """Solves min sum_j ||(c_j0, c_j1)|| subject to first @ c[:, 0] + second @ c[:, 1]
    = rhs.

    Arguments:
        first, second: the rows x m matrices whose columns j are B_j's two columns.
        rhs: b, of `rows` entries.
        tol: the relative gap and residuals to reach.
        time_left: seconds, or None; the best point so far is returned at the limit.

    Returns:
        A NormSumSolution, or None when the columns do not hold rhs (their span, to
        the precision of the normal equations); a solution with converged False when
        the steps stalled, the iterations or the time ran out.
    """
    began = time.monotonic()
    program = _Program(np.ascontiguousarray(first), np.ascontiguousarray(second), rhs)
    m = first.shape[1]
    identity = np.tile([1.0, 0.0, 1.0], (m, 1))
    factor, ok = program.factor(identity)
    if not ok:
        return None
    # The least-norm coefficients, with t_j = 1 + ||c_j||: a primal point inside the
    # cones that meets the constraints; y = 0 and z_j = (1, 0, 0) a dual one.
    least = program.adjoint(_solve(factor, rhs))
    bnorm = max(1.0, float(np.linalg.norm(rhs)))
    # A factor of a singular matrix may survive rounding: the start must meet the
    # constraints, or the columns do not hold rhs.
    if not np.linalg.norm(rhs - program.apply(least)) <= 1e-8 * bnorm:
        return None
    x = least + np.stack([1 + np.linalg.norm(least[:, 1:], axis=1), np.zeros(m), np.zeros(m)], axis=1)
    y = np.zeros(len(rhs))
    cost = np.tile([1.0, 0.0, 0.0], (m, 1))
    z = cost.copy()
    iteration = 0
    converged = False
    while iteration < _MAX_ITERATIONS:
        primal_residual = rhs - program.apply(x)
        dual_residual = cost - program.adjoint(y) - z
        gap = float(np.einsum("ij,ij->", x, z))
        primal_value = float(x[:, 0].sum())
        if (gap <= tol * (1.0 + abs(primal_value)) and np.linalg.norm(primal_residual) <= tol * bnorm
                and np.linalg.norm(dual_residual) <= tol * np.sqrt(m)):
            converged = True
            break
        if time_left is not None and time.monotonic() - began >= time_left:
            break
        iteration += 1
        scaling, lam = _nesterov_todd(x, z)
        squared = np.einsum("ijk,ikl->ijl", scaling, scaling)
        factor, ok = program.factor(np.stack([squared[:, 1, 1], squared[:, 1, 2], squared[:, 2, 2]], axis=1))
        if not ok:
            break

        def direction(q: Matrix) -> tuple[Matrix, Matrix, Matrix]:
            # W dz + W^-1 dx = q, A dx = primal_residual, A^T dy + dz = dual_residual.
            wq = np.einsum("ijk,ik->ij", scaling, q)
            dy = _solve(factor, primal_residual - program.apply(wq - np.einsum("ijk,ik->ij", squared, dual_residual)))
            dz = dual_residual - program.adjoint(dy)
            return wq - np.einsum("ijk,ik->ij", squared, dz), dy, dz

        dx, dy, dz = direction(-lam)
        step = min(1.0, _largest_step(x, dx), _largest_step(z, dz))
        mu = gap / m
        sigma = (float(np.einsum("ij,ij->", x + step * dx, z + step * dz)) / gap) ** 3
        inverse = np.linalg.inv(scaling)
        correction = _jordan(np.einsum("ijk,ik->ij", inverse, dx), np.einsum("ijk,ik->ij", scaling, dz))
        target = sigma * mu * np.array([1.0, 0.0, 0.0]) - _jordan(lam, lam) - correction
        dx, dy, dz = direction(_jordan_divide(lam, target))
        step = min(1.0, _STEP * min(_largest_step(x, dx), _largest_step(z, dz)))
        moved = x + step * dx, y + step * dy, z + step * dz
        # Near the optimum the active cones' determinants fall below the rounding of
        # their entries: a step that leaves a cone in rounding ends the run.
        if step < 1e-10 or not (np.all(_determinant(moved[0]) > 0) and np.all(_determinant(moved[2]) > 0)):
            break
        x, y, z = moved
    relative_gap = float(np.einsum("ij,ij->", x, z)) / (1.0 + abs(float(x[:, 0].sum())))
    return NormSumSolution(coefficients=x[:, 1:], dual=y, converged=converged, relative_gap=relative_gap,
                           iterations=iteration)
