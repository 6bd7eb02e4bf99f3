"""Qubit Weyl strings (corvex.base.weyl_strings: a phase token, then one letter per
qubit, qubit 0 first, as in '- X Z Z X I') to and from stim.PauliString and Qiskit's
Pauli.

Qubit order: Stim's qubit j is the j-th letter of both its text and ours, so the
letters are kept as they are. Qiskit labels are little-endian: the rightmost letter
of Pauli('XZI').to_label() acts on qubit 0, so the letters are reversed both ways
('+ X Z I' is Pauli('IZX')); Qiskit's qubit j is our qudit j, as for its states.
"""

from __future__ import annotations

from typing import Any

from ..base.optional import require
from ..base.weyl_strings import format_weyl, parse_weyl

# Our qubit phase tokens and Qiskit's label prefixes.
_QISKIT_PREFIX = {"+": "", "+i": "i", "-": "-", "-i": "-i"}


def _token_and_letters(text: str) -> tuple[str, list[str]]:
    """The phase token and the letters of a qubit Weyl string, read (and checked) by
    parse_weyl and written again in the Hermitian Y form."""
    x, z, phase = parse_weyl(text, 2)
    token, *letters = format_weyl(2, x, z, phase).split()
    return token, letters


def to_stim_pauli(text: str) -> Any:
    """The stim.PauliString of a qubit Weyl string, Stim qubit j being its j-th letter.

    Arguments:
        text: a qubit Weyl string with spaces, as the generators are written ('- X Z
            Z X I'), or any form parse_weyl reads for p = 2.

    Returns:
        The stim.PauliString of the same operator, its sign one of +1, -1, +i, -i.

    Raises:
        ValueError: a string parse_weyl refuses for qubits.
        ImportError: without the optional group `stim`.

    Example:
        >>> to_stim_pauli('- X Z Z X I')
        stim.PauliString("-XZZX_")
    """
    stim = require("stim", "corvex.to_stim_pauli")
    token, letters = _token_and_letters(text)
    return stim.PauliString(token + "".join(letters))


def from_stim_pauli(pauli: Any) -> str:
    """The qubit Weyl string of a stim.PauliString, its j-th letter Stim's qubit j.

    Arguments:
        pauli: a stim.PauliString (of at least one qubit).

    Returns:
        The string, as format_weyl writes it: '- X Z Z X I'.

    Raises:
        ValueError: a Pauli string of no qubits.

    Example:
        >>> import stim
        >>> from_stim_pauli(stim.PauliString("+iX_Y"))
        '+i X I Y'
    """
    text = str(pauli)
    sign_length = 2 if text[1:2] == "i" else 1
    letters = text[sign_length:].replace("_", "I")
    if not letters:
        raise ValueError("a Pauli string of no qubits has no Weyl string.")
    return " ".join([text[:sign_length], *letters])


def to_qiskit_pauli(text: str) -> Any:
    """The qiskit.quantum_info.Pauli of a qubit Weyl string: our j-th letter acts on
    Qiskit's qubit j, which is the j-th letter from the right of Qiskit's label.

    Arguments:
        text: a qubit Weyl string, as for to_stim_pauli.

    Returns:
        The Pauli of the same operator.

    Raises:
        ValueError: a string parse_weyl refuses for qubits.
        ImportError: without the optional group `qiskit`.

    Example:
        >>> to_qiskit_pauli('- X Z I').to_label()
        '-IZX'
    """
    quantum_info = require("qiskit", "corvex.to_qiskit_pauli").quantum_info
    token, letters = _token_and_letters(text)
    return quantum_info.Pauli(_QISKIT_PREFIX[token] + "".join(reversed(letters)))


def from_qiskit_pauli(pauli: Any) -> str:
    """The qubit Weyl string of a Qiskit Pauli, its j-th letter Qiskit's qubit j (the
    j-th letter from the right of Qiskit's label).

    Arguments:
        pauli: a qiskit.quantum_info.Pauli.

    Returns:
        The string, as format_weyl writes it.

    Raises:
        ValueError: a Pauli of no qubits.

    Example:
        >>> from qiskit.quantum_info import Pauli
        >>> from_qiskit_pauli(Pauli('-iIZX'))
        '-i X Z I'
    """
    label = pauli.to_label()
    letters = label.lstrip("-i")
    if not letters:
        raise ValueError("a Pauli of no qubits has no Weyl string.")
    prefix = label[:len(label) - len(letters)]
    token = next(ours for ours, theirs in _QISKIT_PREFIX.items() if theirs == prefix)
    return " ".join([token, *reversed(letters)])
