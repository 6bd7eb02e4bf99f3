"""States in: the amplitudes of a NumPy array or list, a Qiskit Statevector,
DensityMatrix, StabilizerState or QuantumCircuit, a Cirq circuit (qubits or qudits
of one prime dimension), a Stim tableau or Clifford circuit, or an OpenQASM 2 or 3
program, as the complex128 vector every search takes.

Qudit order: our amplitudes are big-endian, qudit 0 the most significant base-p
digit of the index. Qiskit numbers its basis states little-endian (qubit 0 the
least significant bit), so its qubit j becomes our qudit j and the amplitudes are
reordered: X on qubit 0 of two qubits gives index 2 (|10>) here, where Qiskit's
Statevector holds it at index 1. Cirq is big-endian in the order of its sorted
qubits (or of the qubit_order given), so its amplitudes are kept as they are,
LineQubit(0) or LineQid(0, p) being qudit 0. Stim is taken and given (corvex.to_stim_tableau)
by the same rule: Stim qubit j is our qudit j.
"""

from __future__ import annotations

import math
from dataclasses import dataclass
from typing import Any, Optional

import numpy as np
from numpy.typing import NDArray

from ..runtime.memory import STATE_VECTORS, require_memory
from .density_matrix import DENSITY_TOLERANCE, checked_density_matrix
from .optional import require
from .qasm_program import parse_program, read_program
from .state_shape import is_prime, prime_power


@dataclass(frozen=True, repr=False, eq=False)
class InputState:
    """A state handed to corvex, as its amplitudes and shape.

    Attributes:
        amplitudes: the p^n complex128 amplitudes (read-only), qudit 0 the most
            significant digit; as given (not normalised) for arrays and lists.
        n: the number of qudits.
        p: their dimension.
        source: what it came from ("array", "qiskit Statevector", "OpenQASM 3 file
            bell.qasm", ...).

    Example:
        >>> as_state([1, 0, 0, 1])
        InputState(n=2, p=2, source='array')
    """

    amplitudes: NDArray[np.complex128]
    n: int
    p: int
    source: str

    def __repr__(self) -> str:
        return f"InputState(n={self.n}, p={self.p}, source={self.source!r})"

    def __array__(self, dtype: Any = None, copy: Optional[bool] = None) -> NDArray[Any]:
        # np.asarray(state) gives the amplitudes; a copy only when asked, or for another dtype.
        array = self.amplitudes if dtype is None else self.amplitudes.astype(dtype)
        return array.copy() if copy else array


def _frozen(vector: NDArray[Any]) -> NDArray[np.complex128]:
    vector = np.ascontiguousarray(vector, dtype=np.complex128)
    vector.setflags(write=False)
    return vector


def _shape_from_length(length: int, n: Optional[int], p: Optional[int], source: str) -> tuple[int, int]:
    """n and p of a vector of `length` amplitudes: the given ones, checked, or those
    of the only prime power it is."""
    if n is not None and p is not None:
        if p**n != length:
            raise ValueError(f"the {source} holds {length} amplitudes, not p ** n = {p}**{n} = {p**n}.")
        return n, p
    found = prime_power(length)
    if found is None:
        raise ValueError(f"the {source} holds {length} amplitudes, not a power of a prime: give n and p.")
    found_p, found_n = found
    if (n is not None and n != found_n) or (p is not None and p != found_p):
        raise ValueError(f"the {source} holds {length} = {found_p}**{found_n} amplitudes, "
                         f"which does not fit n={n}, p={p}.")
    return found_n, found_p


def _agree(n: Optional[int], p: Optional[int], found_n: int, found_p: int, source: str) -> None:
    if (n is not None and n != found_n) or (p is not None and p != found_p):
        given = ", ".join(f"{name}={value}" for name, value in (("n", n), ("p", p)) if value is not None)
        raise ValueError(f"the {source} has n={found_n} qudits of dimension p={found_p}, not {given}.")


def _check_memory(source: str, n: int, p: int) -> None:
    require_memory(f"the state vector of the {source} ({n} qudits of dimension {p})", n * math.log2(p),
                   STATE_VECTORS)


