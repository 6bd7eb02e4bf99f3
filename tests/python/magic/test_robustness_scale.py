import sys

import numpy as np
import pytest
import scipy.optimize as optimize
import scipy.sparse as sparse

import corvex
import corvex_core
from conftest import random_state, stabilizer_states
from corvex import UnconvergedWarning, robustness_of_magic
from corvex.magic.robustness_program import RestrictedProgram
from corvex.magic.robustness_start import product_split
from test_robustness_of_magic import random_density_matrix, robustness_over_every_state


def projector(state):
    return np.outer(state, state.conj())


def hermitian(rng, length):
    matrix = rng.normal(size=(length, length)) + 1j * rng.normal(size=(length, length))
    return matrix + matrix.conj().T


@pytest.mark.parametrize("n, p", [(3, 2), (4, 2), (2, 3), (1, 5)])
def test_slices_of_the_pricing_search_make_up_the_whole_search(n, p, rng):
    w = hermitian(rng, p**n)
    items = corvex_core.expectation_search_items(n, p)
    cuts = sorted({0, items, *rng.integers(0, items + 1, size=4).tolist()})
    count = 10**6  # every state
    slices = [corvex_core.search_slice_expectations(w.ravel(), n, p, first, last, count)
              for first, last in zip(cuts[:-1], cuts[1:])]
    values = np.concatenate([found[1] for found in slices])
    rows = np.concatenate([found[2] for found in slices])
    states = stabilizer_states(n, p)
    expected = np.einsum("ja,ab,jb->j", states.conj(), w, states).real
    # Each stabilizer state exactly once, with its own expectation.
    assert len(values) == len(states)
    assert np.allclose(np.sort(values), np.sort(expected), atol=1e-12)
    assert np.allclose(np.einsum("ja,ab,jb->j", rows.conj(), w, rows).real, values, atol=1e-12)
    assert max(found[0] for found in slices) == pytest.approx(np.abs(expected).max(), rel=1e-12)


@pytest.mark.parametrize("first, last", [(3, 2), (0, 10**6)])
def test_a_slice_outside_the_search_is_refused(first, last):
    with pytest.raises(ValueError, match="range of the search's"):
        corvex_core.search_slice_expectations(np.eye(4).ravel(), 2, 2, first, last)


def product_cases(rng):
    return {
        "t_times_t2": (np.kron(projector(corvex.t_state()), projector(corvex.t_state(2))), 3, 2),
        "mixed_times_pure": (np.kron(random_density_matrix(rng, 4, 2), projector(random_state(rng, 2))), 3, 2),
        "pure_times_mixed": (np.kron(projector(random_state(rng, 2)), random_density_matrix(rng, 4, 3)), 3, 2),
        "qutrits": (np.kron(projector(corvex.strange_state()), random_density_matrix(rng, 3, 2)), 2, 3),
    }


@pytest.mark.parametrize("name", ["t_times_t2", "mixed_times_pure", "pure_times_mixed", "qutrits"])
def test_products_equal_the_full_program(name, rng):
    rho, n, p = product_cases(rng)[name]
    assert product_split(rho, n, p) is not None
    result = robustness_of_magic(rho, n, p, tol=1e-9)
    expected = robustness_over_every_state(n, p, rho.tobytes())
    assert result.converged and result.value == pytest.approx(expected, rel=1e-7)
    assert result.lower_bound <= expected * (1 + 1e-8) and expected <= result.upper_bound * (1 + 1e-8)
    lower, upper = result.verify()
    assert lower == pytest.approx(result.lower_bound, rel=1e-9)
    assert upper == pytest.approx(result.upper_bound, rel=1e-12)


@pytest.mark.parametrize("n, p, k", [(3, 2, 1), (4, 2, 2), (3, 3, 1)])
def test_the_product_split_finds_the_factors(n, p, k, rng):
    first, second = random_density_matrix(rng, p**k, 2), random_density_matrix(rng, p ** (n - k), 2)
    found_k, found_first, found_second = product_split(np.kron(first, second), n, p)
    # The most balanced split of this product is k itself or, for 4 = 2 + 2, k.
    assert found_k == k
    assert np.allclose(found_first, first, atol=1e-12) and np.allclose(found_second, second, atol=1e-12)
    assert product_split(random_density_matrix(rng, p**n, 2), n, p) is None


