from fractions import Fraction

import numpy as np
import pytest

import corvex_core


def random_complex(rng, *shape):
    return rng.normal(size=shape) + 1j * rng.normal(size=shape)


def columns(matrix):
    return [matrix[:, j].copy() for j in range(matrix.shape[1])]


@pytest.mark.parametrize("rows, k", [(729, 2), (729, 8), (1024, 32), (40, 39), (3, 7), (1, 4)])
def test_agrees_with_numpy_lstsq(rows, k):
    rng = np.random.default_rng(rows * 100 + k)
    a = random_complex(rng, rows, k)
    b = random_complex(rng, rows)
    success, coefficients, residual = corvex_core.least_squares_solve(b, columns(a))
    expected, *_ = np.linalg.lstsq(a, b, rcond=None)
    expected_residual = np.linalg.norm(b - a @ expected)
    np.testing.assert_allclose(coefficients, expected, rtol=1e-10, atol=1e-12 * np.linalg.norm(expected))
    assert residual == pytest.approx(expected_residual, rel=1e-10, abs=1e-12 * np.linalg.norm(b))
    assert success == (residual <= 1e-5 * np.linalg.norm(b) + 1e-8)


def test_target_in_span_succeeds_with_default_tolerances():
    rng = np.random.default_rng(5)
    a = random_complex(rng, 81, 6)
    expected = random_complex(rng, 6)
    success, coefficients, residual = corvex_core.least_squares_solve(a @ expected, columns(a))
    assert success
    np.testing.assert_allclose(coefficients, expected, rtol=1e-10)
    assert residual < 1e-10


def test_square_system_has_zero_residual_with_zero_tolerances():
    rng = np.random.default_rng(6)
    a = random_complex(rng, 9, 9)
    b = random_complex(rng, 9)
    success, coefficients, residual = corvex_core.least_squares_solve(b, columns(a), rtol=0.0, atol=0.0)
    assert success and residual == 0.0
    np.testing.assert_allclose(a @ coefficients, b, atol=1e-12)


@pytest.mark.parametrize(
    "target, atol, success",
    [([3.0, 4.0j], 5.5, True), ([3.0, 4.0j], 5.0, False), ([0.0, 0.0], 0.0, False)],
)
def test_empty_basis_returns_target_norm(target, atol, success):
    result = corvex_core.least_squares_solve(np.array(target, dtype=complex), [], rtol=10.0, atol=atol)
    assert result[0] is success
    assert result[1].dtype == np.complex128 and result[1].shape == (0,)
    assert result[2] == np.linalg.norm(target)


@pytest.mark.parametrize(
    "basis",
    [[[1.0, 2.0, 0.0], [1.0, 2.0, 0.0]], [[1.0, 2.0, 0.0], [0.0, 0.0, 0.0]], [[0.0, 0.0, 0.0]]],
    ids=["duplicate", "zero-beside-non-zero", "all-zero"],
)
def test_degenerate_columns_fail_even_with_loose_tolerances(basis):
    target = np.array([1.0, 2.0, 0.0], dtype=complex)
    success, coefficients, _ = corvex_core.least_squares_solve(target, [np.array(v) for v in basis], 1e10, 1e10)
    assert success is False
    assert coefficients.shape == (len(basis),)


# Dependent columns: the minimum-norm least-squares coefficients and their true
# residual, as numpy.linalg.lstsq gives them with the solver's rank rule (singular
# values below 1e-10 of the largest count as zero); never success.
DEPENDENT = {
    "multiple": ([1, 2], [[1, 1], [2, 2]]),
    "duplicate-target-outside": ([1, 2, 3j], [[1, 1, 0], [1, 1, 0]]),
    "equal-up-to-a-phase": ([1, 2, 3j], [[1, 1j, 0], [1j, -1, 0]]),
    "zero-column": ([1, 2], [[1, 1], [0, 0]]),
    "zero-first": ([1, 2, 3], [[0, 0, 0], [1, 0, 1], [0, 1, 0]]),
    "all-zero": ([1, 2], [[0, 0], [0, 0]]),
    "nearly-dependent": ([1, 2, 3], [[1, 0, 0], [1, 1e-13, 0], [0, 0, 1]]),
    "sum-of-two-others": ([1, -1, 2, 0.5], [[1, 0, 1, 0], [0, 1, 0, 1], [1, 1, 1, 1]]),
    "wide-parallel": ([1, 0], [[1, 1], [2, 2], [-1, -1 - 1e-14]]),
}


@pytest.mark.parametrize("target, basis", DEPENDENT.values(), ids=DEPENDENT.keys())
def test_dependent_columns_agree_with_numpy_lstsq(target, basis):
    target = np.array(target, dtype=complex)
    basis = [np.array(column, dtype=complex) for column in basis]
    matrix = np.column_stack(basis)
    success, coefficients, residual = corvex_core.least_squares_solve(target, basis, rtol=1e10, atol=1e10)
    expected, *_ = np.linalg.lstsq(matrix, target, rcond=1e-10)
    np.testing.assert_allclose(coefficients, expected, rtol=1e-9, atol=1e-12)
    assert residual == pytest.approx(np.linalg.norm(target - matrix @ expected), rel=1e-9, abs=1e-14)
    assert residual == pytest.approx(np.linalg.norm(target - matrix @ coefficients), rel=1e-12, abs=1e-14)
    assert success is (len(basis) > len(target))  # wide systems meet the loose tolerance


