"""Circuits in and out: states taken from Qiskit, Cirq and OpenQASM (as_state), and
stabilizer states given back as Stim and Qiskit objects or as Clifford circuits of
the module's gates for any prime dimension."""

from ..base.states_in import InputState, as_state
from .preparation import Gate, PreparationCircuit, apply_gates, preparation_circuit
from .stabilizers_out import decomposition_circuits, to_qiskit, to_stim_circuit, to_stim_tableau

__all__ = [
    "Gate",
    "InputState",
    "PreparationCircuit",
    "apply_gates",
    "as_state",
    "decomposition_circuits",
    "preparation_circuit",
    "to_qiskit",
    "to_stim_circuit",
    "to_stim_tableau",
]
