"""Stabilizer states out: a qubit stabilizer state (a closest state, a term of a
decomposition) as a Stim tableau or circuit or a Qiskit circuit or StabilizerState,
and a decomposition as the (coefficient, circuit) terms a stabilizer-rank simulator
takes. Stim and Qiskit qubit j is our qudit j (see corvex.base.states_in)."""

from __future__ import annotations

import math
from typing import Any

import numpy as np
from numpy.typing import NDArray

from ..base.optional import require
from ..base.states_in import as_state, big_endian
from .preparation import Gate, PreparationCircuit, apply_gates, gate_order, preparation_circuit

# How far a state may be from the stabilizer state a circuit prepares: the norm of
# their difference, both normalised and the global phase matched (not 1 - |overlap|,
# which is the square of that distance over 2, and would let a state 3e-3 away pass).
# Stim computes its state vectors in single precision.
ATOL = 1e-8
STIM_ATOL = 1e-5

FORMS = ("stim", "qiskit", "gates")


def _qubit_state(state: Any) -> tuple[NDArray[np.complex128], int]:
    given = as_state(state)
    if given.p != 2:
        raise ValueError(f"Stim and Qiskit's stabilizer tools take qubits; this state has qudits of dimension "
                         f"{given.p}: use corvex.preparation_circuit.")
    vector = np.asarray(given.amplitudes, dtype=np.complex128)
    norm = np.linalg.norm(vector)
    if not np.isfinite(norm) or norm == 0:
        raise ValueError("the state is zero or not finite.")
    return vector / norm, given.n


def _phase_against(prepared: NDArray[np.complex128], vector: NDArray[np.complex128], what: str,
                   atol: float) -> complex:
    """The unit phase e^(i t) with prepared = e^(i t) vector (both normalised), or a
    ValueError when they differ by more than a phase: when prepared is farther than
    atol from e^(i t) vector, for the best t."""
    overlap = complex(np.vdot(vector, prepared))
    # Measured directly, not as sqrt(2 - 2 |overlap|), which turns the rounding of a
    # single-precision vector's norm into a distance.
    distance = float(np.linalg.norm(prepared - overlap / abs(overlap) * vector)) if overlap else math.inf
    if not distance <= atol:
        raise ValueError(f"the state is not a stabilizer state: {what} reaches overlap {abs(overlap):.6g} with it "
                         f"(distance {distance:.3g}, beyond {atol:g}).")
    return overlap / abs(overlap)


def to_stim_tableau(state: Any) -> Any:
    """The Stim tableau of a qubit stabilizer state: the Clifford whose action on
    |0...0> prepares it (up to its global phase), Stim qubit j being our qudit j.

    Arguments:
        state: the 2^n amplitudes of a stabilizer state, or anything corvex.as_state
            accepts (any norm and global phase), within STIM_ATOL of one: normalised,
            and its phase matched, its difference from the stabilizer state has at
            most that norm.

    Returns:
        A stim.Tableau; tableau.to_state_vector(endian="big") gives the state up to
        a global phase.

    Raises:
        ValueError: not a qubit stabilizer state (Stim's message follows ours).
        ImportError: without the optional group `stim`.

    Example:
        >>> tableau = to_stim_tableau(np.array([1, 0, 0, 1j]))
        >>> [str(tableau.z_output(q)) for q in range(2)]
        ['+ZZ', '+XY']
    """
    stim = require("stim", "corvex.to_stim_tableau")
    vector, _ = _qubit_state(state)
    try:
        tableau = stim.Tableau.from_state_vector(vector, endian="big")
    except ValueError as error:
        raise ValueError(f"the state is not a stabilizer state, as Stim says: {error}") from error
    _phase_against(np.asarray(tableau.to_state_vector(endian="big"), dtype=np.complex128), vector,
                   "Stim's tableau", STIM_ATOL)
    return tableau


def to_stim_circuit(state: Any) -> Any:
    """A Stim circuit of Clifford gates that prepares the qubit stabilizer state from
    |0...0>, up to its global phase.

    Arguments:
        state: as for to_stim_tableau.

    Returns:
        A stim.Circuit (gates H, S, CX and their kin, no measurements).

    Raises:
        ValueError, ImportError: as to_stim_tableau.

    Example:
        >>> print(to_stim_circuit(np.array([1, 0, 0, 1]) / np.sqrt(2)))
        H 1
        CX 1 0
    """
    return to_stim_tableau(state).to_circuit(method="elimination")


_QISKIT_GATES = {"H": "h", "S": "s", "CX": "cx", "CZ": "cz", "X": "x", "Z": "z"}


