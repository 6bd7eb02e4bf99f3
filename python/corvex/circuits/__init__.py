"""Circuits in and out: states taken from Qiskit, Cirq and OpenQASM (as_state), and
stabilizer states given back as Stim and Qiskit objects, as Cirq circuits or as
Clifford circuits of the module's gates for any prime dimension, and qubit Weyl
strings to and from Stim's and Qiskit's Pauli strings."""

from ..base.states_in import InputState, as_state
from .cirq_out import to_cirq
from .pauli_strings import from_qiskit_pauli, from_stim_pauli, to_qiskit_pauli, to_stim_pauli
from .preparation import Gate, PreparationCircuit, apply_gates, preparation_circuit
from .stabilizers_out import decomposition_circuits, to_qiskit, to_stim_circuit, to_stim_tableau

__all__ = [
    "Gate",
    "InputState",
    "PreparationCircuit",
    "apply_gates",
    "as_state",
    "decomposition_circuits",
    "from_qiskit_pauli",
    "from_stim_pauli",
    "preparation_circuit",
    "to_cirq",
    "to_qiskit",
    "to_qiskit_pauli",
    "to_stim_circuit",
    "to_stim_pauli",
    "to_stim_tableau",
]
