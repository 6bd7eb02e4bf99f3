"""Stabilizer states out as Cirq circuits, for qubits and for qudits of any prime
dimension: the gates of preparation_circuit on cirq.LineQid(j, p), our qudit j (the
order in which as_state reads a Cirq circuit back)."""

from __future__ import annotations

from typing import Any, Optional

import numpy as np
from numpy.typing import NDArray

from ..base.optional import require
from .preparation import Gate, PreparationCircuit, apply_gates, gate_order, preparation_circuit


def _matrix(gate: Gate, p: int) -> NDArray[np.complex128]:
    """The unitary of `gate` (on qudits 0, or 0 and 1) by its action on each basis
    state, so that it is the matrix apply_gates applies."""
    count = len(gate.qudits)
    moved = Gate(gate.name, tuple(range(count)), gate.power)
    columns = [apply_gates([moved], np.eye(p**count)[j], count, p) for j in range(p**count)]
    return np.array(columns, dtype=np.complex128).T


def to_cirq(state: Any, n: Optional[int] = None, p: Optional[int] = None, *, atol: float = 1e-8) -> Any:
    """A Cirq circuit of Clifford gates that prepares the stabilizer state from
    |0...0> up to its global phase, on cirq.LineQid(j, p) for our qudit j (for p = 2
    too, so that the qudits' dimension is in the circuit); each gate is a
    cirq.MatrixGate named as the module's gate (H, S, CX, CZ, X, Z, with its power).

    Arguments:
        state: a stabilizer state, as preparation_circuit takes it, or a
            PreparationCircuit.
        n, p: the number of qudits and their dimension, or None to take the state's.
        atol: as for preparation_circuit.

    Returns:
        A cirq.Circuit; corvex.as_state of it gives the state up to a global phase.

    Raises:
        ValueError: as preparation_circuit, for a state that is not a stabilizer state.
        ImportError: without the optional group `cirq`.

    Example:
        >>> circuit = to_cirq(corvex.random_stabilizer_state(2, 3, seed=1))
        >>> sorted(circuit.all_qubits())[0]
        cirq.LineQid(0, dimension=3)
    """
    cirq = require("cirq", "corvex.to_cirq")
    circuit = state if isinstance(state, PreparationCircuit) else preparation_circuit(state, n, p, atol=atol)
    qudits = cirq.LineQid.range(circuit.n, dimension=circuit.p)
    operations = []
    for gate in circuit.gates:
        power = gate.power % gate_order(gate.name, circuit.p)
        if power == 0:
            continue
        name = gate.name if power == 1 else f"{gate.name}^{power}"
        matrix_gate = cirq.MatrixGate(_matrix(gate, circuit.p), name=name, qid_shape=(circuit.p,) * len(gate.qudits))
        operations.append(matrix_gate.on(*(qudits[q] for q in gate.qudits)))
    # Idle qudits are named too, so that the circuit holds all n of them.
    operations += [cirq.IdentityGate(qid_shape=(circuit.p,)).on(q) for q in qudits]
    return cirq.Circuit(operations)
