"""Stabilizer states out: random Clifford circuits of 1-6 qubits through Stim and
Qiskit and back, our own preparation circuits for p = 3, 5 checked by dense gate
matrices, and decompositions as (coefficient, circuit) terms."""

import numpy as np
import pytest

import corvex

stim = pytest.importorskip("stim")
qiskit = pytest.importorskip("qiskit")


def same_up_to_phase(a, b, atol=1e-6):
    a = np.asarray(a, dtype=complex) / np.linalg.norm(a)
    b = np.asarray(b, dtype=complex) / np.linalg.norm(b)
    return abs(abs(np.vdot(a, b)) - 1) < atol


def random_clifford_state(n, seed):
    """The state of a seeded random Clifford circuit of Qiskit, qubit 0 most significant."""
    circuit = qiskit.quantum_info.random_clifford(n, seed=seed).to_circuit()
    return qiskit_amplitudes(circuit)


def stim_amplitudes(circuit, n):
    simulator = stim.TableauSimulator()
    simulator.set_num_qubits(n)
    simulator.do(circuit)
    return simulator.state_vector(endian="big")


def qiskit_amplitudes(circuit):
    n = circuit.num_qubits
    data = qiskit.quantum_info.Statevector(circuit).data
    # Qiskit's index has qubit 0 least significant: reverse the digits by hand.
    order = [int(format(i, f"0{n}b")[::-1], 2) for i in range(2**n)]
    return data[order]


@pytest.mark.parametrize("n", range(1, 7))
@pytest.mark.parametrize("seed", range(4))
def test_random_clifford_states_round_trip_through_stim_and_qiskit(n, seed):
    state = random_clifford_state(n, seed) * np.exp(0.7j)
    tableau = corvex.to_stim_tableau(state)
    assert same_up_to_phase(tableau.to_state_vector(endian="big"), state)
    assert same_up_to_phase(stim_amplitudes(corvex.to_stim_circuit(state), n), state)
    circuit = corvex.to_qiskit(state)
    assert set(circuit.count_ops()) <= {"h", "s", "cx", "cz", "x", "z"}
    assert same_up_to_phase(qiskit_amplitudes(circuit), state, 1e-12)
    stabilizer_state = corvex.to_qiskit(state, stabilizer_state=True)
    assert np.allclose(stabilizer_state.probabilities(), qiskit.quantum_info.Statevector(circuit).probabilities())
    # And back in: our amplitudes of Qiskit's circuit.
    assert same_up_to_phase(corvex.as_state(circuit).amplitudes, state, 1e-12)


def test_stim_and_qiskit_put_qubit_0_where_we_do():
    state = np.zeros(8, dtype=complex)
    state[0b100] = 1  # qubit 0 set
    assert np.allclose(np.abs(stim_amplitudes(corvex.to_stim_circuit(state), 3)), state)
    assert np.allclose(np.abs(corvex.to_stim_tableau(state).to_state_vector(endian="little")),
                       np.eye(8)[0b001])  # Stim's own little-endian view
    circuit = corvex.to_qiskit(state)
    assert circuit.count_ops() == {"x": 1}
    assert circuit.find_bit(circuit.data[0].qubits[0]).index == 0