def big_endian(little: NDArray[Any], n: int, p: int) -> NDArray[np.complex128]:
    """Amplitudes indexed with qudit 0 least significant (Qiskit's order) reordered so
    that qudit 0 is the most significant digit (ours); the same map turns ours back.

    Arguments:
        little: the p^n amplitudes in little-endian order.
        n, p: the number of qudits and their dimension.

    Returns:
        The complex128 amplitudes in big-endian order.

    Raises:
        ValueError: an array of another length than p^n.

    Example:
        >>> big_endian(np.array([0, 1, 0, 0]), 2, 2).real.tolist()  # qubit 0 set
        [0.0, 0.0, 1.0, 0.0]
    """
    return np.asarray(little, dtype=np.complex128).reshape((p,) * n).transpose(range(n - 1, -1, -1)).reshape(-1)


def _one_prime_dimension(dims: tuple[int, ...], source: str, parts: str) -> int:
    """The dimension of the subsystems (`parts`, for the message) of a Qiskit or Cirq
    object: they must all have it, and it must be a prime."""
    if len(set(dims)) != 1:
        raise ValueError(f"the {source} mixes {parts} of dimensions {sorted(set(dims))}; "
                         "corvex needs one prime dimension.")
    p = int(dims[0])
    if not is_prime(p):
        raise ValueError(f"the {source} acts on qudits of dimension {p}, not a prime.")
    return p


def _from_qiskit_circuit(circuit: Any, source: str) -> NDArray[np.complex128]:
    quantum_info = require("qiskit", "a Qiskit circuit").quantum_info
    n = circuit.num_qubits
    _check_memory(source, n, 2)
    if n == 0:
        raise ValueError(f"the {source} has no qubits.")
    # Classical bits alone change nothing: only a measurement or a reset does.
    if any(instruction.operation.name in ("measure", "reset") for instruction in circuit.data):
        raise ValueError(f"the {source} measures or resets qubits: corvex studies the state before any "
                         "measurement; remove the measurements (circuit.remove_final_measurements()).")
    try:
        vector = quantum_info.Statevector(circuit).data
    except Exception as error:  # Qiskit raises its own QiskitError and others
        raise ValueError(f"the {source} could not be simulated to a state vector by Qiskit: {error}") from error
    return big_endian(vector, n, 2)


def _pure_state(data: NDArray[np.complex128], source: str) -> NDArray[np.complex128]:
    """The state vector whose density matrix `data` is, once `data` is known to be a
    density matrix (corvex.base.density_matrix) of rank one."""
    rho = checked_density_matrix(data, f"the {source}")
    values, vectors = np.linalg.eigh(rho)
    purity = float(np.sum(values**2))
    if purity < 1 - DENSITY_TOLERANCE:
        raise ValueError(f"the {source} is mixed (purity {purity:.6g}); corvex studies pure states, "
                         "so it takes a density matrix of rank one only.")
    return np.asarray(vectors[:, -1] * math.sqrt(values[-1]), dtype=np.complex128)


def _from_density_matrix(matrix: Any, source: str) -> tuple[NDArray[np.complex128], int, int]:
    p = _one_prime_dimension(matrix.dims(), source, "subsystems")
    n = len(matrix.dims())
    return big_endian(_pure_state(np.asarray(matrix.data, dtype=np.complex128), source), n, p), n, p


def _from_cirq(circuit: Any, source: str, qubit_order: Any) -> tuple[NDArray[np.complex128], int, int]:
    cirq = require("cirq", "a Cirq circuit")
    qudits = sorted(circuit.all_qubits()) if qubit_order is None else list(qubit_order)
    if qubit_order is not None and (len(set(qudits)) != len(qudits) or not circuit.all_qubits() <= set(qudits)):
        raise ValueError(f"qubit_order must name each qudit of the {source} once (and may add idle ones), "
                         f"got {qudits}.")
    if not qudits:
        raise ValueError(f"the {source} acts on no qudits.")
    n, p = len(qudits), _one_prime_dimension(cirq.qid_shape(qudits), source, "qudits")
    _check_memory(source, n, p)
    if circuit.has_measurements():
        raise ValueError(f"the {source} measures qudits: corvex studies the state before any measurement; "
                         "remove the measurements.")
    # Cirq simulates a noise channel by drawing one of its outcomes, so such a circuit
    # would give another state on each call. (Unresolved parameters are left to the
    # simulator, which names them.)
    for operation in circuit.all_operations():
        if not cirq.has_unitary(operation) and not cirq.is_parameterized(operation):
            raise ValueError(f"the {source} applies {operation}, which is not unitary (a noise channel, a reset): "
                             "corvex takes circuits that prepare one pure state, and Cirq would simulate one "
                             "random outcome of it.")
    try:
        result = cirq.Simulator(dtype=np.complex128).simulate(circuit, qubit_order=qudits)
    except Exception as error:  # Cirq raises TypeError, ValueError and its own
        raise ValueError(f"the {source} could not be simulated to a state vector by Cirq: {error}") from error
    return np.asarray(result.final_state_vector, dtype=np.complex128), n, p


