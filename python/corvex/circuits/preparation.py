"""Clifford circuits that prepare a stabilizer state of n qudits of any prime
dimension p from |0...0>, written with the module's Clifford gates (Fourier H, phase
S, controlled shift CX, controlled phase CZ) and the Weyl operators X and Z, and
their inverses.

The gates, on qudit values j, k in 0..p-1 with w = exp(2 pi i / p) (the module's
convention, src/core/base/clifford_gates):
    H |j> = p^(-1/2) sum_k w^(j k) |k>         (for p = 2 the Hadamard gate)
    S |j> = w^(j^2) |j> for odd p; diag(1, i) for p = 2
    CX |c, t> = |c, t + c>, CZ |a, b> = w^(a b) |a, b>
    X |j> = |j + 1>, Z |j> = w^j |j>
"""

from __future__ import annotations

from dataclasses import dataclass
from collections.abc import Iterable
from typing import Any, Optional

import numpy as np
from numpy.typing import NDArray

from ..base.stabilizer import describe_stabilizer_state
from ..base.states_in import as_state

GATE_NAMES = ("H", "S", "CX", "CZ", "X", "Z")


def gate_order(name: str, p: int) -> int:
    """The smallest m > 0 with gate^m = 1: 4 for H (H^2 |j> = |-j>; 2 for p = 2), 4
    for S on qubits, p for the others.

    Arguments:
        name: one of GATE_NAMES.
        p: the qudit dimension.

    Returns:
        The order of the gate.

    Raises:
        Nothing.

    Example:
        >>> gate_order("H", 3), gate_order("S", 2), gate_order("CX", 5)
        (4, 4, 5)
    """
    if name == "H":
        return 2 if p == 2 else 4
    if name == "S" and p == 2:
        return 4
    return p


@dataclass(frozen=True)
class Gate:
    """`name` applied `power` times to `qudits` (one qudit, or control and target).

    Attributes:
        name: "H", "S", "CX", "CZ", "X" or "Z".
        qudits: the qudit, or the control and the target (for CZ the two qudits).
        power: how many times the gate is applied (1 .. its order - 1).

    Example:
        >>> print(Gate("CX", (0, 2), 2))
        CX^2(0, 2)
    """

    name: str
    qudits: tuple[int, ...]
    power: int = 1

    def __str__(self) -> str:
        power = f"^{self.power}" if self.power != 1 else ""
        return f"{self.name}{power}({', '.join(map(str, self.qudits))})"


@dataclass(frozen=True, repr=False)
class PreparationCircuit:
    """A Clifford circuit of n qudits of dimension p: `gates`, applied in order to
    |0...0>, prepare the state up to a global phase, and `inverse` (the gates undone
    in reverse order) maps the state back to |0...0>.

    Attributes:
        n, p: the number of qudits and their dimension.
        gates: the Gate sequence that prepares the state.
        inverse: the Gate sequence that undoes it.

    Example:
        >>> circuit = preparation_circuit(np.array([1, 0, 0, 1]), 2, 2)
        >>> [str(gate) for gate in circuit.gates], [str(gate) for gate in circuit.inverse]
        (['H(0)', 'CX(0, 1)'], ['CX(0, 1)', 'H(0)'])
    """

    n: int
    p: int
    gates: tuple[Gate, ...]
    inverse: tuple[Gate, ...]

    def __repr__(self) -> str:
        shown = ", ".join(map(str, self.gates))
        return f"PreparationCircuit(n={self.n}, p={self.p}, gates=[{shown}])"


def _inverse(gates: list[Gate], p: int) -> tuple[Gate, ...]:
    return tuple(Gate(gate.name, gate.qudits, gate_order(gate.name, p) - gate.power) for gate in reversed(gates))


