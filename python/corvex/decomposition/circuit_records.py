"""A decomposition of the state a circuit prepares, from the shipped records: each
T, CS or CCZ gate of its plan (corvex.decomposition.gate_plan: Qiskit, Cirq or
OpenQASM, the other gates Clifford) is applied by a gadget that consumes its magic
state, D|+...+>, so the state is a Clifford image, projected, of the product of
those magic states, and the product of their records' terms gives as many terms for
the circuit (T^3 and CCZ^2: 3 x 4 = 12). rank_search starts from it.

The gadget of a diagonal gate D on qubits q: CX from each q onto its ancilla, which
holds D|+...+>, then the projection of the ancillas onto |0...0>, which leaves D
applied to the data (times 2^(-k/2)). The coefficients are fitted again afterwards,
so the factors need no bookkeeping."""

from __future__ import annotations

import time
from typing import Any, Optional

import numpy as np
from numpy.typing import NDArray

from .catalogue_products import record_terms
from .gate_plan import MAGIC_QUBITS, PlannedGate, circuit_plan
from .results import StabilizerDecomposition
from .search import _fitted

# The most qubits, data and ancillas together, the gadgets are applied on.
_LARGEST_GADGET = 22


def _apply(tensor: NDArray[np.complex128], matrix: NDArray[Any], qubits: tuple[int, ...]) -> NDArray[np.complex128]:
    """`matrix` (big-endian over `qubits`) applied to each big-endian state of the
    tensor (axis 0 numbers the states)."""
    order = [q + 1 for q in qubits]
    k = len(order)
    moved = np.tensordot(np.asarray(matrix).reshape((2,) * (2 * k)), tensor, axes=(range(k, 2 * k), order))
    return np.moveaxis(moved, range(k), order)


def _cx(tensor: NDArray[np.complex128], control: int, target: int) -> NDArray[np.complex128]:
    """CX from qubit `control` onto qubit `target` of each state of the tensor."""
    out = tensor.copy()
    index: list[Any] = [slice(None)] * tensor.ndim
    index[control + 1] = 1
    out[tuple(index)] = np.flip(tensor[tuple(index)], axis=target + 1 if target < control else target)
    return out


def _ancillas(plan: list[PlannedGate], n: int, counts: dict[str, int]) -> dict[int, range]:
    """The ancillas of each magic gate of the plan (by its index): one block per kind
    after the data, in the order of the gates' layers (and qubits within a layer), so
    that the terms do not depend on how a frontend orders gates that commute."""
    layer = [0] * n
    keys: dict[str, list[tuple[int, tuple[int, ...], int]]] = {kind: [] for kind in counts}
    for index, step in enumerate(plan):
        depth = max(layer[q] for q in step.qubits) + 1
        for q in step.qubits:
            layer[q] = depth
        if step.name != "clifford":
            keys[step.name].append((depth, tuple(sorted(step.qubits)), index))
    ancillas: dict[int, range] = {}
    start = n
    for kind in counts:
        for _, _, index in sorted(keys[kind]):
            ancillas[index] = range(start, start + MAGIC_QUBITS[kind])
            start += MAGIC_QUBITS[kind]
    return ancillas


def records_decomposition(circuit: Any, vector: NDArray[np.complex128]) -> Optional[StabilizerDecomposition]:
    """The decomposition of the state a circuit prepares (its amplitudes `vector`,
    qudit 0 the most significant digit) given by the product of the records of its
    gates' magic states, or None for a circuit with none of them, with another
    non-Clifford gate, or with more than 22 qubits and ancillas together.

    Arguments:
        circuit: a qiskit.QuantumCircuit, a cirq.Circuit of qubits or an OpenQASM
            program (as corvex.decomposition.gate_plan.circuit_plan), without
            measurements.
        vector: the amplitudes it prepares (corvex.as_state).

    Returns:
        A StabilizerDecomposition (method "records"; its terms that the projection
        sends to zero dropped, the coefficients fitted by least squares), or None.

    Raises:
        ImportError: without the optional group the circuit's frontend needs.

    Example:
        >>> import qiskit
        >>> circuit = qiskit.QuantumCircuit(2); _ = circuit.h([0, 1]); _ = circuit.t([0, 1])
        >>> found = records_decomposition(circuit, corvex.as_state(circuit).amplitudes)
        >>> found.k, found.exact
        (2, True)
    """
    started = time.monotonic()
    planned = circuit_plan(circuit)
    if planned is None:
        return None
    n, plan = planned
    counts = {kind: sum(1 for step in plan if step.name == kind) for kind in sorted(MAGIC_QUBITS)}
    counts = {kind: count for kind, count in counts.items() if count}
    if not counts or n + sum(MAGIC_QUBITS[kind] * count for kind, count in counts.items()) > _LARGEST_GADGET:
        return None
    terms = record_terms(tuple(counts.items()), 2)
    if terms is None:
        return None
    ancillas = _ancillas(plan, n, counts)
    projected = []
    qubits = n + terms.shape[1].bit_length() - 1
    # The terms in blocks of at most 2^22 amplitudes, each block through the plan at once.
    block = max(1, 2 ** (_LARGEST_GADGET - qubits))
    for start in range(0, len(terms), block):
        rows = terms[start:start + block]
        tensor = np.zeros((len(rows), 2**n, rows.shape[1]), dtype=np.complex128)
        tensor[:, 0, :] = rows
        tensor = tensor.reshape((len(rows),) + (2,) * qubits)
        for index, step in enumerate(plan):
            if step.matrix is not None:
                tensor = _apply(tensor, step.matrix, step.qubits)
                continue
            for qubit, ancilla in zip(sorted(step.qubits), ancillas[index]):
                tensor = _cx(tensor, qubit, ancilla)
        for kept in tensor.reshape(len(rows), 2**n, -1)[:, :, 0]:
            norm = float(np.linalg.norm(kept))
            if norm > 1e-12:
                projected.append(kept / norm)
    if not projected:
        return None
    basis = np.array(projected, dtype=np.complex128)
    return _fitted(vector, basis, n=n, p=2, seed=0, stop="records", proposals=0, cycles=0,
                   seconds=time.monotonic() - started, method="records",
                   settings={"records": [f"{kind}^{count}" for kind, count in counts.items()]})


__all__ = ["records_decomposition"]