def test_a_pricing_of_ones_own_serves_every_search(rng):
    calls = []

    def pricing(operator, n, p, count, min_value):
        calls.append(count)
        return corvex_core.largest_stabilizer_expectations(operator, n, p, count, min_value)

    rho = random_density_matrix(rng, 8, 2)
    local = robustness_of_magic(rho, 3, 2, tol=1e-9)
    found = robustness_of_magic(rho, 3, 2, tol=1e-9, pricing=pricing)
    assert found.value == pytest.approx(local.value, rel=1e-9)
    # The first columns (two searches) and at least one pricing per iteration.
    assert len(calls) >= 2 + found.iterations
    with pytest.raises(TypeError, match="pricing must be callable"):
        robustness_of_magic(rho, 3, 2, pricing=3)


@pytest.mark.parametrize("threads", [1, 3])
def test_the_value_does_not_depend_on_the_threads(threads, rng):
    rho = projector(random_state(rng, 8))
    expected = robustness_over_every_state(3, 2, rho.tobytes())
    assert robustness_of_magic(rho, 3, 2, tol=1e-9, threads=threads).value == pytest.approx(expected, rel=1e-7)


def test_a_run_ended_by_its_time_limit_warns_and_returns_a_valid_bracket(rng):
    rho = random_density_matrix(rng, 9, 2)
    with pytest.warns(UnconvergedWarning, match="the time limit"):
        result = robustness_of_magic(rho, 2, 3, time_limit=1e-9)
    expected = robustness_over_every_state(2, 3, rho.tobytes())
    assert not result.converged and result.lower_bound <= expected * (1 + 1e-9) <= result.upper_bound * (1 + 2e-9)


def linprog_value(columns, target):
    matrix = sparse.csr_matrix(np.vstack(columns)).T
    solution = optimize.linprog(np.ones(2 * matrix.shape[1]), A_eq=sparse.hstack([matrix, -matrix]), b_eq=target,
                                bounds=(0, None), method="highs")
    assert solution.x is not None
    return solution.fun


# The simplex; the interior point method, then (settled) the simplex from its crossover.
@pytest.mark.parametrize("rows", [12, 400])
def test_the_kept_program_solves_as_a_fresh_one_as_columns_come_and_go(rows):
    rng = np.random.default_rng(rows)
    identity = np.eye(rows)
    target = rng.normal(size=rows)
    program = RestrictedProgram(target, 1e-9)
    program.add(sparse.csr_matrix(identity), protected=True)
    columns = [identity]
    for _ in range(3):
        entering = rng.normal(size=(rows // 2, rows)) / np.sqrt(rows)
        program.add(sparse.csr_matrix(entering))
        columns.append(entering)
        x, y = program.solve(None)
        every = np.vstack(columns)
        assert np.abs(every.T @ x - target).max() < 1e-7
        assert np.abs(x).sum() == pytest.approx(linprog_value(columns, target), rel=1e-7)
        assert y @ target == pytest.approx(np.abs(x).sum(), rel=1e-7)
        # Retiring with every column priced at 0 (reduced cost 1) drops, once it has
        # lasted, every column but the protected ones.
        kept = np.ones(len(every), dtype=bool)
        for _ in range(4):
            kept = program.retire(np.zeros(len(program)))
        assert kept[:rows].all() and not kept[rows:].any() and len(program) == rows
        columns = [identity]
        x, _ = program.solve(None)
        assert np.allclose(x, target, atol=1e-7)
        program.settle()


def test_without_highspy_the_error_names_the_group(monkeypatch):
    monkeypatch.setitem(sys.modules, "highspy", None)  # import highspy now fails
    with pytest.raises(ImportError, match=r'highspy: pip install "\.\[extent\]" in a source checkout'):
        robustness_of_magic(np.eye(2) / 2, 1, 2)
