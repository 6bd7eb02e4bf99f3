"""States in: Qiskit, Cirq and OpenQASM inputs against amplitudes written by hand, the
qubit order, refusals with the libraries' messages, and missing optional groups."""

import builtins
import importlib

import numpy as np
import pytest

import corvex
from corvex.base import optional

qiskit = pytest.importorskip("qiskit")
cirq = pytest.importorskip("cirq")


def basis_state(index, length):
    vector = np.zeros(length, dtype=complex)
    vector[index] = 1
    return vector


@pytest.mark.parametrize("n", [1, 2, 3, 5])
def test_x_on_qubit_0_sets_the_most_significant_digit(n):
    circuit = qiskit.QuantumCircuit(n)
    circuit.x(0)
    expected = basis_state(2 ** (n - 1), 2**n)
    assert np.array_equal(corvex.as_state(circuit).amplitudes, expected)
    assert np.array_equal(corvex.as_state(qiskit.quantum_info.Statevector(circuit)).amplitudes, expected)
    line = cirq.LineQubit.range(n)
    assert np.allclose(corvex.as_state(cirq.Circuit(cirq.X(line[0]), *[cirq.I(q) for q in line[1:]])).amplitudes,
                       expected)


def asymmetric_qiskit():
    # RY(0.3) on qubit 0, then X on qubit 2 controlled by qubit 0: amplitudes by hand.
    circuit = qiskit.QuantumCircuit(3)
    circuit.ry(0.3, 0)
    circuit.cx(0, 2)
    c, s = np.cos(0.15), np.sin(0.15)
    expected = np.zeros(8, dtype=complex)
    expected[0b000] = c
    expected[0b101] = s  # qubit 0 and qubit 2 set; qubit 0 the most significant digit
    return circuit, expected


def test_an_asymmetric_circuit_from_every_source_gives_the_same_amplitudes(tmp_path):
    circuit, expected = asymmetric_qiskit()
    path = tmp_path / "asymmetric.qasm"
    path.write_text(qiskit.qasm2.dumps(circuit))
    path3 = tmp_path / "asymmetric3.qasm"
    path3.write_text(qiskit.qasm3.dumps(circuit))
    q = cirq.LineQubit.range(3)
    cirq_circuit = cirq.Circuit(cirq.ry(0.3).on(q[0]), cirq.CNOT(q[0], q[2]), cirq.I(q[1]))
    density = qiskit.quantum_info.DensityMatrix(circuit)
    for source in [circuit, qiskit.quantum_info.Statevector(circuit), path, str(path3), cirq_circuit,
                   qiskit.qasm2.dumps(circuit)]:
        amplitudes = corvex.as_state(source).amplitudes
        assert np.allclose(amplitudes, expected, atol=1e-12), source
    from_density = corvex.as_state(density).amplitudes
    assert abs(abs(np.vdot(from_density, expected)) - 1) < 1e-12


def test_qudit_circuits_of_cirq_keep_line_qid_0_most_significant():
    class Shift(cirq.Gate):
        def _qid_shape_(self):
            return (3,)

        def _unitary_(self):
            return np.roll(np.eye(3), 1, axis=0)

    q = cirq.LineQid.range(2, dimension=3)
    state = corvex.as_state(cirq.Circuit(Shift().on(q[0]), cirq.IdentityGate(qid_shape=(3,)).on(q[1])))
    assert (state.n, state.p) == (2, 3)
    assert np.allclose(state.amplitudes, basis_state(3, 9))  # |1 0> in base 3


def test_the_searches_take_circuits():
    circuit = qiskit.QuantumCircuit(2)
    circuit.h(0)
    circuit.t(0)
    circuit.cx(0, 1)
    vector = corvex.as_state(circuit).amplitudes
    assert np.isclose(corvex.stabilizer_extent(circuit, 2, 2, verbose=False).upper_bound,
                      corvex.stabilizer_extent(vector, 2, 2, verbose=False).upper_bound)
    d = corvex.stabilizer_decomposition(circuit, 2, 2, 2, verbose=False)
    assert np.allclose(d.coefficients @ d.basis, vector)
    bell = qiskit.QuantumCircuit(2)
    bell.h(0)
    bell.cx(0, 1)
    assert corvex.describe_stabilizer_state(bell, 2, 2).k == 1


def measured():
    circuit = qiskit.QuantumCircuit(2)
    circuit.h(0)
    circuit.measure_all()
    return circuit


class Opaque(qiskit.circuit.Gate):
    def __init__(self):
        super().__init__("opaque", 1, [])


def opaque():
    circuit = qiskit.QuantumCircuit(1)
    circuit.append(Opaque(), [0])
    return circuit


