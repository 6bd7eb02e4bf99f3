"""One state input everywhere: every corvex function takes what as_state takes, with
n and p inferred, and gives the value it gives for the amplitudes with n and p
written out; Stim and Qiskit stabilizer objects in; the fidelity at the package's
level; np.asarray of an InputState."""

import math

import numpy as np
import pytest

import corvex
from corvex.base.states_in import big_endian

qiskit = pytest.importorskip("qiskit")
cirq = pytest.importorskip("cirq")
stim = pytest.importorskip("stim")
quantum_info = qiskit.quantum_info


def magic_circuit():
    """H and T on qubit 0, then CX(0, 1) and S on qubit 1, with its amplitudes by hand
    (qubit 0 the most significant digit)."""
    circuit = qiskit.QuantumCircuit(2)
    circuit.h(0)
    circuit.t(0)
    circuit.cx(0, 1)
    circuit.s(1)
    amplitudes = np.array([1, 0, 0, np.exp(1j * np.pi / 4) * 1j]) / math.sqrt(2)
    return circuit, amplitudes


def magic_sources():
    circuit, amplitudes = magic_circuit()
    q = cirq.LineQubit.range(2)
    cirq_circuit = cirq.Circuit(cirq.H(q[0]), cirq.T(q[0]), cirq.CNOT(q[0], q[1]), cirq.S(q[1]))
    return {
        "list": list(3 * amplitudes),
        "Statevector": quantum_info.Statevector(circuit),
        "DensityMatrix": quantum_info.DensityMatrix(circuit),
        "QuantumCircuit": circuit,
        "OpenQASM text": qiskit.qasm2.dumps(circuit),
        "Cirq circuit": cirq_circuit,
        "InputState": corvex.as_state(amplitudes),
    }


MEASURES = {
    "M_2": lambda state, *shape: corvex.stabilizer_renyi_entropy(state, *shape).value,
    "M_1 and M_3": lambda state, *shape: [m.value for m in corvex.stabilizer_renyi_entropies(state, *shape, alphas=(1, 3))],
    "F_max": lambda state, *shape: corvex.stabilizer_fidelity(state, *shape).f_max,
    "extent": lambda state, *shape: corvex.stabilizer_extent(state, *shape, verbose=False).value,
    "robustness": lambda state, *shape: corvex.robustness_of_magic(state, *shape, verbose=False).value,
    "rank": lambda state, *shape: corvex.rank_search(state, *shape, max_terms=2, verbose=False).k,
    "density matrix": lambda state, *shape: corvex.density_matrix(state, *shape),
    "Weyl row 3": lambda state, *shape: list(corvex.weyl_distribution(state, *shape))[3][1],
    "nullity": lambda state, *shape: corvex.stabilizer_nullity(state, *shape),
}


@pytest.mark.parametrize("source", magic_sources().keys())
@pytest.mark.parametrize("measure", MEASURES.keys())
def test_every_source_gives_the_value_of_its_amplitudes(source, measure):
    _, amplitudes = magic_circuit()
    expected = MEASURES[measure](amplitudes, 2, 2)
    assert np.allclose(MEASURES[measure](magic_sources()[source]), expected, atol=1e-9)


def test_the_values_of_the_magic_circuit_are_those_of_a_t_state():
    # The circuit is a Clifford image of |T> (x) |0>, so every measure is that of |T>.
    _, amplitudes = magic_circuit()
    assert corvex.stabilizer_fidelity(amplitudes).f_max == pytest.approx(math.cos(math.pi / 8) ** 2)
    assert corvex.stabilizer_renyi_entropy(amplitudes).value == pytest.approx(math.log(4 / 3))


def qutrit_sources():
    q = cirq.LineQid.range(2, dimension=3)
    # The strange state's preparation is not Clifford; this circuit prepares a
    # non-stabilizer qutrit state by a diagonal phase gate that is not Clifford.
    phase = cirq.MatrixGate(np.diag([1, 1, -1]), qid_shape=(3,))
    circuit = cirq.Circuit(cirq.MatrixGate(np.ones((3, 3)) / math.sqrt(3) * np.exp(
        2j * np.pi / 3 * np.outer(range(3), range(3))), qid_shape=(3,)).on(q[0]), phase.on(q[0]), cirq.IdentityGate(qid_shape=(3,)).on(q[1]))
    vector = np.kron(np.array([1, 1, -1]) / math.sqrt(3), [1, 0, 0])
    return circuit, vector


@pytest.mark.parametrize("measure", ["mana", "wigner_function"])
def test_qudit_measures_take_a_cirq_circuit_and_a_density_matrix_without_n_and_p(measure):
    circuit, vector = qutrit_sources()
    function = getattr(corvex, measure)
    expected = function(vector, 2, 3)
    rho = np.outer(vector, vector.conj())
    # Qiskit's matrices are little-endian: its qutrit 0 is our qudit 0 once reordered.
    little = big_endian(vector, 2, 3)
    for given in (circuit, rho, list(vector), quantum_info.DensityMatrix(np.outer(little, little.conj()), dims=(3, 3))):
        assert np.allclose(function(given), expected, atol=1e-9)
    if measure == "mana":
        # |0> adds nothing (mana is additive and 0 on stabilizer states); the first
        # qutrit's from the phase-point operators A_ab = D_ab A_00 D_ab^dagger.
        assert expected == pytest.approx(math.log(np.abs(one_qutrit_wigner(vector[::3])).sum()))


