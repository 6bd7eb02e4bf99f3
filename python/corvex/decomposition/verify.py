"""An independent check of a stabilizer decomposition, from its text alone.

Every term is rebuilt from its generator strings as the joint +1 eigenvector of the
group they generate, with exact integer arithmetic on the powers of the root of
unity (no floating point until the end); the generators are checked to be n,
independent and commuting; the coefficients are solved again, and the residual
computed, in 50-digit arithmetic (mpmath), against the target rebuilt to 50 digits
when it is a catalogue state. Nothing here comes from the searches: the only code
shared with the rest of the package is the reading of Weyl strings
(corvex.base.weyl_strings), the check of a file's fields before anything is built
(corvex.decomposition.file_schema, which every reader runs) and, to compare SHA-256
digests, the target's canonical form (corvex.base.target_digest) and the
double-precision catalogue.
"""

from __future__ import annotations

import math
import os
from dataclasses import dataclass
from typing import Any, Callable, Optional, Union

import numpy as np
from numpy.typing import NDArray

from ..base.catalogue import named_state, qudit_t_phases
from ..base.target_digest import given_target, named_amplitudes
from ..base.weyl_strings import parse_weyl
from .file_schema import check_document, parse_file

DIGITS = 50
# Verified when the re-solved relative residual is at most this, for a target known to
# 50 digits (a catalogue state) ...
EXACT_TARGET_TOLERANCE = 1e-40
# ... or this, for a target given in double precision.
DOUBLE_TARGET_TOLERANCE = 1e-12
# The coefficients of the file must match the re-solved ones to this, relative to their norm.
COEFFICIENT_TOLERANCE = 1e-9


class _Rejected(Exception):
    """The reason a decomposition does not verify."""


@dataclass(frozen=True)
class Verification:
    """The verdict of verify_decomposition.

    Attributes:
        verified: whether every check passed.
        reason: why not ("" when verified).
        n, p, k: the qudits, their dimension and the number of terms (0 when unread).
        target: what the target was taken to be ("h^7 (50 digits)", "given amplitudes").
        residual: ||target - sum_j c_j phi_j|| with the re-solved coefficients, in
            50-digit arithmetic (None when the check stopped before).
        relative_residual: residual / ||target||.
        coefficient_error: max_j |c_j(file) - c_j(re-solved)| / ||c||.

    str() gives the report `corvex verify` prints.

    Example:
        >>> print(verify_decomposition(corvex.known_decompositions()["strange^2"]))  # doctest: +ELLIPSIS
        Decomposition of strange^2 (50 digits) into 2 stabilizer states (n=2, p=3)
          residual          ... (50-digit arithmetic, re-solved coefficients; relative ...)
          coefficients      agree with the re-solved ones to ...
          verified
    """

    verified: bool
    reason: str
    n: int = 0
    p: int = 0
    k: int = 0
    target: str = ""
    residual: Optional[float] = None
    relative_residual: Optional[float] = None
    coefficient_error: Optional[float] = None

    def __str__(self) -> str:
        if self.k == 0:
            lines = ["Decomposition file not read"]
        else:
            lines = [f"Decomposition of {self.target or 'its target'} into {self.k} stabilizer states "
                     f"(n={self.n}, p={self.p})"]
        if self.residual is not None:
            lines.append(f"  residual          {self.residual:.3g} ({DIGITS}-digit arithmetic, re-solved "
                         f"coefficients; relative {self.relative_residual:.3g})")
        if self.coefficient_error is not None:
            lines.append(f"  coefficients      agree with the re-solved ones to {self.coefficient_error:.3g}")
        lines.append("  verified" if self.verified else f"  not verified: {self.reason}")
        return "\n".join(lines)


def _mpmath() -> Any:
    try:
        import mpmath  # type: ignore[import-untyped]
    except ImportError:
        raise ImportError('verifying a decomposition needs mpmath, the optional group "verify": '
                          'pip install ".[verify]" in a source checkout.') from None
    return mpmath