def test_issue_example_of_dependent_columns():
    success, coefficients, residual = corvex_core.least_squares_solve(
        np.array([1, 2], complex), [np.array([1, 1], complex), np.array([2, 2], complex)])
    assert success is False
    assert residual == pytest.approx(np.sqrt(0.5), rel=1e-12)
    np.testing.assert_allclose(coefficients, [0.3, 0.6], rtol=1e-12)


@pytest.mark.parametrize("large", [1e20, 1e200, 1e300])
def test_columns_of_very_different_scales_report_their_true_residual(large):
    basis = [np.array([1, 0], complex), np.array([large, 1], complex)]
    success, coefficients, residual = corvex_core.least_squares_solve(np.ones(2, complex), basis)
    assert success is False
    # Exact residual of the returned coefficients, in fractions.
    rows = [sum(Fraction(float(b[i].real)) * Fraction(float(c.real)) for b, c in zip(basis, coefficients))
            for i in range(2)]
    assert all(c.imag == 0 for c in coefficients)
    exact = float(sum((1 - r) ** 2 for r in rows)) ** 0.5
    assert residual == pytest.approx(exact, rel=1e-9)
    assert residual > 0.5


def test_coefficients_beyond_the_range_of_a_double_are_refused():
    with pytest.raises(ValueError, match="exceed the range of a double"):
        corvex_core.least_squares_solve(np.array([1e300]), [np.array([1e-300]), np.array([1e-300])])


def test_keywords_defaults_and_converted_inputs_match_positional_call():
    rng = np.random.default_rng(7)
    a = random_complex(rng, 16, 3)
    b = random_complex(rng, 16)
    reference = corvex_core.least_squares_solve(b, columns(a), 1e-5, 1e-8)
    strided_target = np.empty(32, dtype=complex)
    strided_target[::2] = b
    calls = [
        corvex_core.least_squares_solve(b, columns(a)),
        corvex_core.least_squares_solve(atol=1e-8, rtol=1e-5, basis_funcs=columns(a), target=b),
        corvex_core.least_squares_solve(strided_target[::2], [a[:, j] for j in range(3)]),
    ]
    for result in calls:
        assert result[0] == reference[0] and result[2] == reference[2]
        np.testing.assert_array_equal(result[1], reference[1])
    real = corvex_core.least_squares_solve(b.real, [a[:, 0].real, a[:, 1].real])
    expected, *_ = np.linalg.lstsq(a[:, :2].real, b.real, rcond=None)
    np.testing.assert_allclose(real[1], expected, rtol=1e-10)


def test_longer_basis_vectors_use_their_leading_entries():
    result = corvex_core.least_squares_solve(np.array([1.0, 2.0]), [np.array([1.0, 0.0, 99.0])], 0.0, 0.0)
    np.testing.assert_allclose(result[1], [1.0])
    assert result[2] == pytest.approx(2.0)


def test_result_array_is_new_and_independent():
    b = np.array([1.0, 2.0, 3.0], dtype=complex)
    basis = [np.array([1.0, 0.0, 0.0], dtype=complex)]
    _, coefficients, _ = corvex_core.least_squares_solve(b, basis)
    assert coefficients.flags.writeable and coefficients.flags.c_contiguous
    coefficients[0] = 100.0
    np.testing.assert_array_equal(b, [1.0, 2.0, 3.0])
    np.testing.assert_array_equal(basis[0], [1.0, 0.0, 0.0])
    assert corvex_core.least_squares_solve(b, basis)[1][0] == 1.0


def test_docstring():
    assert "Solve least-squares for target = sum(c_i * basis_i)." in corvex_core.least_squares_solve.__doc__


@pytest.mark.parametrize(
    "target, basis, message",
    [
        (np.ones(4), [np.ones(4), np.ones(3)], r"basis_funcs\[1\] has 3 entries, fewer than the target's 4"),
        (np.ones(0), [np.ones(2)], "target is empty"),
    ],
)
def test_unfittable_inputs_raise_value_error(target, basis, message):
    with pytest.raises(ValueError, match=message):
        corvex_core.least_squares_solve(target, basis)


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: corvex_core.least_squares_solve(np.ones(2), (np.ones(2),)), TypeError),
        (lambda: corvex_core.least_squares_solve(np.ones((2, 2)), [np.ones(2)]), TypeError),
        (lambda: corvex_core.least_squares_solve(None, [np.ones(2)]), TypeError),
        (lambda: corvex_core.least_squares_solve(np.ones(2), [np.ones(2)], None), TypeError),
        (lambda: corvex_core.least_squares_solve(np.ones(2), [np.ones((2, 2))]), TypeError),
        (lambda: corvex_core.least_squares_solve(np.ones(2), ["abc"]), TypeError),
        (lambda: corvex_core.least_squares_solve(np.ones(2), [np.ones(2), [1.0, 2.0]]), TypeError),
    ],
    ids=["tuple-basis", "2d-target", "none-target", "none-rtol", "2d-basis-element", "string-basis-element",
         "list-basis-element"],
)
def test_unconvertible_arguments_raise(call, error):
    with pytest.raises(error):
        call()