def _qiskit_circuit(circuit: PreparationCircuit) -> Any:
    qiskit = require("qiskit", "corvex.to_qiskit")
    out = qiskit.QuantumCircuit(circuit.n)
    for gate in circuit.gates:
        for _ in range(gate.power % gate_order(gate.name, 2)):
            getattr(out, _QISKIT_GATES[gate.name])(*gate.qudits)
    return out


def to_qiskit(state: Any, *, stabilizer_state: bool = False) -> Any:
    """A Qiskit circuit of Clifford gates (h, s, cx, cz, x, z) that prepares the qubit
    stabilizer state from |0...0> up to its global phase, or its
    qiskit.quantum_info.StabilizerState. Qiskit qubit j is our qudit j: Qiskit's
    Statevector of the circuit holds our amplitudes in little-endian order.

    Arguments:
        state: as for to_stim_tableau.
        stabilizer_state: return a StabilizerState instead of the circuit.

    Returns:
        A qiskit.QuantumCircuit, or a qiskit.quantum_info.StabilizerState.

    Raises:
        ValueError: not a qubit stabilizer state.
        ImportError: without the optional group `qiskit`.

    Example:
        >>> print(to_qiskit(np.array([1, 0, 0, 1]) / np.sqrt(2)).count_ops())
        OrderedDict([('h', 1), ('cx', 1)])
    """
    vector, n = _qubit_state(state)
    circuit = _qiskit_circuit(preparation_circuit(vector, n, 2, atol=ATOL))
    if stabilizer_state:
        return require("qiskit", "corvex.to_qiskit").quantum_info.StabilizerState(circuit)
    return circuit


def _prepared(form: str, circuit: Any, n: int, p: int) -> NDArray[np.complex128]:
    """The amplitudes `circuit` prepares from |0...0>, simulated by its own library."""
    if form == "stim":
        simulator = require("stim", "a decomposition in Stim circuits").TableauSimulator()
        simulator.do(circuit)
        # The simulator holds fewer qubits when the last ones are never touched.
        vector = np.asarray(simulator.state_vector(endian="big"), dtype=np.complex128)
        return np.kron(vector, np.eye(1, 2 ** n // len(vector), 0)[0])
    if form == "qiskit":
        data = require("qiskit", "a decomposition in Qiskit circuits").quantum_info.Statevector(circuit).data
        return big_endian(data, n, 2)
    zero = np.zeros(p**n, dtype=np.complex128)
    zero[0] = 1
    return apply_gates(circuit.gates, zero, n, p)


def decomposition_circuits(decomposition: Any, form: str = "stim") -> list[tuple[complex, Any]]:
    """The terms of a stabilizer decomposition as (coefficient, circuit) pairs, the
    input of a stabilizer-rank simulator: sum_j coefficient_j C_j |0...0> equals
    sum_j c_j basis_j exactly (the coefficients take up each circuit's global phase,
    which is found by simulating it with its own library).

    Arguments:
        decomposition: a corvex.StabilizerDecomposition (or anything with n, p,
            basis and coefficients), found or loaded.
        form: "stim" (stim.Circuit, qubits), "qiskit" (qiskit.QuantumCircuit,
            qubits) or "gates" (PreparationCircuit, any prime p).

    Returns:
        A list of (complex coefficient, circuit), one per term, in the order of the
        basis.

    Raises:
        ValueError: an unknown form, qudits for "stim" or "qiskit", a term that is not
            a stabilizer state.
        ImportError: without the optional group of the form.

    Example:
        >>> d = corvex.stabilizer_decomposition(corvex.t_state(2), 2, 2, 2, verbose=False)
        >>> terms = decomposition_circuits(d, "gates")
        >>> len(terms), all(gate.name in ("H", "S", "CX", "CZ", "X", "Z") for _, c in terms for gate in c.gates)
        (2, True)
    """
    if form not in FORMS:
        raise ValueError(f"form must be one of {', '.join(FORMS)}, got {form!r}.")
    n, p = decomposition.n, decomposition.p
    if form != "gates" and p != 2:
        raise ValueError(f"{form} circuits hold qubits; this decomposition has qudits of dimension {p}: "
                         "use form=\"gates\".")
    terms = []
    for row, coefficient in zip(np.asarray(decomposition.basis), np.asarray(decomposition.coefficients)):
        norm = np.linalg.norm(row)
        if form == "stim":
            circuit = to_stim_circuit(row)
        elif form == "qiskit":
            circuit = to_qiskit(row)
        else:
            circuit = preparation_circuit(row, n, p, atol=ATOL)
        phase = _phase_against(_prepared(form, circuit, n, p), row / norm, f"its {form} circuit",
                               STIM_ATOL if form == "stim" else ATOL)
        terms.append((complex(coefficient * norm / phase), circuit))
    return terms
