"""A qubit circuit as a plan of gates that the shipped records can decompose: each
gate is Clifford, or one whose magic state has records (T, CS, CCZ), with Clifford
gates around it (T^dagger = S^dagger T, Toffoli = H CCZ H on its target). One plan
per frontend: a Qiskit circuit, an OpenQASM program (through its Qiskit parse) and a
Cirq circuit of qubits, in the qubit order as_state gives each (Qiskit qubit j and
the j-th sorted Cirq qubit are our qudit j).

Every gate is judged by its unitary alone, so a phase gate p(pi/4) is a T gate
whatever its frontend calls it."""

from __future__ import annotations

from typing import Any, NamedTuple, Optional

import numpy as np
from numpy.typing import NDArray

from ..base.optional import require
from ..base.qasm_program import parse_program, read_program

# The largest gate judged: its unitary has 4^k entries.
_LARGEST_GATE = 8
_TOLERANCE = 1e-9
_H = np.array([[1, 1], [1, -1]]) / np.sqrt(2)
_X = np.array([[0, 1], [1, 0]])
_Z = np.diag([1, -1])
# The gates with a magic state among the records, as unitaries (qubit 0 of the gate
# the most significant bit).
MAGIC_GATES = {"t": np.diag([1, np.exp(1j * np.pi / 4)]), "cs": np.diag([1, 1, 1, 1j]),
               "ccz": np.diag([1, 1, 1, 1, 1, 1, 1, -1])}
# The qubits of each magic state.
MAGIC_QUBITS = {name: int(np.log2(len(matrix))) for name, matrix in MAGIC_GATES.items()}


class PlannedGate(NamedTuple):
    """One step of a plan: a Clifford gate (name "clifford", with its unitary, qubit 0
    of `qubits` the most significant bit) or a magic gate ("t", "cs" or "ccz",
    matrix None), on our qubits."""

    name: str
    qubits: tuple[int, ...]
    matrix: Optional[NDArray[np.complex128]] = None


def _on_qubit(single: NDArray[Any], j: int, k: int) -> NDArray[np.complex128]:
    """The one-qubit `single` on qubit j of k, as a 2^k x 2^k matrix."""
    return np.kron(np.kron(np.eye(2**j), single), np.eye(2 ** (k - j - 1))).astype(np.complex128)


def _is_pauli(matrix: NDArray[np.complex128]) -> bool:
    """Whether the unitary is a Pauli string times a phase: one entry of modulus 1 per
    row (so the others are zero), at column row XOR x, with the signs of a Z part."""
    size = len(matrix)
    x = int(np.argmax(np.abs(matrix[0])))
    rows = np.arange(size)
    entries = matrix[rows, rows ^ x]
    if not np.allclose(np.abs(entries), 1, atol=_TOLERANCE):
        return False
    signs = entries / entries[0]
    bits = [size >> (b + 1) for b in range(size.bit_length() - 1)]
    z = [np.real(signs[bit]) < 0 for bit in bits]
    expected = np.array([(-1) ** sum(z_b for z_b, bit in zip(z, bits) if row & bit) for row in rows])
    return bool(np.allclose(signs, expected, atol=_TOLERANCE))


def is_clifford(matrix: NDArray[np.complex128]) -> bool:
    """Whether a unitary on k qubits maps each X_j and Z_j to a Pauli string.

    Arguments:
        matrix: a 2^k x 2^k unitary.

    Returns:
        True for a Clifford unitary (up to a global phase).

    Example:
        >>> is_clifford(np.diag([1, 1j])), is_clifford(MAGIC_GATES["t"])
        (True, False)
    """
    k = len(matrix).bit_length() - 1
    return all(_is_pauli(matrix @ _on_qubit(pauli, j, k) @ matrix.conj().T) for j in range(k) for pauli in (_X, _Z))


def _is_identity(matrix: NDArray[np.complex128]) -> bool:
    """Whether the unitary is the identity up to a global phase."""
    return bool(abs(abs(np.trace(matrix)) - len(matrix)) <= _TOLERANCE * len(matrix))


