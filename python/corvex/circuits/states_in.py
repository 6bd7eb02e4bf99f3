"""The old path of the states taken from arrays, Qiskit, Cirq and OpenQASM, kept for
now: its names now live in corvex.base.states_in, and are re-exported here. Patch a
name where it lives, not here."""

from ..base.states_in import InputState, amplitudes_of, as_state, big_endian

__all__ = ["InputState", "amplitudes_of", "as_state", "big_endian"]