@pytest.mark.parametrize("make, ours, theirs", [
    (measured, "measures or resets qubits", None),
    (lambda: cirq.Circuit(cirq.measure(cirq.LineQubit(0))), "measures qudits", None),
    (opaque, "could not be simulated to a state vector by Qiskit", "opaque"),
    (lambda: "OPENQASM 2.0;\nqreg q[1];\nfoo q[0];\n", "OpenQASM program could not be read", "foo"),
    (lambda: qiskit.quantum_info.DensityMatrix(np.eye(2) / 2), "is mixed (purity 0.5)", None),
    (lambda: {"amplitudes": [1, 0]}, "cannot take a state from a builtins.dict", None),
])
def test_bad_circuits_are_refused_with_our_context_and_the_library_message(make, ours, theirs):
    with pytest.raises((ValueError, TypeError)) as caught:
        corvex.as_state(make())
    assert ours in str(caught.value)
    if theirs is not None:
        assert theirs in str(caught.value)


def test_a_circuit_too_large_for_memory_is_refused_before_simulating(monkeypatch):
    import corvex.runtime.memory as memory

    monkeypatch.setattr(memory.corvex_core, "available_memory_bytes", lambda: 1000)
    with pytest.raises(ValueError, match=r"the state vector of the qiskit QuantumCircuit \(10 qudits of "
                                         r"dimension 2\) needs about 65536 bytes of memory; 1000 bytes"):
        corvex.as_state(qiskit.QuantumCircuit(10))


@pytest.mark.parametrize("obj, n, p, message", [
    ([1, 0, 0, 0, 0, 0], None, None, "6 amplitudes, not a power of a prime: give n and p"),
    ([1, 0, 0, 0], 2, 3, "not p \\*\\* n = 3\\*\\*2 = 9"),
    ([1, 0, 0, 0], 1, None, "4 = 2\\*\\*2 amplitudes, which does not fit n=1"),
])
def test_arrays_whose_shape_disagrees_are_refused(obj, n, p, message):
    with pytest.raises(ValueError, match=message):
        corvex.as_state(obj, n, p)


def test_a_given_n_must_agree_with_the_circuit():
    with pytest.raises(ValueError, match="has n=2 qudits of dimension p=2, not n=3"):
        corvex.as_state(qiskit.QuantumCircuit(2), 3, 2)


@pytest.mark.parametrize("missing, make, group", [
    ("qiskit", lambda: "OPENQASM 2.0;\nqreg q[1];\n", "qiskit"),
    ("qiskit_qasm3_import", lambda: "OPENQASM 3.0;\nqubit[1] q;\n", "qiskit"),
    ("cirq", lambda: cirq.Circuit(cirq.X(cirq.LineQubit(0))), "cirq"),
    ("stim", None, "stim"),
])
def test_a_missing_optional_group_is_named(monkeypatch, missing, make, group):
    real_import = importlib.import_module

    def refuse(name, *args, **kwargs):
        if name == missing or name.startswith(missing + "."):
            raise ImportError(f"No module named {name!r}")
        return real_import(name, *args, **kwargs)

    monkeypatch.setattr(optional.importlib, "import_module", refuse)
    real_builtin = builtins.__import__
    monkeypatch.setattr(builtins, "__import__", lambda name, *a, **k: refuse(name) if name == missing
                        else real_builtin(name, *a, **k))
    with pytest.raises(ImportError, match=f'needs the optional group `{group}`: pip install "\\.\\[{group}\\]" in a source checkout'):
        if make is None:
            corvex.to_stim_circuit(np.array([1, 0]))
        else:
            corvex.as_state(make())


def pure_density_matrix(vector):
    vector = np.asarray(vector, dtype=complex) / np.linalg.norm(vector)
    return np.outer(vector, vector.conj())


@pytest.mark.parametrize("matrix, message", [
    (np.diag([1.5, -0.5]), "is not positive semidefinite: its smallest eigenvalue is -0.5"),
    (np.array([[1, 1], [0, 0]]), "is not Hermitian"),
    (np.array([[0.5, 0.5j], [0.5j, 0.5]]), "is not Hermitian"),
    (np.diag([2.0, 0.0]), "must have unit trace, got 2"),
    (np.zeros((2, 2)), "must have unit trace, got 0"),
    (np.diag([np.nan, 0.0]), "holds a non-finite entry"),
    (np.diag([1.0, 0.0, 0.0, np.inf]), "holds a non-finite entry"),
    (np.diag([0.75, 0.25]), "is mixed (purity 0.625)"),
    (np.diag([1 + 1e-6, 0, 0, -1e-6]), "is not positive semidefinite"),
])
def test_a_density_matrix_that_is_not_of_a_pure_state_is_refused_saying_why(matrix, message):
    with pytest.raises(ValueError) as caught:
        corvex.as_state(qiskit.quantum_info.DensityMatrix(matrix))
    assert message in str(caught.value)


