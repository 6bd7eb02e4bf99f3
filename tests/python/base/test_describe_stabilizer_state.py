import numpy as np
import pytest

import corvex
from conftest import apply_weyl, qudit_digits, stabilizer_states
from corvex import PauliGenerator, StabilizerDescription, describe_stabilizer_state


def rank_mod_p(rows, p):
    matrix = [list(row) for row in rows]
    rank = 0
    for column in range(len(matrix[0]) if matrix else 0):
        pivot = next((r for r in range(rank, len(matrix)) if matrix[r][column] % p), None)
        if pivot is None:
            continue
        matrix[rank], matrix[pivot] = matrix[pivot], matrix[rank]
        inverse = pow(matrix[rank][column], -1, p)
        for r in range(len(matrix)):
            if r != rank and matrix[r][column] % p:
                factor = matrix[r][column] * inverse
                matrix[r] = [(a - factor * b) % p for a, b in zip(matrix[r], matrix[rank])]
        rank += 1
    return rank


def rebuilt(description):
    """The state the description's support, phase form and global phase define."""
    n, p, k = description.n, description.p, description.k
    unit = 1j if p == 2 else np.exp(2j * np.pi / p)
    state = np.zeros(p**n, complex)
    weights = p ** np.arange(n - 1, -1, -1)
    basis = np.array(description.support_basis, dtype=np.int64).reshape(k, n)
    for x in qudit_digits(k, p):
        point = (np.array(description.offset) + x @ basis) % p
        exponent = sum(description.linear[i] * x[i] for i in range(k))
        exponent += sum(description.quadratic[i][j] * x[i] * x[j] for i in range(k) for j in range(i, k))
        state[point @ weights] = description.global_phase * unit ** (exponent % description.phase_modulus)
    return state / np.sqrt(p**k)


@pytest.mark.parametrize("n, p", [(1, 2), (2, 2), (3, 2), (1, 3), (2, 3), (1, 5), (2, 5)])
def test_every_orbit_state_is_described_by_generators_that_fix_it(n, p):
    states = stabilizer_states(n, p)
    rng = np.random.default_rng(n * p)
    for index in rng.choice(len(states), size=min(len(states), 120), replace=False):
        state = states[index] * 1.7 * np.exp(2j * np.pi * rng.random())
        described = describe_stabilizer_state(state, n, p)
        assert isinstance(described, StabilizerDescription)
        normalised = state / np.linalg.norm(state)
        np.testing.assert_allclose(rebuilt(described), normalised, atol=1e-12)
        assert len(described.stabilizers) == n
        for generator in described.stabilizers:
            fixed = apply_weyl(normalised, n, p, generator.x, generator.z, generator.phase)
            np.testing.assert_allclose(fixed, normalised, atol=1e-12, err_msg=str(generator))
        assert rank_mod_p([g.x + g.z for g in described.stabilizers], p) == n
        # Support and phase form are unique: another global phase changes only global_phase.
        other = describe_stabilizer_state(normalised * 1j, n, p)
        assert other.stabilizers == described.stabilizers and other.support_basis == described.support_basis
        assert other.linear == described.linear and other.quadratic == described.quadratic


def test_bell_state_reads_as_expected():
    described = describe_stabilizer_state(np.array([1, 0, 0, 1]) / np.sqrt(2), 2, 2)
    assert (described.k, described.offset, described.support_basis) == (1, (0, 0), ((1, 1),))
    assert [str(g) for g in described.stabilizers] == ["+ X X", "+ Z Z"]
    assert str(described).splitlines() == [
        "stabilizer state of n=2 qudits, p=2, support dimension k=1",
        "  support    [0, 0] + span[[1, 1]]",
        "  phase      i^E(x), E(x) = 0 (mod 4)",
        "  generators + X X, + Z Z",
    ]
    assert "StabilizerDescription(n=2, p=2, k=1, offset=(0, 0)" in repr(described)


@pytest.mark.parametrize(
    "generator, text",
    [
        (PauliGenerator(2, (1, 0), (1, 1), 1), "+ Y Z"),
        (PauliGenerator(2, (0, 0), (1, 0), 2), "- Z I"),
        (PauliGenerator(2, (1,), (1,), 3), "- Y"),
        (PauliGenerator(3, (2, 0), (1, 2), 1), "ω X²Z Z²"),
        (PauliGenerator(5, (0, 1), (0, 0), 3), "ω³ I X"),
        (PauliGenerator(2, (1, 1), (0, 1), 0), "-i X Y"),
    ],
)
def test_generators_print_their_phase_and_letters(generator, text):
    assert str(generator) == text


@pytest.mark.parametrize(
    "state, n, p, message",
    [
        (corvex.t_state(), 1, 2, "not a stabilizer state"),
        (np.array([1, 1, 1, 1j]) / 2, 2, 2, "not a stabilizer state"),  # controlled-S on |++>
        (np.array([1, 1, 1, 0]) / np.sqrt(3), 2, 2, "not a stabilizer state"),  # three points
        (np.array([1, 1e-3, 0, 0]), 2, 2, "not a stabilizer state"),
        (corvex.norrell_state(), 1, 3, "not a stabilizer state"),
        (np.zeros(4), 2, 2, "zero"),
        (np.ones(4), 2, 4, "prime"),
        (np.ones(8), 2, 2, "amplitudes"),
    ],
)
def test_other_input_is_refused(state, n, p, message):
    with pytest.raises(ValueError, match=message):
        describe_stabilizer_state(state, n, p)