def _from_stim(obj: Any, source: str) -> tuple[NDArray[np.complex128], int]:
    """The state a Stim tableau prepares from |0...0>, or a Stim circuit of unitary
    Clifford gates does; Stim qubit j is our qudit j."""
    stim = require("stim", "a Stim tableau or circuit")
    tableau = obj
    if isinstance(obj, stim.Circuit):
        # Stim refuses measurements, resets and noise here, each by name.
        try:
            tableau = stim.Tableau.from_circuit(obj)
        except ValueError as error:
            raise ValueError(f"the {source} is not a circuit of unitary Clifford gates: corvex takes circuits "
                             f"that prepare one pure state, as Stim says: {error}") from error
    n = len(tableau)
    if n == 0:
        raise ValueError(f"the {source} has no qubits.")
    _check_memory(source, n, 2)
    return np.asarray(tableau.to_state_vector(endian="big"), dtype=np.complex128), n


def _type_name(obj: Any) -> str:
    return f"{type(obj).__module__.split('.')[0]}.{type(obj).__qualname__}"


def as_state(obj: Any, n: Optional[int] = None, p: Optional[int] = None, *,
             qubit_order: Any = None) -> InputState:
    """The state `obj` as p^n complex128 amplitudes, qudit 0 the most significant
    digit (see the module's note on qudit order).

    Accepted: a NumPy array or list of amplitudes (n and p found from the length
    when it is a power of a single prime, else given); a Qiskit Statevector of one
    prime dimension, DensityMatrix of a pure state (a density matrix, as
    corvex.base.density_matrix checks it, of purity 1 to within its tolerance),
    StabilizerState, or QuantumCircuit that neither measures nor resets (simulated,
    qubits); a Cirq circuit of unitary operations on qubits or on cirq.LineQid of
    one prime dimension (simulated, in the order of qubit_order when given); a
    stim.Tableau (the state it prepares from |0...0>) or a stim.Circuit of unitary
    Clifford gates (no measurement, reset or noise); a path to an OpenQASM 2 or 3 file, or a string holding
    such a program (text when it begins with the version statement, see
    corvex.base.qasm_program); an InputState. Circuits are simulated from |0...0>
    once the memory of the state vector is known to be there; the qubits an OpenQASM
    program declares are counted, and their memory checked, before any parser
    sees it.

    Arguments:
        obj: the state or the circuit that prepares it.
        n, p: the number of qudits and their dimension, or None to take those of obj;
            given, they must agree with it.
        qubit_order: for a Cirq circuit, its qudits in our order (qudit 0 first; it
            may add idle ones); None sorts them.

    Returns:
        An InputState: amplitudes, n, p and a description of the source.

    Raises:
        ValueError: a shape that disagrees with n and p or is no power of a prime,
            subsystems of a dimension that is not a prime, a circuit with
            measurements, a Cirq circuit with a noise channel, a Stim circuit with
            a measurement, reset or noise, a qubit_order that misses a qudit, a density matrix that
            is not that of a pure state (the message says which property fails), a
            circuit the simulator refuses (its message follows ours), a state too
            large for the available memory, an unreadable file, an OpenQASM program
            that includes a file outside its folder (see
            corvex.base.qasm_program).
        TypeError: an object of another kind.
        ImportError: a Qiskit, Cirq or OpenQASM input without its optional group,
            named in the message (pip install ".[qiskit]", ".[cirq]" or ".[stim]" in a
            source checkout).

    Example:
        >>> state = as_state(np.array([1, 0, 0, 1]) / np.sqrt(2))
        >>> state.n, state.p, state.amplitudes.round(3).tolist()
        (2, 2, [(0.707+0j), 0j, 0j, (0.707+0j)])
    """
    if isinstance(obj, InputState):
        _agree(n, p, obj.n, obj.p, obj.source)
        return obj
    module = type(obj).__module__.split(".")[0]
    name = type(obj).__qualname__
    program = read_program(obj)
    if program is not None:
        # The parser builds an object per qubit: their number is checked first.
        _check_memory(program.source, program.qubits, 2)
        circuit = parse_program(program)
        _agree(n, p, circuit.num_qubits, 2, program.source)
        return InputState(_frozen(_from_qiskit_circuit(circuit, program.source)), circuit.num_qubits, 2,
                          program.source)
    if module == "qiskit":
        source = f"qiskit {name}"
        if name == "QuantumCircuit":
            _agree(n, p, obj.num_qubits, 2, source)
            return InputState(_frozen(_from_qiskit_circuit(obj, source)), obj.num_qubits, 2, source)
        if name == "Statevector":
            found_p = _one_prime_dimension(obj.dims(), source, "subsystems")
            found_n = len(obj.dims())
            _agree(n, p, found_n, found_p, source)
            return InputState(_frozen(big_endian(obj.data, found_n, found_p)), found_n, found_p, source)
        if name == "StabilizerState":
            _agree(n, p, obj.num_qubits, 2, source)
            vector = require("qiskit", "a Qiskit StabilizerState").quantum_info.Statevector(obj.clifford.to_circuit())
            return InputState(_frozen(big_endian(vector.data, obj.num_qubits, 2)), obj.num_qubits, 2, source)
        if name == "DensityMatrix":
            vector, found_n, found_p = _from_density_matrix(obj, source)
            _agree(n, p, found_n, found_p, source)
            return InputState(_frozen(vector), found_n, found_p, source)
    if module == "cirq" and hasattr(obj, "all_qubits"):
        source = f"cirq {name}"
        vector, found_n, found_p = _from_cirq(obj, source, qubit_order)
        _agree(n, p, found_n, found_p, source)
        return InputState(_frozen(vector), found_n, found_p, source)
    if module == "stim" and name in ("Tableau", "Circuit"):
        source = f"stim {name}"
        vector, found_n = _from_stim(obj, source)
        _agree(n, p, found_n, 2, source)
        return InputState(_frozen(vector), found_n, 2, source)
    if isinstance(obj, (np.ndarray, list, tuple)):
        vector = np.asarray(obj)
        if vector.dtype.kind not in "biufc":
            raise TypeError(f"a state must be an array of numbers, got dtype {vector.dtype}.")
        if vector.ndim != 1:
            raise ValueError(f"a state must be a one-dimensional array of amplitudes, got shape {vector.shape}.")
        found_n, found_p = _shape_from_length(vector.shape[0], n, p, "array")
        return InputState(_frozen(vector), found_n, found_p, "array")
    raise TypeError(f"cannot take a state from a {_type_name(obj)}: expected a NumPy array or list of amplitudes, "
                    "a Qiskit Statevector, DensityMatrix, StabilizerState or QuantumCircuit, a Cirq circuit, "
                    "a Stim tableau or circuit, or an OpenQASM file.")


def amplitudes_of(target: Any, n: int, p: int) -> Any:
    """The amplitudes of a target handed to a search: arrays and lists as they are
    (each search checks them with its own messages), anything else through
    as_state(target, n, p).

    Arguments:
        target: the state, as as_state takes it.
        n, p: the number of qudits and their dimension the search was given.

    Returns:
        The array or list itself, or the amplitudes of as_state.

    Raises:
        ValueError, TypeError, ImportError: as as_state.

    Example:
        >>> amplitudes_of([1, 0], 1, 2)
        [1, 0]
    """
    if isinstance(target, (np.ndarray, list, tuple)):
        return target
    return as_state(target, n, p).amplitudes
