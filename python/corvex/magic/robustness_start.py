"""The first columns of the robustness of magic's column generation, from the
structure of rho: the stabilizer states of largest and of smallest tr(rho sigma)
(an optimal decomposition puts its positive weights on the first and its negative
ones on the second), and, when rho is a tensor product of two blocks of qudits,
the products of the states of the blocks' own optimal decompositions (whose
product already rebuilds rho at cost R(A) R(B))."""

from __future__ import annotations

from typing import Any, Callable

import numpy as np
from numpy.typing import NDArray

Matrix = NDArray[np.complex128]
States = NDArray[np.complex128]
# pricing(operator, n, p, count, min_value) -> (largest, values, states), as
# corvex_core.largest_stabilizer_expectations.
Pricing = Callable[[NDArray[np.complex128], int, int, int, float], tuple[float, NDArray[np.float64], States]]
# solve(rho, n, p) -> the coefficients and states of an optimal decomposition of rho.
Solve = Callable[[Matrix, int, int], tuple[NDArray[np.float64], States]]

# How far (largest entry) rho may be from the product of its two marginals to count
# as one: rounding only, so that the products rebuild rho as the program needs.
_PRODUCT_TOLERANCE = 1e-12


def extreme_overlap_states(rho: Matrix, n: int, p: int, count: int, pricing: Pricing) -> States:
    """The `count` stabilizer states of largest tr(rho sigma), then the `count` of
    smallest (largest tr((I - rho) sigma))."""
    _, _, largest = pricing(rho.reshape(-1), n, p, count, 0.0)
    complement = np.eye(len(rho), dtype=np.complex128) - rho
    _, _, smallest = pricing(complement.reshape(-1), n, p, count, 0.0)
    return np.asarray(np.vstack([largest, smallest]), dtype=np.complex128)


def product_split(rho: Matrix, n: int, p: int) -> tuple[int, Matrix, Matrix] | None:
    """(k, A, B) with rho = A (x) B, A the marginal of the first k qudits and B of
    the others, for the most balanced such k; None when rho is no such product."""
    for k in sorted(range(1, n), key=lambda k: (abs(2 * k - n), k)):
        tensor = rho.reshape(p**k, p ** (n - k), p**k, p ** (n - k))
        first = np.einsum("ajbj->ab", tensor)
        second = np.einsum("iaib->ab", tensor)
        if np.max(np.abs(np.kron(first, second) - rho)) <= _PRODUCT_TOLERANCE:
            return k, first, second
    return None


def product_states(rho: Matrix, n: int, p: int, most: int, solve: Solve) -> States:
    """When rho is a product of the marginals of its first k qudits and of the others,
    the tensor products of the states of their optimal decompositions (by `solve`),
    those with the largest products of the two coefficients' moduli first, at most
    `most`; else no state."""
    split = product_split(rho, n, p)
    if split is None:
        return np.zeros((0, p**n), dtype=np.complex128)
    k, first, second = split
    first_weights, first_states = solve(first, k, p)
    second_weights, second_states = solve(second, n - k, p)
    weights = np.abs(np.outer(first_weights, second_weights)).reshape(-1)
    chosen = np.argsort(-weights, kind="stable")[:most]
    rows, columns = np.divmod(chosen, len(second_states))
    products = np.einsum("ja,jb->jab", first_states[rows], second_states[columns]).reshape(len(chosen), -1)
    return np.asarray(products, dtype=np.complex128)


def first_columns(rho: Matrix, n: int, p: int, count: int, pricing: Pricing, solve: Solve | None) -> States:
    """The states that join the product basis in the first program: those of
    `extreme_overlap_states` and, given `solve`, of `product_states`."""
    found: list[Any] = [extreme_overlap_states(rho, n, p, count, pricing)]
    if solve is not None:
        found.append(product_states(rho, n, p, 2 * count, solve))
    return np.asarray(np.vstack(found), dtype=np.complex128)