# Dense matrices of the module's gates, built independently of apply_gates.
def dense_gate(name, qudits, n, p):
    w = np.exp(2j * np.pi / p)
    j = np.arange(p)
    single = {
        "H": w ** np.outer(j, j) / np.sqrt(p),
        "S": np.diag([1, 1j]) if p == 2 else np.diag(w ** (j**2)),
        "X": np.roll(np.eye(p), 1, axis=0),
        "Z": np.diag(w**j),
    }
    if name in single:
        factors = [single[name] if q == qudits[0] else np.eye(p) for q in range(n)]
        matrix = factors[0]
        for factor in factors[1:]:
            matrix = np.kron(matrix, factor)
        return matrix
    size = p**n
    matrix = np.zeros((size, size), dtype=complex)
    for index in range(size):
        digits = [(index // p ** (n - 1 - q)) % p for q in range(n)]
        a, b = digits[qudits[0]], digits[qudits[1]]
        if name == "CZ":
            matrix[index, index] = w ** (a * b)
        else:
            digits[qudits[1]] = (b + a) % p
            matrix[sum(d * p ** (n - 1 - q) for q, d in enumerate(digits)), index] = 1
    return matrix


def run_dense(gates, vector, n, p):
    for gate in gates:
        for _ in range(gate.power):
            vector = dense_gate(gate.name, gate.qudits, n, p) @ vector
    return vector


@pytest.mark.parametrize("n, p", [(1, 3), (2, 3), (3, 3), (1, 5), (2, 5), (3, 2), (4, 2)])
def test_preparation_circuits_prepare_the_state_and_the_inverse_undoes_them(n, p):
    zero = np.zeros(p**n, dtype=complex)
    zero[0] = 1
    for seed in range(6):
        state = corvex.random_stabilizer_state(n, p, seed=seed) * np.exp(1.3j)
        circuit = corvex.preparation_circuit(state, n, p)
        assert same_up_to_phase(run_dense(circuit.gates, zero, n, p), state, 1e-12)
        back = run_dense(circuit.inverse, state, n, p)
        assert np.isclose(abs(back[0]), 1)
        assert np.allclose(corvex.apply_gates(circuit.gates, zero, n, p), run_dense(circuit.gates, zero, n, p))


def test_the_printed_circuit_names_gates_powers_and_qudits():
    state = np.zeros(9, dtype=complex)
    state[[0, 5, 7]] = 1  # |00>, |12>, |21>: span of (1, 2) over F_3
    circuit = corvex.preparation_circuit(state, 2, 3)
    assert [str(gate) for gate in circuit.gates] == ["H(0)", "CX^2(0, 1)"]
    assert [str(gate) for gate in circuit.inverse] == ["CX(0, 1)", "H^3(0)"]


@pytest.mark.parametrize("call", [corvex.to_stim_tableau, corvex.to_qiskit,
                                  lambda s: corvex.preparation_circuit(s, 2, 2)])
def test_states_that_are_not_stabilizer_states_are_refused(call):
    with pytest.raises(ValueError, match="not a stabilizer state"):
        call(corvex.t_state(2))


# States a small distance (the norm of their difference, normalised) from a stabilizer
# state: far beyond every tolerance, yet within 1e-5 of it in overlap.
NEAR_STABILIZER_STATES = {
    "3e-3 from |0>": [1, 3e-3],
    "1e-3 i from |0>": [1, 1e-3j],
    "2e-5 from |0>": [1, 2e-5],
    "3e-3 from |+>": [1, 1 + 3e-3],
    "3e-3 from a Bell pair": [1, 3e-3, 0, 1],
    "2e-3 from |000>": [1, 0, 0, 0, 0, 0, 0, 2e-3],
}


@pytest.mark.parametrize("call", [corvex.to_stim_tableau, corvex.to_stim_circuit, corvex.to_qiskit],
                         ids=["stim tableau", "stim circuit", "qiskit"])
@pytest.mark.parametrize("vector", NEAR_STABILIZER_STATES.values(), ids=NEAR_STABILIZER_STATES.keys())
def test_states_near_but_not_at_a_stabilizer_state_are_refused(call, vector):
    with pytest.raises(ValueError, match="not a stabilizer state"):
        call(vector)


@pytest.mark.parametrize("vector, expected", [
    ([1, 1e-7], [1, 0]),
    ([1j, 1j * (1 + 1e-7)], [1, 1]),
    ([1, 0, 0, 1 + 1e-7], [1, 0, 0, 1]),
], ids=["|0>", "|+>", "Bell pair"])
def test_states_within_the_stated_tolerance_of_a_stabilizer_state_are_taken_as_it(vector, expected):
    assert same_up_to_phase(corvex.to_stim_tableau(vector).to_state_vector(endian="big"), expected)


def test_qudit_states_are_refused_by_stim_with_a_pointer_to_our_circuits():
    with pytest.raises(ValueError, match="use corvex.preparation_circuit"):
        corvex.to_stim_circuit(corvex.random_stabilizer_state(2, 3))


def stim_sum(terms, n):
    return sum(c * stim_amplitudes(circuit, n) for c, circuit in terms)


def qiskit_sum(terms, n):
    return sum(c * qiskit_amplitudes(circuit) for c, circuit in terms)


def gates_sum(terms, n, p):
    zero = np.zeros(p**n, dtype=complex)
    zero[0] = 1
    return sum(c * run_dense(circuit.gates, zero, n, p) for c, circuit in terms)


@pytest.mark.parametrize("target, n, p, k", [
    (corvex.t_state(3), 3, 2, 3),
    (corvex.ccz_state(), 3, 2, 2),
    (corvex.norrell_state(2), 2, 3, 3),
    (corvex.random_stabilizer_state(2, 5, seed=1) + 0.5j * corvex.random_stabilizer_state(2, 5, seed=2), 2, 5, 2),
])
def test_decomposition_terms_sum_to_the_target(target, n, p, k):
    d = corvex.stabilizer_decomposition(target, n, p, k, seed=1, max_proposals=200_000, verbose=False)
    assert d.exact
    terms = corvex.decomposition_circuits(d, "gates")
    assert len(terms) == k
    assert np.allclose(gates_sum(terms, n, p), target, atol=1e-10)
    if p == 2:
        assert np.allclose(stim_sum(corvex.decomposition_circuits(d, "stim"), n), target, atol=1e-6)
        assert np.allclose(qiskit_sum(corvex.decomposition_circuits(d, "qiskit"), n), target, atol=1e-10)
    else:
        with pytest.raises(ValueError, match='use form="gates"'):
            corvex.decomposition_circuits(d, "stim")


def test_an_unknown_form_is_refused():
    d = corvex.stabilizer_decomposition(corvex.t_state(1), 1, 2, 2, verbose=False)
    with pytest.raises(ValueError, match="form must be one of stim, qiskit, gates, got 'cirq'"):
        corvex.decomposition_circuits(d, "cirq")
