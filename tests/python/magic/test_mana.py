"""The discrete Wigner function and the mana against explicit phase-point operators,
their invariances, and the refusal of bad density matrices and of p = 2."""

import numpy as np
import pytest

import corvex
import corvex_core
import reference_magic as reference
from conftest import random_state

SHAPES = [(1, 3), (2, 3), (1, 5), (1, 7)]


@pytest.mark.parametrize("n, p", SHAPES)
@pytest.mark.parametrize("kind", ["state", "density matrix"])
def test_wigner_function_and_mana_match_phase_point_operators(n, p, kind, rng):
    rho = random_state(rng, p**n) if kind == "state" else reference.random_density_matrix(rng, p**n, rank=2)
    expected = reference.wigner_function(rho, n, p)
    np.testing.assert_allclose(corvex.wigner_function(rho, n, p), expected, atol=1e-13)
    assert corvex.mana(rho, n, p) == pytest.approx(reference.mana(rho, n, p), abs=1e-12)


@pytest.mark.parametrize("name, expected", [("strange", np.log(5 / 3)), ("norrell", np.log(5 / 3)),
                                            ("qutrit-t", None)])
def test_mana_of_the_qutrit_magic_states_is_positive(name, expected):
    state, n, p = corvex.named_state(name)
    value = corvex.mana(state, n, p)
    assert value > 0.1
    assert value == pytest.approx(reference.mana(state, n, p), abs=1e-12)
    if expected is not None:
        assert value == pytest.approx(expected, abs=1e-12)


@pytest.mark.parametrize("n, p", [(1, 3), (2, 3), (1, 5)])
def test_every_stabilizer_state_has_a_non_negative_wigner_function(n, p):
    for state in corvex.all_stabilizer_states(n, p):
        assert corvex.wigner_function(state, n, p).min() > -1e-14
        assert corvex.mana(state, n, p) < 1e-14


def test_mana_is_kept_by_clifford_circuits_and_adds_under_tensor_products(rng):
    state = random_state(rng, 9)
    moved = reference.random_clifford_image(state, 2, 3, rng, gates=24)
    assert corvex.mana(moved, 2, 3) == pytest.approx(corvex.mana(state, 2, 3), abs=1e-12)
    rho = reference.random_density_matrix(rng, 3, rank=2)
    sigma = reference.random_density_matrix(rng, 5, rank=3)
    first = reference.random_density_matrix(rng, 9, rank=1)
    assert corvex.mana(np.kron(rho, first), 3, 3) == pytest.approx(
        corvex.mana(rho, 1, 3) + corvex.mana(first, 2, 3), abs=1e-12)
    product = np.kron(corvex.strange_state(), corvex.norrell_state())
    assert corvex.mana(product, 2, 3) == pytest.approx(2 * np.log(5 / 3), abs=1e-12)
    assert corvex.mana(sigma, 1, 5) >= 0


def test_a_pure_state_and_its_density_matrix_agree(rng):
    state = random_state(rng, 27)
    rho = np.outer(state, state.conj())
    np.testing.assert_allclose(corvex.wigner_function(state, 3, 3), corvex.wigner_function(rho, 3, 3), atol=1e-14)
    assert corvex.wigner_function(state, 3, 3).sum() == pytest.approx(1.0)


def test_threads_do_not_change_the_mana(rng):
    state = random_state(rng, 3**5)
    reports = []
    one = corvex_core.mana(state, 5, 3, threads=1)
    assert corvex_core.mana(state, 5, 3, threads=2, progress=lambda f, left: reports.append(f)) == one
    assert reports[-1] == 1.0


def test_a_slightly_negative_matrix_within_the_tolerance_is_accepted(rng):
    rho = np.diag([0.5 + 1e-10, 0.5, -1e-10])
    assert corvex.mana(rho, 1, 3) >= 0
    with pytest.raises(ValueError, match="not positive semidefinite: its smallest eigenvalue is -1e-10"):
        corvex.mana(rho, 1, 3, tol=1e-12)


def mixed(rng):
    return reference.random_density_matrix(rng, 3, rank=3)


