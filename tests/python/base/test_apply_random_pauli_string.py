import numpy as np
import pytest

import corvex_core
from conftest import random_state


def pauli_matrix(letters, p):
    """Dense matrix of a Pauli string, built from Kronecker products."""
    w = np.exp(2j * np.pi / p)
    shift = np.roll(np.eye(p), 1, axis=0)  # |j> -> |j+1 mod p>
    clock = np.diag(w ** np.arange(p))
    single = {"I": np.eye(p), "X": shift, "Z": clock, "Y": shift @ clock}
    matrix = np.eye(1)
    for letter in letters:
        matrix = np.kron(matrix, single[letter])
    return matrix


def projector_model(state, letters, p):
    w = np.exp(2j * np.pi / p)
    pauli = pauli_matrix(letters, p)
    return sum(np.linalg.matrix_power(w * pauli, t) for t in range(p)) @ state


def test_module_and_function_docstrings():
    assert corvex_core.__doc__ == "C++ accelerated corvex core library"
    assert "Apply a random Pauli string projector to a state vector." in corvex_core.apply_random_pauli_string.__doc__


@pytest.mark.parametrize("n, p", [(1, 2), (3, 2), (2, 3), (2, 5), (1, 7)])
def test_result_matches_dense_model_of_returned_string(rng, n, p):
    state = random_state(rng, p**n)
    for seed in range(10):
        result, letters = corvex_core.apply_random_pauli_string(state, n, p, seed)
        assert len(letters) == n and set(letters) <= set("IXYZ")
        np.testing.assert_allclose(result, projector_model(state, letters, p), atol=1e-12)


def test_qubit_z_projector_doubles_the_second_amplitude():
    state = np.array([0.6, 0.8j])
    seeds = [s for s in range(50) if corvex_core.apply_random_pauli_string(state, 1, 2, s)[1] == "Z"]
    result, _ = corvex_core.apply_random_pauli_string(state, 1, 2, seeds[0])
    np.testing.assert_allclose(result, [0, 1.6j], atol=1e-15)


def test_deterministic_per_seed_and_default_seed_is_42(rng):
    state = random_state(rng, 27)
    first = corvex_core.apply_random_pauli_string(state, 3, 3, 5)
    again = corvex_core.apply_random_pauli_string(state, 3, 3, 5)
    np.testing.assert_array_equal(first[0], again[0])
    assert first[1] == again[1]
    default = corvex_core.apply_random_pauli_string(state, 3, 3)
    explicit = corvex_core.apply_random_pauli_string(state=state, p=3, seed=42, n=3, even_y_constraint=False)
    np.testing.assert_array_equal(default[0], explicit[0])
    assert default[1] == explicit[1]
    strings = {corvex_core.apply_random_pauli_string(state, 3, 3, s)[1] for s in range(20)}
    assert len(strings) > 5


def test_even_y_constraint_gives_even_y_counts_for_qubits(rng):
    state = random_state(rng, 16)
    for seed in range(100):
        _, letters = corvex_core.apply_random_pauli_string(state, 4, 2, seed, True)
        assert letters.count("Y") % 2 == 0


def test_strided_offset_and_float_inputs_are_read_element_by_element(rng):
    backing = random_state(rng, 40)
    view = backing[3::5]  # offset and stride, length 8
    assert not view.flags.c_contiguous
    strided = corvex_core.apply_random_pauli_string(view, 3, 2, 9)
    contiguous = corvex_core.apply_random_pauli_string(view.copy(), 3, 2, 9)
    np.testing.assert_array_equal(strided[0], contiguous[0])
    reals = np.array([0.5, -1.0, 2.0, 0.25])
    as_float = corvex_core.apply_random_pauli_string(reals, 2, 2, 1)
    as_complex = corvex_core.apply_random_pauli_string(reals.astype(complex), 2, 2, 1)
    np.testing.assert_array_equal(as_float[0], as_complex[0])


def test_result_is_a_new_writable_owned_array(rng):
    state = random_state(rng, 9)
    original = state.copy()
    result, _ = corvex_core.apply_random_pauli_string(state, 2, 3, 4)
    assert isinstance(result, np.ndarray) and result.dtype == np.complex128
    assert result.flags.c_contiguous and result.flags.writeable
    assert not np.shares_memory(result, state)
    result[:] = 123
    np.testing.assert_array_equal(state, original)
    again, _ = corvex_core.apply_random_pauli_string(state, 2, 3, 4)
    assert not np.any(again == 123)


def test_zero_qudits_gives_an_empty_string():
    result, letters = corvex_core.apply_random_pauli_string(np.array([1.0 + 0j]), 0, 2)
    assert letters == ""
    np.testing.assert_allclose(result, [0.0], atol=1e-15)  # (1 + w) * state with w = -1


@pytest.mark.parametrize(
    "kwargs",
    [
        dict(state=np.ones((2, 2), complex), n=2, p=2),
        dict(state=[1.0, 0.0], n=1, p=2),
        dict(state=None, n=1, p=2),
        dict(state=np.ones(2, complex), n=1, p=2, even_y_constraint=1),
        dict(state=np.ones(2, complex), n=1, p=2, even_y_constraint=np.bool_(True)),
        dict(state=np.ones(2, complex), n=1, p=2, seed=-1),
        dict(state=np.ones(2, complex), n=1, p=2, seed=2**64),
        dict(state=np.ones(2, complex), n=2**31, p=2),
        dict(state=np.ones(2, complex), n=1.0, p=2),
    ],
)
def test_conversion_failures_raise_type_error(kwargs):
    with pytest.raises(TypeError):
        corvex_core.apply_random_pauli_string(**kwargs)


def test_largest_seed_and_true_are_accepted():
    corvex_core.apply_random_pauli_string(np.ones(2, complex), 1, 2, 2**64 - 1, True)


@pytest.mark.parametrize(
    "length, n, p, message",
    [
        (3, 1, 2, "state length 3 differs from p \\*\\* n = 2"),
        (8, 2, 2, "state length 8 differs from p \\*\\* n = 4"),
        (1, -1, 2, "n must be non-negative"),
        (2, 1, 1, "p must be at least 2"),
        (2, 1, -3, "p must be at least 2"),
        (2, 64, 2, "p \\*\\* n is too large"),
        (0, 0, 2, "state length 0 differs"),
    ],
)
def test_bad_shapes_raise_value_error(length, n, p, message):
    with pytest.raises(ValueError, match=message):
        corvex_core.apply_random_pauli_string(np.ones(length, complex), n, p)