def _planned(matrix: NDArray[np.complex128], qubits: tuple[int, ...]) -> Optional[list[PlannedGate]]:
    """The gate `matrix` on `qubits` as Clifford steps and at most one magic gate, or
    None when it is neither Clifford nor a magic gate between Clifford ones."""
    if not qubits:
        return []
    if is_clifford(matrix):
        return [PlannedGate("clifford", qubits, matrix)]
    k = len(qubits)
    for name, magic in MAGIC_GATES.items():
        if len(magic) != len(matrix):
            continue
        # U = C M B with B the identity, or H on one qubit (a Toffoli's target): C = U B^dagger M^dagger.
        for before in [np.eye(2**k, dtype=np.complex128)] + [_on_qubit(_H, j, k) for j in range(k)]:
            after = matrix @ before.conj().T @ magic.conj().T
            if is_clifford(after):
                steps = [] if _is_identity(before) else [PlannedGate("clifford", qubits, before)]
                steps.append(PlannedGate(name, qubits))
                if not _is_identity(after):
                    steps.append(PlannedGate("clifford", qubits, after))
                return steps
    return None


def _plan_of(gates: list[tuple[NDArray[np.complex128], tuple[int, ...]]]) -> Optional[list[PlannedGate]]:
    plan: list[PlannedGate] = []
    for matrix, qubits in gates:
        steps = _planned(np.asarray(matrix, dtype=np.complex128), qubits)
        if steps is None:
            return None
        plan += steps
    return plan


def _qiskit_gates(circuit: Any) -> Optional[list[tuple[NDArray[np.complex128], tuple[int, ...]]]]:
    quantum_info = require("qiskit", "a rank search of a Qiskit circuit").quantum_info
    gates = []
    for instruction in circuit.data:
        operation = instruction.operation
        if operation.name in ("barrier", "delay"):
            continue
        qubits = tuple(circuit.find_bit(q).index for q in instruction.qubits)
        if len(qubits) > _LARGEST_GATE:
            return None
        try:
            matrix = quantum_info.Operator(operation).data
        except Exception:  # Qiskit raises its own error for an instruction without a unitary
            return None
        # Qiskit's matrix is little-endian over the gate's qubits: big-endian over them reversed.
        gates.append((matrix, qubits[::-1]))
    return gates


def _cirq_gates(circuit: Any) -> Optional[list[tuple[NDArray[np.complex128], tuple[int, ...]]]]:
    cirq = require("cirq", "a rank search of a Cirq circuit")
    qubits = sorted(circuit.all_qubits())
    if any(dimension != 2 for dimension in cirq.qid_shape(qubits)):
        return None
    index = {qubit: j for j, qubit in enumerate(qubits)}
    gates = []
    for operation in circuit.all_operations():
        if len(operation.qubits) > _LARGEST_GATE or not cirq.has_unitary(operation):
            return None
        gates.append((cirq.unitary(operation), tuple(index[q] for q in operation.qubits)))
    return gates


def circuit_plan(circuit: Any) -> Optional[tuple[int, list[PlannedGate]]]:
    """The number of qubits of a circuit and its plan, or None when it is not a
    circuit of these frontends or has a gate the records cannot decompose.

    Arguments:
        circuit: a qiskit.QuantumCircuit, a cirq.Circuit of qubits (sorted, as
            as_state orders them), or an OpenQASM program (its text or the path of
            its file, as as_state takes them).

    Returns:
        (n, plan), or None.

    Raises:
        ImportError: without the optional group the frontend needs.

    Example:
        >>> n, plan = circuit_plan("OPENQASM 2.0; include \\"qelib1.inc\\"; qreg q[2]; h q[0]; tdg q[1];")
        >>> n, [step.name for step in plan]
        (2, ['clifford', 't', 'clifford'])
    """
    module = type(circuit).__module__.split(".")[0]
    if module == "qiskit" and type(circuit).__qualname__ == "QuantumCircuit":
        n, gates = circuit.num_qubits, _qiskit_gates(circuit)
    elif module == "cirq" and hasattr(circuit, "all_operations"):
        n, gates = len(circuit.all_qubits()), _cirq_gates(circuit)
    else:
        program = read_program(circuit) if isinstance(circuit, str) or hasattr(circuit, "__fspath__") else None
        if program is None:
            return None
        parsed = parse_program(program)
        n, gates = parsed.num_qubits, _qiskit_gates(parsed)
    plan = None if gates is None else _plan_of(gates)
    return None if plan is None else (n, plan)


__all__ = ["MAGIC_GATES", "MAGIC_QUBITS", "PlannedGate", "circuit_plan", "is_clifford"]
