"""The interior-point method of the extent's restricted problem, against Clarabel
solving the same second-order cone program, and the certificates it hands back."""

import numpy as np
import pytest

import corvex
from corvex.extent import extent_program, norm_sum_program
from corvex.extent.norm_sum_program import solve_norm_sum
from test_stabilizer_extent import clarabel_norm_sum


def program(rows, m, seed, kind):
    rng = np.random.default_rng(seed)
    first = rng.normal(size=(rows, m))
    second = rng.normal(size=(rows, m))
    if kind == "real columns":
        second[:, : m // 2] = 0.0  # columns of real states: the imaginary coefficient does nothing
    elif kind == "repeated columns":
        first[:, m // 2:], second[:, m // 2:] = first[:, : m - m // 2], second[:, : m - m // 2]
    rhs = rng.normal(size=rows)
    return first, second, rhs / np.linalg.norm(rhs)


@pytest.mark.parametrize("rows, m, kind", [
    (4, 4, "general"), (8, 30, "general"), (32, 200, "general"), (16, 80, "real columns"),
    (16, 80, "repeated columns"), (1, 3, "general"),
])
def test_value_and_certificates_match_clarabel(rows, m, kind):
    first, second, rhs = program(rows, m, rows * m, kind)
    solution = solve_norm_sum(first, second, rhs, 1e-10)
    assert solution is not None and solution.converged
    c = solution.coefficients
    np.testing.assert_allclose(first @ c[:, 0] + second @ c[:, 1], rhs, atol=1e-9)
    primal = np.linalg.norm(c, axis=1).sum()
    # y is dual feasible: ||B_j^T y|| <= 1 for every column, so <rhs, y> bounds the value below.
    reach = np.hypot(first.T @ solution.dual, second.T @ solution.dual)
    assert reach.max() <= 1 + 1e-8
    expected = clarabel_norm_sum(first, second, rhs)
    assert primal == pytest.approx(expected, rel=1e-8)
    assert rhs @ solution.dual == pytest.approx(expected, rel=1e-8)


def test_scaling_maps_primal_and_dual_points_to_the_same_point():
    rng = np.random.default_rng(5)
    x, z = rng.normal(size=(20, 3)), rng.normal(size=(20, 3))
    x[:, 0] = np.linalg.norm(x[:, 1:], axis=1) + rng.uniform(0.01, 2, 20)
    z[:, 0] = np.linalg.norm(z[:, 1:], axis=1) + rng.uniform(0.01, 2, 20)
    scaling, lam = norm_sum_program._nesterov_todd(x, z)
    np.testing.assert_allclose(np.einsum("ijk,ik->ij", np.linalg.inv(scaling), x), lam, rtol=1e-10, atol=1e-12)
    np.testing.assert_allclose(np.einsum("ijk,ik->ij", scaling, z), lam, rtol=1e-10, atol=1e-12)
    np.testing.assert_allclose(scaling, np.transpose(scaling, (0, 2, 1)))


def test_columns_that_do_not_span_the_rows_are_left_to_the_caller():
    first, second, rhs = program(6, 2, 1, "general")  # 4 unknowns for 6 rows
    assert solve_norm_sum(first, second, rhs, 1e-10) is None


def test_time_limit_returns_the_point_reached():
    first, second, rhs = program(32, 200, 3, "general")
    solution = solve_norm_sum(first, second, rhs, 1e-10, time_left=0.0)
    assert solution is not None and not solution.converged and solution.iterations == 0
    np.testing.assert_allclose(first @ solution.coefficients[:, 0] + second @ solution.coefficients[:, 1], rhs,
                               atol=1e-9)


def test_the_extent_falls_back_to_clarabel_when_the_method_cannot_run(monkeypatch):
    target = corvex.haar_random_state(3, 2, seed=4)
    expected = corvex.stabilizer_extent(target, 3, 2)
    monkeypatch.setattr(extent_program, "solve_norm_sum", lambda *arguments: None)
    fallen_back = corvex.stabilizer_extent(target, 3, 2)
    assert fallen_back.converged
    assert fallen_back.value == pytest.approx(expected.value, rel=1e-8)
