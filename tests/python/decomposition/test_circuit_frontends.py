"""One circuit as Qiskit, OpenQASM 2 and 3 (text and file) and Cirq gives one records
bound and one plan of magic gates; each gate is judged by its unitary (checked against
Qiskit's Clifford test), so a phase gate of pi/4 is a T gate and a Toffoli on any
target is a CCZ between Hadamards."""

import numpy as np
import pytest

import corvex
from corvex.decomposition.circuit_records import records_decomposition
from corvex.decomposition.gate_plan import MAGIC_GATES, circuit_plan, is_clifford

qiskit = pytest.importorskip("qiskit")
cirq = pytest.importorskip("cirq")
from qiskit import qasm2, qasm3  # noqa: E402
from qiskit.quantum_info import Clifford, Operator, random_clifford, random_unitary  # noqa: E402

# (Qiskit method, Cirq gate, qubits) after H on every qubit.
GATES = [("t", cirq.T, (0,)), ("cx", cirq.CNOT, (0, 1)), ("t", cirq.T, (1,)), ("ccz", cirq.CCZ, (1, 2, 3)),
         ("s", cirq.S, (2,)), ("tdg", cirq.T**-1, (2,)), ("ccx", cirq.TOFFOLI, (0, 3, 4)), ("cs", cirq.CZ**0.5, (2, 4)),
         ("cx", cirq.CNOT, (4, 0))]


def qiskit_circuit():
    circuit = qiskit.QuantumCircuit(5)
    circuit.h(range(5))
    for name, _, qubits in GATES:
        getattr(circuit, name)(*qubits)
    return circuit


def cirq_circuit():
    qubits = cirq.LineQubit.range(5)
    return cirq.Circuit([cirq.H.on_each(*qubits)] + [gate(*(qubits[q] for q in where)) for _, gate, where in GATES])


def forms(tmp_path):
    circuit = qiskit_circuit()
    path = tmp_path / "circuit.qasm"
    path.write_text(qasm3.dumps(circuit))
    return {"qiskit": circuit, "cirq": cirq_circuit(), "qasm2": qasm2.dumps(circuit),
            "qasm3": qasm3.dumps(circuit), "qasm3 file": path}


def test_every_form_of_a_circuit_gives_one_bound(tmp_path):
    found = {}
    for form, circuit in forms(tmp_path).items():
        vector = corvex.as_state(circuit).amplitudes
        decomposition = records_decomposition(circuit, vector)
        assert decomposition.exact, form
        assert np.linalg.norm(decomposition.coefficients @ decomposition.basis - vector) <= 1e-10
        n, plan = circuit_plan(circuit)
        magic = sorted((step.name, tuple(sorted(step.qubits))) for step in plan if step.name != "clifford")
        found[form] = (decomposition.k, tuple(magic))
    assert len(set(found.values())) == 1, found
    # 3 T (one a T^dagger), 2 CCZ (one a Toffoli), 1 CS: at most 3 x 4 x 2 terms.
    assert found["qiskit"][0] <= 24 and len(found["qiskit"][1]) == 6


def test_the_rank_search_of_every_form_starts_below_the_bound(tmp_path):
    for form, circuit in forms(tmp_path).items():
        found = corvex.rank_search(circuit, max_terms=30, max_proposals=2000, verbose=False)
        bound = dict(found.outcomes)
        records = [k for k, said in bound.items() if said == "found (the product of the shipped records)"]
        assert len(records) == 1 and found.decomposition.exact, form
        assert all(attempt.k < records[0] for attempt in found.attempts if attempt.stop != "records"), form


def test_the_plan_keeps_cirq_qubit_order_as_as_state_sorts_it():
    a, b = cirq.LineQubit(3), cirq.LineQubit(1)
    circuit = cirq.Circuit([cirq.H(a), cirq.H(b), cirq.T(a), cirq.CZ(a, b)])
    n, plan = circuit_plan(circuit)
    assert n == 2 and [step.qubits for step in plan if step.name == "t"] == [(1,)]
    vector = corvex.as_state(circuit).amplitudes
    assert records_decomposition(circuit, vector).exact


@pytest.mark.parametrize("seed", range(6))
def test_the_clifford_test_agrees_with_qiskits(seed):
    qubits = 1 + seed % 3
    clifford = Operator(random_clifford(qubits, seed=seed)).data * np.exp(0.3j)
    assert is_clifford(clifford)
    unitary = random_unitary(2**qubits, seed=seed).data
    expected = True
    try:
        Clifford(qiskit.circuit.library.UnitaryGate(unitary))
    except Exception:  # Qiskit refuses a unitary that is not Clifford
        expected = False
    assert is_clifford(unitary) == expected


@pytest.mark.parametrize("name", MAGIC_GATES)
def test_the_magic_gates_are_not_clifford(name):
    assert not is_clifford(MAGIC_GATES[name])


@pytest.mark.parametrize("build, magic", [
    (lambda c: c.p(3 * np.pi / 4, 0), ["t"]),
    (lambda c: c.rz(-np.pi / 4, 1), ["t"]),
    (lambda c: c.ccx(2, 0, 1), ["ccz"]),
    (lambda c: c.append(qiskit.circuit.library.CSdgGate(), [2, 0]), ["cs"]),
    (lambda c: c.cp(np.pi / 2, 0, 1), ["cs"]),
])
def test_gates_are_judged_by_their_unitary(build, magic):
    circuit = qiskit.QuantumCircuit(3)
    circuit.h(range(3))
    build(circuit)
    _, plan = circuit_plan(circuit)
    assert [step.name for step in plan if step.name != "clifford"] == magic
    vector = corvex.as_state(circuit).amplitudes
    assert records_decomposition(circuit, vector).exact


@pytest.mark.parametrize("gate", [cirq.rz(0.3), cirq.T**0.5])
def test_a_cirq_gate_without_a_record_gives_no_start(gate):
    qubit = cirq.LineQubit(0)
    circuit = cirq.Circuit([cirq.H(qubit), gate(qubit)])
    assert circuit_plan(circuit) is None
    assert records_decomposition(circuit, corvex.as_state(circuit).amplitudes) is None