def one_qutrit_wigner(psi):
    w = np.exp(2j * np.pi / 3)
    parity = np.eye(3)[[0, 2, 1]]
    shift, clock = np.roll(np.eye(3), 1, axis=0), np.diag(w ** np.arange(3))
    rho = np.outer(psi, psi.conj())
    values = []
    for a in range(3):
        for b in range(3):
            weyl = np.linalg.matrix_power(shift, a) @ np.linalg.matrix_power(clock, b)
            values.append(np.trace(weyl @ parity @ weyl.conj().T @ rho).real / 3)
    return np.array(values)


def test_a_square_array_whose_side_is_no_prime_power_asks_for_n_and_p():
    with pytest.raises(ValueError, match="give n and p"):
        corvex.mana(np.eye(6) / 6)


STABILIZER_SOURCES = {
    "stim Tableau": lambda: stim.Tableau.from_circuit(stim.Circuit("H 0\nCX 0 1\nS 1\nX 2")),
    "stim Circuit": lambda: stim.Circuit("H 0\nCX 0 1\nS 1\nX 2"),
    "qiskit StabilizerState": lambda: quantum_info.StabilizerState(qiskit.qasm2.loads(
        'OPENQASM 2.0; include "qelib1.inc"; qreg q[3]; h q[0]; cx q[0], q[1]; s q[1]; x q[2];')),
}


@pytest.mark.parametrize("source", STABILIZER_SOURCES.keys())
def test_stabilizer_objects_in_give_the_state_they_prepare(source):
    # H, CX, S on qubits 0 and 1 then X on qubit 2: (|001> + i|111>)/sqrt 2, qubit 0 first.
    expected = np.zeros(8, dtype=complex)
    expected[0b001], expected[0b111] = 1 / math.sqrt(2), 1j / math.sqrt(2)
    state = corvex.as_state(STABILIZER_SOURCES[source]())
    assert (state.n, state.p) == (3, 2)
    overlap = np.vdot(expected, state.amplitudes)
    assert abs(overlap) == pytest.approx(1)
    assert [str(g) for g in corvex.describe_stabilizer_state(STABILIZER_SOURCES[source]()).stabilizers] == \
        [str(g) for g in corvex.describe_stabilizer_state(expected, 3, 2).stabilizers]


@pytest.mark.parametrize("text, message", [("H 0\nM 0", "measurement"), ("H 0\nR 0", "reset"),
                                           ("H 0\nDEPOLARIZE1(0.1) 0", "noise")])
def test_a_stim_circuit_that_is_not_unitary_is_refused_naming_why(text, message):
    with pytest.raises(ValueError, match=message):
        corvex.as_state(stim.Circuit(text))


@pytest.mark.parametrize("order, expected_index", [(None, 0b10), ("reversed", 0b01), ("with an idle qubit", 0b010)])
def test_qubit_order_sets_which_cirq_qubit_is_qudit_0(order, expected_index):
    q = cirq.LineQubit.range(3)
    circuit = cirq.Circuit(cirq.X(q[0]), cirq.I(q[1]))
    orders = {None: None, "reversed": [q[1], q[0]], "with an idle qubit": [q[2], q[0], q[1]]}
    amplitudes = corvex.as_state(circuit, qubit_order=orders[order]).amplitudes
    expected = np.zeros(len(amplitudes))
    expected[expected_index] = 1
    assert np.allclose(amplitudes, expected)


@pytest.mark.parametrize("order", ["missing a qubit", "a qubit twice"])
def test_a_qubit_order_that_misses_or_repeats_a_qubit_is_refused(order):
    q = cirq.LineQubit.range(2)
    circuit = cirq.Circuit(cirq.CNOT(q[0], q[1]))
    with pytest.raises(ValueError, match="qubit_order"):
        corvex.as_state(circuit, qubit_order={"missing a qubit": [q[0]], "a qubit twice": [q[0], q[0], q[1]]}[order])


@pytest.mark.parametrize("dtype", [None, np.complex64, complex])
def test_an_input_state_converts_with_numpy(dtype):
    state = corvex.as_state([1, 0, 0, 1j])
    array = np.asarray(state, dtype=dtype)
    assert np.array_equal(array, [1, 0, 0, 1j])
    assert np.array(state).flags.writeable


@pytest.mark.parametrize("scale", [1e-3, 1, 7j])
def test_the_fidelity_normalises_its_input(scale):
    t = corvex.t_state()
    found = corvex.stabilizer_fidelity(scale * t)
    assert found.f_max == pytest.approx(math.cos(math.pi / 8) ** 2)
    assert (found.n, found.p, found.closest) == (1, 2, None)
    assert float(found) == found.f_max
    assert max(found.f_max_per_k) == pytest.approx(found.f_max)


@pytest.mark.parametrize("name, copies", [("t", 2), ("strange", 1), ("ccz", 1)])
def test_the_closest_states_reach_the_fidelity(name, copies):
    target, n, p = corvex.named_state(name, copies)
    found = corvex.stabilizer_fidelity(target, closest=4)
    assert 1 <= len(found.closest) <= 4
    for row in found.closest:
        corvex.describe_stabilizer_state(row, n, p)
        assert abs(np.vdot(row, target)) ** 2 == pytest.approx(found.f_max)


@pytest.mark.parametrize("state, closest, message", [([0, 0], 0, "zero"), ([1, 0], -1, "closest"),
                                                     ([1, 0], 1.5, "closest"), ([1, np.nan], 0, "finite")])
def test_the_fidelity_refuses_bad_input(state, closest, message):
    with pytest.raises(ValueError, match=message):
        corvex.stabilizer_fidelity(state, closest=closest)