# One copy of each catalogue state, to 50 digits: (p, amplitudes of one copy).
def _exact_states(mp: Any) -> dict[str, Callable[[], tuple[int, list[Any]]]]:
    def w(p: int, e: int) -> Any:
        """w^e for w = exp(2 pi i / p)."""
        return mp.expjpi(mp.mpf(2 * e) / p)

    def product_phase(qudits: int, p: int, value: Callable[[tuple[int, ...]], int], order: int) -> list[Any]:
        points = np.ndindex(*(p,) * qudits)
        return [mp.expjpi(mp.mpf(2 * value(x)) / order) / mp.sqrt(p**qudits) for x in points]

    def toffoli() -> list[Any]:
        amplitudes = [mp.mpf(0)] * 8
        for a in range(2):
            for b in range(2):
                amplitudes[4 * a + 2 * b + (a & b)] = mp.mpf(1) / 2
        return amplitudes

    def qudit_t(p: int) -> list[Any]:
        return [w(p, int(v)) / mp.sqrt(p) for v in qudit_t_phases(p)]

    return {
        "t": lambda: (2, [1 / mp.sqrt(2), mp.expjpi(mp.mpf(1) / 4) / mp.sqrt(2)]),
        "h": lambda: (2, [mp.cos(mp.pi / 8), mp.sin(mp.pi / 8)]),
        "ccz": lambda: (2, product_phase(3, 2, lambda x: x[0] * x[1] * x[2], 2)),
        "cs": lambda: (2, [mp.mpf(1) / 2, mp.mpf(1) / 2, mp.mpf(1) / 2, mp.mpc(0, 1) / 2]),
        "toffoli": lambda: (2, toffoli()),
        "strange": lambda: (3, [0, 1 / mp.sqrt(2), -1 / mp.sqrt(2)]),
        "norrell": lambda: (3, [-1 / mp.sqrt(6), 2 / mp.sqrt(6), -1 / mp.sqrt(6)]),
        "qutrit-t": lambda: (3, [1 / mp.sqrt(3), w(9, 1) / mp.sqrt(3), w(9, -1) / mp.sqrt(3)]),
        "qutrit-ccz": lambda: (3, product_phase(3, 3, lambda x: x[0] * x[1] * x[2], 3)),
        "ququint-t": lambda: (5, qudit_t(5)),
        "qusept-t": lambda: (7, qudit_t(7)),
    }


def _tensor_power(mp: Any, amplitudes: list[Any], copies: int) -> list[Any]:
    result = [mp.mpc(1)]
    for _ in range(copies):
        result = [a * b for a in result for b in amplitudes]
    return result


# ---- the terms, rebuilt exactly ----

def _rank_mod_p(rows: list[list[int]], p: int) -> int:
    rows = [list(r) for r in rows]
    rank = 0
    for column in range(len(rows[0]) if rows else 0):
        pivot = next((r for r in range(rank, len(rows)) if rows[r][column] % p), None)
        if pivot is None:
            continue
        rows[rank], rows[pivot] = rows[pivot], rows[rank]
        inverse = pow(rows[rank][column], -1, p)
        for r in range(len(rows)):
            if r != rank and rows[r][column] % p:
                factor = rows[r][column] * inverse % p
                rows[r] = [(a - factor * b) % p for a, b in zip(rows[r], rows[rank])]
        rank += 1
    return rank


