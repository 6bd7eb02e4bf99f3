"""Weyl strings as people write them, and back: the operator u^phase X^x Z^z on n
qudits (Z acting first on each qudit; u = i for qubits, u = w = exp(2 pi i / p)
for odd p) as one phase token and one factor per qudit.

Qubits use Y = i X Z, with the phase adjusted, so that a Hermitian Pauli operator
reads `+ X Z Y I` or `- Y Y`; odd p writes X^a Z^b per qudit with superscript
exponents and the phase as a power of w: `ω² X²Z I`. The parser also takes the
ASCII forms `w^2 X^2Z I` and `+i`, `-i` phases. Both the decomposition files and
their independent verifier read generators through this module, and only through it.
"""

from __future__ import annotations

import re
from typing import Sequence

_SUPERSCRIPTS = "⁰¹²³⁴⁵⁶⁷⁸⁹"
_TO_ASCII = str.maketrans({s: str(d) for d, s in enumerate(_SUPERSCRIPTS)})
_QUBIT_PHASES = ("+", "+i", "-", "-i")
# An odd-p factor: X^a then Z^b, each exponent optional (1), in superscripts or after ^.
_FACTOR = re.compile(r"(?:X(?:\^?(\d+))?)?(?:Z(?:\^?(\d+))?)?")


def _superscript(exponent: int) -> str:
    return "" if exponent == 1 else str(exponent).translate({ord(str(d)): s for d, s in enumerate(_SUPERSCRIPTS)})


def format_weyl(p: int, x: Sequence[int], z: Sequence[int], phase: int) -> str:
    """The operator u^phase X^x Z^z as text: a phase token, then one factor per qudit.

    Arguments:
        p: the qudit dimension (a prime).
        x, z: the exponents of X and Z on each qudit (taken modulo p).
        phase: the power of u (taken modulo 4 for p = 2, modulo p otherwise).

    Returns:
        For qubits the phase of the Y form (+, +i, -, -i) and the letters I, X, Y, Z;
        for odd p, + or a power of ω, and I or X^a Z^b per qudit in superscripts.

    Raises:
        nothing; x and z are read as far as the shorter goes.

    Example:
        >>> format_weyl(2, (1, 0, 1, 0), (0, 1, 1, 0), 1)
        '+ X Z Y I'
        >>> format_weyl(3, (2, 0), (1, 0), 2)
        'ω² X²Z I'
    """
    if p == 2:
        letters = ["IZXY"[2 * (a % 2) + (b % 2)] for a, b in zip(x, z)]
        # X Z = -i Y on one qubit, so i^phase X^x Z^z is i^(phase - number of Y) times the letters.
        token = _QUBIT_PHASES[(phase - letters.count("Y")) % 4]
        return " ".join([token, *letters])
    power = phase % p
    token = "+" if power == 0 else "ω" + _superscript(power)
    factors = []
    for a, b in zip(x, z):
        a, b = a % p, b % p
        factors.append("I" if a == b == 0 else ("X" + _superscript(a) if a else "") + ("Z" + _superscript(b) if b else ""))
    return " ".join([token, *factors])


def parse_weyl(text: str, p: int, n: int | None = None) -> tuple[tuple[int, ...], tuple[int, ...], int]:
    """Reads a Weyl string written by format_weyl (or in its ASCII form).

    Arguments:
        text: the string, e.g. '- X Y Z' or 'ω² X²Z I' (or 'w^2 X^2Z I').
        p: the qudit dimension the string is read for.
        n: the number of qudits it must have, or None for any.

    Returns:
        (x, z, phase): the exponents of X and Z per qudit and the power of u (i for
        qubits, modulo 4; ω otherwise, modulo p), with the operator u^phase X^x Z^z.

    Raises:
        ValueError: an unreadable phase or factor, or another number of qudits than n.

    Example:
        >>> parse_weyl('- Y Z', 2)
        ((1, 0), (1, 1), 3)
    """
    if not isinstance(text, str):
        raise ValueError(f"a Weyl string must be text, got {type(text).__name__}.")
    tokens = text.translate(_TO_ASCII).split()
    if not tokens:
        raise ValueError("an empty Weyl string.")
    phase_token, factors = tokens[0], tokens[1:]
    if n is not None and len(factors) != n:
        raise ValueError(f"the Weyl string {text!r} has {len(factors)} factors, not n = {n}.")
    if not factors:
        raise ValueError(f"the Weyl string {text!r} has no factors.")
    x: list[int] = []
    z: list[int] = []
    if p == 2:
        if phase_token not in _QUBIT_PHASES:
            raise ValueError(f"the qubit phase {phase_token!r} of {text!r} is not one of +, +i, -, -i.")
        for letter in factors:
            if letter not in ("I", "X", "Y", "Z"):
                raise ValueError(f"the qubit factor {letter!r} of {text!r} is not one of I, X, Y, Z.")
            x.append(int(letter in "XY"))
            z.append(int(letter in "ZY"))
        # Y = i X Z adds one power of i per Y.
        return tuple(x), tuple(z), (_QUBIT_PHASES.index(phase_token) + sum(a & b for a, b in zip(x, z))) % 4
    phase_match = re.fullmatch(r"\+|[ωw](?:\^?(\d+))?", phase_token)
    if phase_match is None:
        raise ValueError(f"the phase {phase_token!r} of {text!r} is neither + nor a power of ω.")
    phase = 0 if phase_token == "+" else int(phase_match.group(1) or 1)
    for factor in factors:
        match = _FACTOR.fullmatch(factor)
        if factor == "I":
            x.append(0)
            z.append(0)
        elif match is None or not factor:
            raise ValueError(f"the factor {factor!r} of {text!r} is not I or X^a Z^b.")
        else:
            x.append(int(match.group(1) or 1) % p if "X" in factor else 0)
            z.append(int(match.group(2) or 1) % p if "Z" in factor else 0)
    return tuple(x), tuple(z), phase % p
