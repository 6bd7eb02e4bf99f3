"""A decomposition of the state a Qiskit circuit prepares, from the shipped records:
each T, CS or CCZ gate (and T^dagger, CS^dagger and Toffoli, by Clifford gates
beside them) is applied by a gadget that consumes its magic state, D|+...+>, so the
state is a Clifford image, projected, of the product of those magic states, and
the product of their records' terms gives as many terms for the circuit (T^3 and
CCZ^2: 3 x 4 = 12). rank_search starts from it.

The gadget of a diagonal gate D on qubits q: CX from each q onto its ancilla, which
holds D|+...+>, then the projection of the ancillas onto |0...0>, which leaves D
applied to the data (times 2^(-k/2)). The coefficients are fitted again afterwards,
so the factors need no bookkeeping."""

from __future__ import annotations

import time
from typing import Any, Optional

import numpy as np
from numpy.typing import NDArray

from ..base.optional import require
from .records import known_decompositions
from .results import StabilizerDecomposition, load_decomposition
from .search import _fitted

# The magic state (a catalogue name) each gate consumes, and the Clifford gates (by
# the name of Qiskit's class, on the gate's own qubits) applied before and after it:
# T^dagger = T S^dagger, CS^dagger = CS CZ, Toffoli = H CCZ H on the target.
_MAGIC = {"t": ("t", (), ()), "tdg": ("t", (("SdgGate", (0,)),), ()), "cs": ("cs", (), ()),
          "csdg": ("cs", (("CZGate", (0, 1)),), ()), "ccz": ("ccz", (), ()),
          "ccx": ("ccz", (("HGate", (2,)),), (("HGate", (2,)),))}
_MAGIC_QUBITS = {"t": 1, "cs": 2, "ccz": 3}
_SKIPPED = ("barrier", "id", "delay")


def _apply(tensor: NDArray[np.complex128], matrix: NDArray[Any], qubits: list[int]) -> NDArray[np.complex128]:
    """`matrix` (Qiskit's, little-endian over `qubits`) applied to the big-endian tensor."""
    order = qubits[::-1]
    k = len(order)
    moved = np.tensordot(np.asarray(matrix).reshape((2,) * (2 * k)), tensor, axes=(range(k, 2 * k), order))
    return np.moveaxis(moved, range(k), order)


def _cx(tensor: NDArray[np.complex128], control: int, target: int) -> NDArray[np.complex128]:
    """CX from qubit `control` onto qubit `target` of the tensor."""
    out = tensor.copy()
    index: list[Any] = [slice(None)] * tensor.ndim
    index[control] = 1
    out[tuple(index)] = np.flip(tensor[tuple(index)], axis=target if target < control else target - 1)
    return out


def _record_terms(name: str, copies: int) -> NDArray[np.complex128]:
    """The terms of copies magic states `name`: the largest shipped records, tensored."""
    records = known_decompositions()
    rows = np.ones((1, 1), dtype=np.complex128)
    left = copies
    while left:
        take = max(m for m in range(1, left + 1) if f"{name}^{m}" in records)
        basis = np.asarray(load_decomposition(records[f"{name}^{take}"]).basis)
        rows = np.einsum("ia,jb->ijab", rows, basis).reshape(len(rows) * len(basis), -1)
        left -= take
    return rows


def _plan(circuit: Any) -> Optional[list[tuple[str, Any, list[int]]]]:
    """The circuit as steps (kind, matrix or magic name, qubits): Clifford gates with
    their matrices, and the gates with a magic state; None when another gate (not
    Clifford, and without a record) is there."""
    qiskit = require("qiskit", "a rank search of a Qiskit circuit")
    quantum_info = qiskit.quantum_info
    steps: list[tuple[str, Any, list[int]]] = []
    for instruction in circuit.data:
        operation = instruction.operation
        qubits = [circuit.find_bit(q).index for q in instruction.qubits]
        if operation.name in _SKIPPED:
            continue
        if operation.name in _MAGIC:
            magic, before, after = _MAGIC[operation.name]
            cliffords = [[("clifford", quantum_info.Operator(getattr(qiskit.circuit.library, gate)()).data,
                           [qubits[i] for i in where]) for gate, where in side] for side in (before, after)]
            steps += [*cliffords[0], ("magic", magic, qubits), *cliffords[1]]
            continue
        try:
            quantum_info.Clifford(operation)
        except Exception:  # Qiskit raises its own error for a gate that is not Clifford
            return None
        steps.append(("clifford", quantum_info.Operator(operation).data, qubits))
    return steps


def records_decomposition(circuit: Any, vector: NDArray[np.complex128]) -> Optional[StabilizerDecomposition]:
    """The decomposition of the state a Qiskit circuit prepares (its amplitudes
    `vector`, qudit 0 the most significant digit) given by the product of the
    records of its gates' magic states, or None for a circuit with none of them or
    with another non-Clifford gate.

    Arguments:
        circuit: a qiskit.QuantumCircuit without measurements.
        vector: the amplitudes it prepares (corvex.as_state).

    Returns:
        A StabilizerDecomposition (method "records"; its terms that the projection
        sends to zero dropped, the coefficients fitted by least squares), or None.

    Raises:
        ImportError: without the optional group `qiskit`.

    Example:
        >>> import qiskit
        >>> circuit = qiskit.QuantumCircuit(2); _ = circuit.h([0, 1]); _ = circuit.t([0, 1])
        >>> found = records_decomposition(circuit, corvex.as_state(circuit).amplitudes)
        >>> found.k, found.exact
        (2, True)
    """
    started = time.monotonic()
    steps = _plan(circuit)
    if steps is None:
        return None
    n = circuit.num_qubits
    kinds = sorted({what for kind, what, _ in steps if kind == "magic"})
    if not kinds:
        return None
    # The ancillas of each kind of magic state, in one block per kind after the data.
    first: dict[str, int] = {}
    ancillas = n
    for kind in kinds:
        first[kind] = ancillas
        ancillas += _MAGIC_QUBITS[kind] * sum(1 for s, what, _ in steps if s == "magic" and what == kind)
    terms = np.ones((1, 1), dtype=np.complex128)
    for kind in kinds:
        rows = _record_terms(kind, sum(1 for s, what, _ in steps if s == "magic" and what == kind))
        terms = np.einsum("ia,jb->ijab", terms, rows).reshape(len(terms) * len(rows), -1)
    projected = []
    for row in terms:
        tensor = np.kron(np.eye(1, 2**n, 0)[0], row).reshape((2,) * ancillas)
        used = dict(first)
        for kind, what, qubits in steps:
            if kind == "clifford":
                tensor = _apply(tensor, what, qubits)
                continue
            for qubit in qubits:
                ancilla = used[what]
                used[what] += 1
                tensor = _cx(tensor, qubit, ancilla)
        kept = tensor.reshape(2**n, -1)[:, 0]
        norm = float(np.linalg.norm(kept))
        if norm > 1e-12:
            projected.append(kept / norm)
    if not projected:
        return None
    basis = np.array(projected, dtype=np.complex128)
    return _fitted(vector, basis, n=n, p=2, seed=0, stop="records", proposals=0, cycles=0,
                   seconds=time.monotonic() - started, method="records",
                   settings={"records": [f"{kind}^{sum(1 for s, w, _ in steps if s == 'magic' and w == kind)}"
                                         for kind in kinds]})


__all__ = ["records_decomposition"]