@pytest.mark.parametrize("vector", [[1, 0], [1, 1j], [0.6, 0, 0, 0.8j], [1, 2, 3, 4, 5, 6, 7, 8j, 9]])
def test_the_density_matrix_of_a_pure_state_gives_that_state(vector):
    dims = (3, 3) if len(vector) == 9 else None
    state = corvex.as_state(qiskit.quantum_info.DensityMatrix(pure_density_matrix(vector), dims=dims))
    expected = np.asarray(vector, dtype=complex) / np.linalg.norm(vector)
    # Qiskit's order is little-endian: compare with the reordered vector.
    expected = corvex.as_state(qiskit.quantum_info.Statevector(expected, dims=dims)).amplitudes
    assert abs(abs(np.vdot(state.amplitudes, expected)) - 1) < 1e-12
    assert np.isclose(np.linalg.norm(state.amplitudes), 1)


@pytest.mark.parametrize("dims, message", [
    ((4,), "acts on qudits of dimension 4, not a prime"),
    ((4, 4), "acts on qudits of dimension 4, not a prime"),
    ((6,), "acts on qudits of dimension 6, not a prime"),
    ((9,), "acts on qudits of dimension 9, not a prime"),
    ((2, 3), "mixes subsystems of dimensions [2, 3]"),
])
def test_qiskit_subsystems_of_a_dimension_that_is_not_a_prime_are_refused(dims, message):
    length = int(np.prod(dims))
    for obj in (qiskit.quantum_info.Statevector(np.eye(length)[0], dims=dims),
                qiskit.quantum_info.DensityMatrix(np.diag(np.eye(length)[0]), dims=dims)):
        with pytest.raises(ValueError) as caught:
            corvex.as_state(obj)
        assert message in str(caught.value)


def test_a_qudit_of_a_prime_dimension_in_a_qiskit_statevector_is_taken():
    state = corvex.as_state(qiskit.quantum_info.Statevector(np.eye(9)[1], dims=(3, 3)))
    assert (state.n, state.p) == (2, 3)
    assert np.array_equal(state.amplitudes, basis_state(3, 9))  # Qiskit's subsystem 0 is our qudit 0


def noisy(channel):
    q = cirq.LineQubit.range(2)
    return cirq.Circuit(cirq.H(q[0]), cirq.CNOT(q[0], q[1]), channel(q[1]))


@pytest.mark.parametrize("make", [
    lambda: noisy(cirq.depolarize(0.25).on),
    lambda: noisy(cirq.bit_flip(0.5).on),
    lambda: noisy(cirq.amplitude_damp(0.3).on),
    lambda: noisy(cirq.amplitude_damp(0.0).on),  # no noise in effect, but a channel all the same
    lambda: noisy(cirq.reset),
], ids=["depolarize", "bit flip", "amplitude damping", "damping of 0", "reset"])
def test_cirq_circuits_with_a_noise_channel_are_refused(make):
    with pytest.raises(ValueError, match="which is not unitary"):
        corvex.as_state(make())


def test_a_unitary_cirq_circuit_gives_its_one_state():
    q = cirq.LineQubit.range(2)
    circuit = cirq.Circuit(cirq.H(q[0]), cirq.CNOT(q[0], q[1]), cirq.T(q[1]))
    expected = np.array([1, 0, 0, np.exp(1j * np.pi / 4)]) / np.sqrt(2)
    for _ in range(3):
        assert np.allclose(corvex.as_state(circuit).amplitudes, expected, atol=1e-12)


def bell_with_classical_bits():
    circuit = qiskit.QuantumCircuit(2, 2)
    circuit.h(0)
    circuit.cx(0, 1)
    return circuit


def reset_after_a_gate():
    circuit = qiskit.QuantumCircuit(1)
    circuit.h(0)
    circuit.reset(0)
    return circuit


def measured_into_its_bits():
    circuit = bell_with_classical_bits()
    circuit.measure([0, 1], [0, 1])
    return circuit


@pytest.mark.parametrize("make, expected", [
    (bell_with_classical_bits, np.array([1, 0, 0, 1]) / np.sqrt(2)),
    (lambda: qiskit.QuantumCircuit(2, 5), basis_state(0, 4)),
    (reset_after_a_gate, None),
    (measured_into_its_bits, None),
], ids=["bell with bits", "bits only", "reset", "measured"])
def test_only_circuits_that_measure_or_reset_are_refused_not_those_with_classical_bits(make, expected):
    if expected is None:
        with pytest.raises(ValueError, match="measures or resets qubits"):
            corvex.as_state(make())
    else:
        assert np.allclose(corvex.as_state(make()).amplitudes, expected, atol=1e-12)
