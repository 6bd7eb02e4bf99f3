"""Both ways with Stim, Qiskit and Cirq: qubit Weyl strings to Stim's and Qiskit's
Pauli strings and back, checked against the operators' matrices built here, and
stabilizer states out as Cirq circuits, Stim and Qiskit objects and in again."""

import itertools
from functools import reduce

import numpy as np
import pytest

import corvex
from corvex.base.weyl_strings import parse_weyl

stim = pytest.importorskip("stim")
qiskit = pytest.importorskip("qiskit")
cirq = pytest.importorskip("cirq")

LETTERS = {"I": np.eye(2), "X": np.array([[0, 1], [1, 0]]), "Y": np.array([[0, -1j], [1j, 0]]),
           "Z": np.diag([1, -1])}
PHASES = {"+": 1, "+i": 1j, "-": -1, "-i": -1j}


def our_matrix(text):
    """The matrix of a qubit Weyl string, its first letter on qubit 0 (the most
    significant digit), from the letters' matrices."""
    token, *letters = text.split()
    return PHASES[token] * reduce(np.kron, [LETTERS[letter] for letter in letters])


STRINGS = ["- X Z Z X I", "+ Y", "+i X I Y", "-i Z Y X", "+ I I", "- Y Y"]


@pytest.mark.parametrize("text", STRINGS)
def test_a_weyl_string_goes_to_stim_and_back_with_the_same_operator(text):
    pauli = corvex.to_stim_pauli(text)
    # Stim's matrix in big-endian order puts its qubit 0 first, as ours does.
    assert np.allclose(pauli.to_unitary_matrix(endian="big"), our_matrix(text))
    assert corvex.from_stim_pauli(pauli) == text


@pytest.mark.parametrize("text", STRINGS)
def test_a_weyl_string_goes_to_qiskit_and_back_with_the_same_operator(text):
    pauli = corvex.to_qiskit_pauli(text)
    n = len(text.split()) - 1
    # Qiskit's matrix is little-endian; reordering both indices gives ours.
    order = [int(format(i, f"0{n}b")[::-1], 2) for i in range(2**n)]
    assert np.allclose(pauli.to_matrix()[np.ix_(order, order)], our_matrix(text))
    assert corvex.from_qiskit_pauli(pauli) == text


@pytest.mark.parametrize("letters", ["".join(word) for word in itertools.product("IXYZ", repeat=2)])
@pytest.mark.parametrize("sign", ["+", "-", "+i", "-i"])
def test_every_two_qubit_stim_pauli_string_comes_back_from_its_weyl_string(sign, letters):
    pauli = stim.PauliString(sign + letters.replace("I", "_"))
    assert corvex.to_stim_pauli(corvex.from_stim_pauli(pauli)) == pauli
    qiskit_pauli = qiskit.quantum_info.Pauli(sign.lstrip("+") + letters)
    assert corvex.to_qiskit_pauli(corvex.from_qiskit_pauli(qiskit_pauli)) == qiskit_pauli


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_the_generators_of_a_described_state_are_its_stim_stabilizers(seed):
    # Each generator, turned into Stim's Pauli string, fixes the state Stim's tableau prepares.
    vector = corvex.to_stim_tableau(corvex.random_stabilizer_state(4, 2, seed=seed)).to_state_vector(endian="big")
    for generator in corvex.describe_stabilizer_state(vector).stabilizers:
        matrix = corvex.to_stim_pauli(str(generator)).to_unitary_matrix(endian="big")
        assert np.allclose(matrix @ vector, vector, atol=1e-6)


@pytest.mark.parametrize("text", ["+ X Q", "* X", "+ X^2"])
def test_a_string_that_is_no_qubit_weyl_string_is_refused(text):
    with pytest.raises(ValueError):
        corvex.to_stim_pauli(text)
    with pytest.raises(ValueError):
        corvex.to_qiskit_pauli(text)


@pytest.mark.parametrize("n, p, seed", [(1, 2, 1), (3, 2, 2), (2, 3, 3), (3, 3, 4), (2, 5, 5), (1, 7, 6)])
def test_a_stabilizer_state_goes_to_cirq_and_back(n, p, seed):
    state = corvex.random_stabilizer_state(n, p, seed=seed)
    circuit = corvex.to_cirq(state)
    assert {q.dimension for q in circuit.all_qubits()} == {p}
    back = corvex.as_state(circuit)
    assert (back.n, back.p) == (n, p)
    assert abs(np.vdot(state, back.amplitudes)) == pytest.approx(1)


@pytest.mark.parametrize("form", ["stim tableau", "stim circuit", "qiskit circuit", "qiskit StabilizerState"])
@pytest.mark.parametrize("seed", [1, 2, 3])
def test_a_qubit_stabilizer_state_goes_out_and_comes_back(form, seed):
    state = corvex.random_stabilizer_state(3, 2, seed=seed)
    out = {"stim tableau": corvex.to_stim_tableau, "stim circuit": corvex.to_stim_circuit,
           "qiskit circuit": corvex.to_qiskit,
           "qiskit StabilizerState": lambda s: corvex.to_qiskit(s, stabilizer_state=True)}[form](state)
    back = corvex.as_state(out).amplitudes
    assert abs(np.vdot(state, back)) == pytest.approx(1, abs=1e-6)


def test_a_cirq_circuit_out_may_be_read_back_in_another_order():
    state = corvex.random_stabilizer_state(2, 3, seed=7)
    circuit = corvex.to_cirq(state)
    q = cirq.LineQid.range(2, dimension=3)
    swapped = corvex.as_state(circuit, qubit_order=[q[1], q[0]]).amplitudes
    assert abs(np.vdot(state.reshape(3, 3).T.reshape(-1), swapped)) == pytest.approx(1)


def test_parse_weyl_reads_what_from_stim_pauli_writes():
    x, z, phase = parse_weyl(corvex.from_stim_pauli(stim.PauliString("-iXYZ")), 2)
    assert (x, z) == ((1, 1, 0), (0, 1, 1))