@pytest.mark.parametrize("change, message", [
    (lambda rho: rho + np.triu(np.full((3, 3), 1e-3j), 1), "not Hermitian: max \\|rho - rho\\^dagger\\| = 0.001"),
    (lambda rho: 1.5 * rho, "has trace 1.5, not 1"),
    (lambda rho: np.diag([1.2, 0.1, -0.3]), "not positive semidefinite: its smallest eigenvalue is -0.3"),
    (lambda rho: np.ones((3, 2)) / 2, "must be a square matrix, got 3 x 2"),
    (lambda rho: np.ones((3, 3, 3)), "not an array of 3 dimensions"),
    (lambda rho: np.eye(4) / 4, "must be p \\*\\* n x p \\*\\* n = 3 x 3"),
    (lambda rho: np.where(np.eye(3) > 0, np.nan, rho), "non-finite"),
])
@pytest.mark.parametrize("function", [corvex.mana, corvex.wigner_function])
def test_bad_density_matrices_are_refused(function, change, message, rng):
    with pytest.raises(ValueError, match=message):
        function(change(mixed(rng)), 1, 3)


@pytest.mark.parametrize("function", [corvex.mana, corvex.wigner_function])
def test_qubits_are_refused(function):
    with pytest.raises(ValueError, match="need an odd prime p; for qubits \\(p = 2\\)"):
        function(corvex.t_state(), 1, 2)
    with pytest.raises(ValueError, match="the qudit dimension must be a prime, got 9"):
        function(np.ones(9), 1, 9)


def test_a_matrix_hermitian_within_the_tolerance_counts_as_its_hermitian_part(rng):
    rho = reference.random_density_matrix(rng, 9, rank=3)
    skew = 1e-9 * (rng.normal(size=(9, 9)) + 1j * rng.normal(size=(9, 9)))
    nearly = rho + skew - skew.conj().T
    np.testing.assert_allclose(corvex.wigner_function(nearly, 2, 3), reference.wigner_function(rho, 2, 3), atol=1e-13)


def numpy_mana(state_or_matrix, n, p):
    """log (p^-n sum_(a, z) |G_a(z)|), G_a the Fourier transform over Z_p^n (NumPy's
    fftn over the n digit axes) of t -> rho(a + t, a - t), digit by digit mod p."""
    rho = np.asarray(state_or_matrix, dtype=complex)
    digits = np.array(np.unravel_index(np.arange(p**n), (p,) * n))
    total = 0.0
    for a in range(p**n):
        a_digits = np.array(np.unravel_index(a, (p,) * n))[:, None]
        plus = np.ravel_multi_index((a_digits + digits) % p, (p,) * n)
        minus = np.ravel_multi_index((a_digits - digits) % p, (p,) * n)
        g = rho[plus, minus] if rho.ndim == 2 else rho[plus] * np.conj(rho[minus])
        total += np.sum(np.abs(np.fft.fftn(g.reshape((p,) * n))))
    return np.log(total / p**n)


# Past 256 points the index tables of a row split into low and high digits.
@pytest.mark.parametrize("n, p, kind", [(6, 3, "state"), (6, 3, "density matrix"), (4, 5, "state")])
def test_mana_past_the_split_of_the_index_tables_matches_numpy(n, p, kind, rng):
    state = random_state(rng, p**n)
    rho = np.outer(state, state.conj()) if kind == "density matrix" else state
    expected = numpy_mana(rho, n, p)
    assert corvex.mana(rho, n, p, threads=2) == pytest.approx(expected, rel=1e-12)
    wigner = corvex.wigner_function(rho, n, p)
    assert wigner.sum() == pytest.approx(1.0)
    assert np.log(np.abs(wigner).sum()) == pytest.approx(expected, rel=1e-12)


def test_slices_of_the_mana_rows_add_up_to_the_whole_and_may_be_empty(rng):
    n, p = 5, 3
    state = random_state(rng, p**n)
    whole = corvex_core.mana_row_sums(state, n, p, 0, p**n)
    parts = [corvex_core.mana_row_sums(state, n, p, first, min(first + 40, p**n)) for first in range(0, p**n, 40)]
    assert np.concatenate(parts).tobytes() == whole.tobytes()
    # An empty slice at the odd end of the rows.
    assert corvex_core.mana_row_sums(state, n, p, p**n, p**n).size == 0