def _exact_term(texts: list[str], n: int, p: int, j: int) -> tuple[NDArray[np.int64], NDArray[np.int64]]:
    """The term fixed by the generators `texts`: its support (indices, increasing)
    and the power of u at each (u = i for qubits, modulo 4; w otherwise, modulo p),
    the first power 0; every amplitude has modulus 1/sqrt(support size).

    The stabilizer group {prod_g g^e_g} is built with exact phases: (u^a X^x Z^z)
    (u^b X^x' Z^z') = u^(a + b + s z.x') X^(x + x') Z^(z + z'), with w = u^s. Its
    projector sum_S S / p^n applied to a basis state |j> of the support gives the
    term: the amplitude u^(phase of S + s z_S.j) at j + x_S."""
    if len(texts) != n:
        raise _Rejected(f"term {j} has {len(texts)} generators; a state of n = {n} qudits needs {n}.")
    try:
        operators = [parse_weyl(text, p, n) for text in texts]
    except ValueError as error:
        raise _Rejected(f"term {j}: {error}") from None
    modulus, step = (4, 2) if p == 2 else (p, 1)
    for a, (xa, za, _) in enumerate(operators):
        for b in range(a + 1, len(operators)):
            xb, zb, _ = operators[b]
            if (sum(u * v for u, v in zip(za, xb)) - sum(u * v for u, v in zip(xa, zb))) % p:
                raise _Rejected(f"term {j}: generators {a} ({texts[a]}) and {b} ({texts[b]}) do not commute.")
    rank = _rank_mod_p([list(x) + list(z) for x, z, _ in operators], p)
    if rank < n:
        raise _Rejected(f"term {j}: the generators are not independent (rank {rank} of {n}).")
    xs = np.zeros((1, n), dtype=np.int64)
    zs = np.zeros((1, n), dtype=np.int64)
    phases = np.zeros(1, dtype=np.int64)
    for index, (x, z, phase) in enumerate(operators):
        gx, gz = np.array(x, dtype=np.int64), np.array(z, dtype=np.int64)
        # g^p must be the identity with phase 1, or g has no eigenvalue 1.
        power_phase, px, pz = 0, np.zeros(n, dtype=np.int64), np.zeros(n, dtype=np.int64)
        for _ in range(p):
            power_phase = (power_phase + phase + step * int(pz @ gx)) % modulus
            px, pz = (px + gx) % p, (pz + gz) % p
        if power_phase:
            raise _Rejected(f"term {j}: generator {index} ({texts[index]}) has no eigenvalue 1 "
                           f"(g^{p} = u^{power_phase} I).")
        grown_x, grown_z, grown_phase = [xs], [zs], [phases]
        cx, cz, cphase = xs, zs, phases
        for _ in range(p - 1):
            cphase = (cphase + phase + step * (cz @ gx)) % modulus
            cx, cz = (cx + gx) % p, (cz + gz) % p
            grown_x.append(cx)
            grown_z.append(cz)
            grown_phase.append(cphase)
        xs, zs, phases = np.concatenate(grown_x), np.concatenate(grown_z), np.concatenate(grown_phase)
    digits = np.array(list(np.ndindex(*(p,) * n)), dtype=np.int64).reshape(-1, n)
    diagonal = ~xs.any(axis=1)
    fixed = ((phases[diagonal][:, None] + step * (zs[diagonal] @ digits.T)) % modulus == 0).all(axis=0)
    if not fixed.any():
        raise _Rejected(f"term {j}: the generators fix no state.")
    start = digits[int(np.argmax(fixed))]
    points = (start + xs) % p
    indices = points @ (p ** np.arange(n - 1, -1, -1))
    powers = (phases + step * (zs @ start)) % modulus
    order = np.argsort(indices, kind="stable")
    indices, powers = indices[order], powers[order]
    keep = np.concatenate([[True], indices[1:] != indices[:-1]])
    indices, powers = indices[keep], powers[keep]
    return indices, (powers - powers[0]) % modulus


# ---- the check ----

def _verifier_vectors(n: int, k: int) -> float:
    """Arrays of p^n complex128 amplitudes that the memory of the check amounts to: a
    50-digit number and its place in a matrix take about 420 bytes, or 27 such arrays,
    per term; the target, its matrix and the residual's temporaries about as much
    again as 4 terms; the group's n-digit indices, shifts and phases 3 n."""
    return 27 * k + 4 * 27 + 3 * n


def _document(decomposition: Any) -> dict[str, Any]:
    """The decomposition as a checked file object (corvex.decomposition.file_schema)."""
    try:
        if isinstance(decomposition, dict):
            document = decomposition
        elif isinstance(decomposition, (str, os.PathLike)):
            document = parse_file(decomposition)
        else:
            document = dict(decomposition.document())
        check_document(document, _verifier_vectors)
    except ValueError as error:
        raise _Rejected(str(error)) from None
    checked: dict[str, Any] = document
    return checked


def _target(mp: Any, described: dict[str, Any], given: Any, n: int, p: int) -> tuple[list[Any], str, bool]:
    """The target to 50 digits, its label and whether it is exact (a catalogue state)."""
    sha = described.get("sha256") or None
    if given is not None:
        try:
            vector = given_target(given, n, p)
            found = (vector, 1.0) if sha is None else named_amplitudes(sha, vector)
        except ValueError as error:
            raise _Rejected(str(error)) from None
        if found is None:
            raise _Rejected("the target given is not the one the file names (its SHA-256 differs).")
        return [mp.mpc(complex(a)) for a in found[0]], "the given amplitudes (double precision)", False
    name, copies = described.get("state"), described.get("copies")
    if name is None:
        raise _Rejected("the file names its target only by SHA-256: give the target's amplitudes.")
    states = _exact_states(mp)
    if name not in states or copies is None:
        raise _Rejected(f"the file names an unknown target {name!r} ^ {copies!r}.")
    one_p, one = states[name]()
    qudits = int(round(math.log(len(one), one_p)))
    if one_p != p or qudits * copies != n:
        raise _Rejected(f"the target {name}^{copies} is not a state of n={n} qudits of dimension {p}.")
    if sha is not None and named_amplitudes(sha, named_state(name, copies)[0]) is None:
        raise _Rejected(f"the target is not the one named: the SHA-256 of {name}^{copies} differs from the file's.")
    shown = name if copies == 1 else f"{name}^{copies}"
    return _tensor_power(mp, one, copies), f"{shown} ({DIGITS} digits)", True