def preparation_circuit(state: Any, n: Optional[int] = None, p: Optional[int] = None, *,
                        atol: float = 1e-8) -> PreparationCircuit:
    """A Clifford circuit that prepares the stabilizer state `state` from |0...0>, up
    to its global phase, for any prime p.

    From the state's description (describe_stabilizer_state): H on each pivot qudit
    of the support gives the uniform superposition over span(support_basis), CX
    powers copy the pivots into the other columns, X powers move it to the offset,
    and Z, S and CZ powers put the phase u^E(x) (for qubits, S^linear and CZ^(q/2),
    since E is taken modulo 4 with even cross terms).

    Arguments:
        state: the p^n amplitudes of a stabilizer state, or anything corvex.as_state
            accepts (any norm and global phase).
        n, p: the number of qudits and their prime dimension.
        atol: as for describe_stabilizer_state.

    Returns:
        A PreparationCircuit with the gates and their inverse.

    Raises:
        ValueError: as describe_stabilizer_state, for a vector that is not a
            stabilizer state or of another shape.

    Example:
        >>> circuit = preparation_circuit(corvex.random_stabilizer_state(2, 3, seed=1), 2, 3)
        >>> all(gate.name in ("H", "S", "CX", "CZ", "X", "Z") for gate in circuit.gates)
        True
    """
    given = as_state(state, n, p)
    vector, n, p = given.amplitudes, given.n, given.p
    description = describe_stabilizer_state(vector, n, p, atol=atol)
    basis = description.support_basis
    pivots = [next(column for column, value in enumerate(row) if value) for row in basis]
    gates: list[Gate] = [Gate("H", (pivot,)) for pivot in pivots]
    for row, pivot in zip(basis, pivots):
        gates += [Gate("CX", (pivot, column), value) for column, value in enumerate(row)
                  if value and column != pivot]
    gates += [Gate("X", (qudit,), shift) for qudit, shift in enumerate(description.offset) if shift]
    # The pivots hold the coordinates x of the support point (the offset is zero there).
    for i, pivot in enumerate(pivots):
        if p == 2:
            if description.linear[i]:
                gates.append(Gate("S", (pivot,), description.linear[i]))
            continue
        if description.linear[i]:
            gates.append(Gate("Z", (pivot,), description.linear[i]))
        if description.quadratic[i][i]:
            gates.append(Gate("S", (pivot,), description.quadratic[i][i]))
    for i, row in enumerate(description.quadratic):
        for j in range(i + 1, len(row)):
            power = row[j] // 2 if p == 2 else row[j]
            if power:
                gates.append(Gate("CZ", (pivots[i], pivots[j]), power))
    return PreparationCircuit(n=n, p=p, gates=tuple(gates), inverse=_inverse(gates, p))


def apply_gates(gates: Iterable[Gate], vector: Any, n: int, p: int) -> NDArray[np.complex128]:
    """The amplitudes after applying `gates` (Gate objects, in order) to `vector` (p^n
    amplitudes, qudit 0 the most significant digit).

    Arguments:
        gates: an iterable of Gate, e.g. a PreparationCircuit's gates or inverse.
        vector: the p^n amplitudes.
        n, p: the number of qudits and their dimension.

    Returns:
        The new complex128 amplitudes.

    Raises:
        ValueError: an unknown gate name or a qudit out of range.

    Example:
        >>> circuit = preparation_circuit(corvex.random_stabilizer_state(3, 3, seed=2), 3, 3)
        >>> zero = np.zeros(27); zero[0] = 1
        >>> np.allclose(apply_gates(circuit.inverse, apply_gates(circuit.gates, zero, 3, 3), 3, 3), zero)
        True
    """
    tensor = np.asarray(vector, dtype=np.complex128).reshape((p,) * n).copy()
    w = np.exp(2j * np.pi / p)
    values = np.arange(p)
    fourier = w ** np.outer(values, values) / np.sqrt(p)
    phase = np.array([1, 1j]) if p == 2 else w ** (values**2 % p)
    for gate in gates:
        if gate.name not in GATE_NAMES or any(not 0 <= q < n for q in gate.qudits):
            raise ValueError(f"cannot apply {gate} to {n} qudits.")
        for _ in range(gate.power % gate_order(gate.name, p)):
            tensor = _apply_once(tensor, gate, p, fourier, phase, w)
    return np.asarray(tensor.reshape(-1), dtype=np.complex128)


def _apply_once(tensor: NDArray[np.complex128], gate: Gate, p: int, fourier: NDArray[np.complex128],
                phase: NDArray[np.complex128], w: complex) -> NDArray[np.complex128]:
    if gate.name in ("H", "S", "X", "Z"):
        (q,) = gate.qudits
        matrix = {"H": fourier, "S": np.diag(phase), "X": np.roll(np.eye(p), 1, axis=0),
                  "Z": np.diag(w ** np.arange(p))}[gate.name]
        return np.moveaxis(np.tensordot(matrix, tensor, axes=([1], [q])), 0, q)
    a, b = gate.qudits
    values = np.arange(p)
    if gate.name == "CZ":
        # w^(a b) is symmetric in the two qudits, so their order does not matter.
        shape = [1] * tensor.ndim
        shape[a], shape[b] = p, p
        return np.asarray(tensor * (w ** np.outer(values, values)).reshape(shape), dtype=np.complex128)
    # CX: the target's value t + c holds what was at t.
    moved = np.moveaxis(tensor, (a, b), (0, 1))
    shifted = np.stack([np.roll(moved[c], c, axis=0) for c in range(p)])
    return np.moveaxis(shifted, (0, 1), (a, b))
