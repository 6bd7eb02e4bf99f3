"""What every other area builds on: the shape of a state of n qudits of prime
dimension p and its checks (state_shape), the finiteness of numbers and strict JSON
(finite_numbers), a target's canonical form and digest (target_digest), states taken
from arrays, Qiskit, Cirq and OpenQASM (states_in, with the optional libraries in
optional, OpenQASM programs in qasm_program and what they declare and include in
qasm_text, the check of a density matrix in density_matrix), the catalogue of
states (catalogue), stabilizer states described by their support, phase and
generators (stabilizer), and Weyl operators as text (weyl_strings)."""
