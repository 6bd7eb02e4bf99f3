"""The rank search of a Qiskit circuit starts from the product of the shipped records
of its magic states: an exact decomposition of the circuit's state, as many terms as
the records' product at most, and no k from there on searched."""

import numpy as np
import pytest

import corvex
from corvex.decomposition.circuit_records import records_decomposition

qiskit = pytest.importorskip("qiskit")


def circuit_of(gates, n):
    circuit = qiskit.QuantumCircuit(n)
    circuit.h(range(n))
    for name, *qubits in gates:
        getattr(circuit, name)(*qubits)
    return circuit


# (gates after H on every qubit, the records' product of terms)
CIRCUITS = {
    "3 T and 2 CCZ": ([("t", 0), ("cx", 0, 1), ("t", 1), ("ccz", 1, 2, 3), ("s", 2), ("t", 2), ("ccz", 0, 3, 4),
                       ("cx", 4, 0)], 5, 3 * 4),
    "T dagger and Toffoli": ([("tdg", 0), ("ccx", 0, 1, 2), ("h", 1)], 3, 2 * 2),
    "CS and its inverse": ([("cs", 0, 1), ("cx", 1, 2), ("csdg", 1, 2)], 3, 2 * 2),
    "2 T": ([("t", 0), ("t", 1)], 2, 2),
}


@pytest.mark.parametrize("name", CIRCUITS.keys())
def test_the_records_decompose_the_state_of_the_circuit(name):
    gates, n, product = CIRCUITS[name]
    circuit = circuit_of(gates, n)
    vector = corvex.as_state(circuit).amplitudes
    found = records_decomposition(circuit, vector)
    assert found.exact and found.k <= product
    # Each term a stabilizer state, their sum the circuit's state (Qiskit simulated it).
    for row in found.basis:
        corvex.describe_stabilizer_state(row, n, 2)
    assert np.allclose(found.coefficients @ found.basis, vector, atol=1e-9)


@pytest.mark.parametrize("gate", [("rz", 0.3, 0), ("u", 0.1, 0.2, 0.3, 1)])
def test_a_gate_without_a_record_gives_no_start(gate):
    circuit = circuit_of([("t", 0), gate], 2)
    assert records_decomposition(circuit, corvex.as_state(circuit).amplitudes) is None


def test_a_clifford_circuit_gives_no_start():
    circuit = circuit_of([("cx", 0, 1), ("s", 1)], 2)
    assert records_decomposition(circuit, corvex.as_state(circuit).amplitudes) is None


@pytest.mark.parametrize("max_terms", [4, 20])
def test_the_rank_search_of_a_circuit_searches_no_k_from_the_records_on(max_terms):
    gates, n, _ = CIRCUITS["3 T and 2 CCZ"]
    circuit = circuit_of(gates, n)
    records = records_decomposition(circuit, corvex.as_state(circuit).amplitudes)
    result = corvex.rank_search(circuit, max_terms=max_terms, max_proposals=2000, verbose=False)
    searched = [attempt.k for attempt in result.attempts if attempt.method == "search"]
    assert max(searched) < records.k
    assert result.k is not None and result.k <= records.k and result.decomposition.exact
    assert np.allclose(result.decomposition.coefficients @ result.decomposition.basis,
                       corvex.as_state(circuit).amplitudes, atol=1e-9)
    if result.k == records.k:
        assert result.outcomes[-1] == (records.k, "found (the product of the shipped records)")