def verify_decomposition(decomposition: Union[str, "os.PathLike[str]", dict[str, Any], Any],
                         target: Any = None) -> Verification:
    """Checks a decomposition from its generators and coefficients alone.

    For each term: n generators that parse, commute, are independent and have the
    eigenvalue 1; the term is rebuilt exactly as their joint +1 eigenvector (first
    amplitude real and positive). Then the coefficients are solved again by least
    squares and the residual computed in 50-digit arithmetic; the decomposition is
    verified when that relative residual is at most 1e-40 (target a catalogue state,
    rebuilt to 50 digits) or 1e-12 (target given in double precision), and the
    file's coefficients agree with the re-solved ones to 1e-9.

    Arguments:
        decomposition: the path of a decomposition file, its parsed JSON object, or a
            StabilizerDecomposition (checked through the text it would save).
        target: None to take the catalogue state the file names, or the target's
            p^n amplitudes (checked against the file's SHA-256, which names their
            canonical form: corvex.base.target_digest).

    Returns:
        A Verification: verified or the reason not (among them a file field of the
        wrong type, a number that is not finite, or a target that is not exactly
        p^n finite amplitudes, not all zero), and the residual.

    Raises:
        ImportError: mpmath (the optional group "verify") is missing.
        OSError: a file that cannot be read.

    Example:
        >>> result = corvex.verify_decomposition(corvex.known_decompositions()["norrell^3"])
        >>> result.verified, result.relative_residual < 1e-40
        (True, True)
    """
    mp = _mpmath()
    n = p = k = 0
    label = ""
    try:
        document = _document(decomposition)
        n, p, k = document["n"], document["p"], len(document["terms"])
        coefficients = [term["coefficient"] for term in document["terms"]]
        generators = [term["generators"] for term in document["terms"]]
        described = document.get("target") or {}
        with mp.workdps(DIGITS):
            vector, label, exact = _target(mp, described, target, n, p)
            columns = []
            for j, texts in enumerate(generators):
                indices, powers = _exact_term(texts, n, p, j)
                modulus = 4 if p == 2 else p
                units = [mp.expjpi(mp.mpf(2 * e) / modulus) for e in range(modulus)]
                scale = 1 / mp.sqrt(len(indices))
                column = [mp.mpc(0)] * p**n
                for index, power in zip(indices.tolist(), powers.tolist()):
                    column[index] = units[power] * scale
                columns.append(column)
            matrix = mp.matrix(p**n, k)
            for j, column in enumerate(columns):
                for i, value in enumerate(column):
                    matrix[i, j] = value
            b = mp.matrix(vector)
            gram = matrix.H * matrix
            if abs(mp.det(gram)) < mp.mpf(10) ** (-DIGITS // 2):
                raise _Rejected("the terms are linearly dependent.")
            solved = mp.lu_solve(gram, matrix.H * b)
            residual = mp.norm(b - matrix * solved)
            relative = residual / mp.norm(b)
            stored = [mp.mpc(re, im) for re, im in coefficients]
            error = max(abs(stored[j] - solved[j]) for j in range(k)) / mp.norm(solved)
        bound = EXACT_TARGET_TOLERANCE if exact else DOUBLE_TARGET_TOLERANCE
        reason = ""
        # Written so that a NaN, for which every comparison is false, fails them.
        if not relative <= bound:
            reason = f"the terms do not span the target: relative residual {float(relative):.3g} > {bound:g}."
        elif not error <= COEFFICIENT_TOLERANCE:
            worst = max(range(k), key=lambda j: abs(stored[j] - solved[j]))
            reason = (f"coefficient {worst} differs from the re-solved one {mp.nstr(solved[worst], 12)} by "
                      f"{float(error):.3g} (relative).")
        return Verification(not reason, reason, n=n, p=p, k=k, target=label, residual=float(residual),
                            relative_residual=float(relative), coefficient_error=float(error))
    except _Rejected as reason:
        return Verification(False, str(reason), n=n, p=p, k=k, target=label)
