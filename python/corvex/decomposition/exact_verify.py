"""The exact certificate of a decomposition file: every term rebuilt from its
generators in the integers of a cyclotomic ring, the coefficients solved again over
the cyclotomic field Q(zeta_M) that holds the target's and the terms' amplitudes
(SymPy), and the file's double-precision coefficients compared with the exact ones by
rational enclosures. No floating point takes part in the verdict, so a file that
verifies exactly proves that its target is a sum of its k stabilizer states. Only the
reading of Weyl strings and the check of a file's fields are shared with the rest of
the package; nothing comes from the searches."""

from __future__ import annotations

import os
from dataclasses import dataclass
from fractions import Fraction
from typing import Any, Union

import numpy as np
from numpy.typing import NDArray

from ..base.weyl_strings import parse_weyl
from .exact_numbers import (
    cyclotomic_field,
    enclosure,
    field_coordinates,
    largest_distance_squared,
    rational_value,
    scaled,
    square_root,
    sympy_module,
    to_field,
)
from .exact_terms import EXACT_STATES, exact_target, exact_term, field_order, fixed_by
from .file_schema import check_document, parse_file

# The file's coefficients must match the exact ones to this, relative to their norm.
COEFFICIENT_TOLERANCE = Fraction(1, 10**9)


class _Rejected(Exception):
    """The reason a decomposition does not verify exactly."""


@dataclass(frozen=True)
class ExactVerification:
    """The verdict of verify_exactly.

    Attributes:
        verified: whether the target is exactly the sum of the terms with coefficients
            that the file's match.
        reason: why not ("" when verified).
        n, p, k: the qudits, their dimension and the number of terms (0 when unread).
        target: the target's label ("h^7"), "" when unread.
        field: the field of the arithmetic ("Q(zeta_16)"), "" when not reached.

    str() gives the report `corvex verify --exact` prints.

    Example:
        >>> print(verify_exactly(corvex.known_decompositions()["t^2"]))
        Decomposition of t^2 into 2 stabilizer states (n=2, p=2), exact arithmetic over Q(zeta_8)
          verified exactly
    """

    verified: bool
    reason: str
    n: int = 0
    p: int = 0
    k: int = 0
    target: str = ""
    field: str = ""

    def __str__(self) -> str:
        if self.k == 0:
            head = "Decomposition file not read"
        else:
            head = (f"Decomposition of {self.target or 'its target'} into {self.k} stabilizer states "
                    f"(n={self.n}, p={self.p})" + (f", exact arithmetic over {self.field}" if self.field else ""))
        return head + ("\n  verified exactly" if self.verified else f"\n  not verified exactly: {self.reason}")


def _document(source: Union[str, os.PathLike[str], dict[str, Any]]) -> dict[str, Any]:
    document = parse_file(source) if isinstance(source, (str, os.PathLike)) else source
    check_document(document, lambda n, k: float(k + 1) * 8)
    return document


def _target_label(document: dict[str, Any]) -> tuple[str, int]:
    target = document.get("target") or {}
    name, copies = target.get("state"), target.get("copies") or 1
    if name is None:
        raise _Rejected("the file names no catalogue state; the exact verifier knows the catalogue's states only.")
    if name not in EXACT_STATES:
        raise _Rejected(f"the exact verifier does not know the state {name!r}; it knows "
                        f"{', '.join(sorted(EXACT_STATES))}.")
    p, qudits, _, _ = EXACT_STATES[name]()
    if p != document["p"] or qudits * copies != document["n"]:
        raise _Rejected(f"the target {name}^{copies} has n = {qudits * copies}, p = {p}, but the file has "
                        f"n = {document['n']}, p = {document['p']}.")
    return name, copies


def _independent_mod_p(texts: list[str], n: int, p: int) -> bool:
    sympy = sympy_module()
    rows = [list(x) + list(z) for x, z, _ in (parse_weyl(text, p, n) for text in texts)]
    field = sympy.GF(p)
    matrix = sympy.polys.matrices.DomainMatrix([[field(v) for v in row] for row in rows], (len(rows), 2 * n), field)
    return bool(matrix.rank() == n)


def _term(texts: list[str], n: int, p: int, order: int, j: int) -> tuple[list[Any], int]:
    """Term j as field elements with its first non-zero amplitude 1, and the size of
    its support (its squared norm, as every amplitude is then a root of unity)."""
    if len(texts) != n:
        raise _Rejected(f"term {j} has {len(texts)} generators; a state of n = {n} qudits needs {n}.")
    field, _ = cyclotomic_field(order)

    def is_zero(vector: NDArray[np.int64]) -> bool:
        return all(not to_field(row, order) for row in vector)

    try:
        state = exact_term(texts, n, p, order, is_zero)
        if state is None:
            raise _Rejected(f"term {j}: the generators fix no state.")
        for index, text in enumerate(texts):
            if not is_zero(fixed_by(state, text, n, p, order)):
                raise _Rejected(f"term {j}: generator {index} ({text}) does not fix the state the others fix.")
        if not _independent_mod_p(texts, n, p):
            raise _Rejected(f"term {j}: the generators are not independent.")
    except ValueError as error:
        raise _Rejected(f"term {j}: {error}") from None
    amplitudes = [to_field(row, order) for row in state]
    first = next(a for a in amplitudes if a)
    inverse = field.one / first
    return [a * inverse for a in amplitudes], sum(1 for a in amplitudes if a)


def _solve(columns: list[list[Any]], target: list[Any], field: Any) -> list[Any]:
    """The unique coefficients of target in the span of the columns."""
    from sympy.polys.matrices import DomainMatrix  # type: ignore[import-untyped]
    k = len(columns)
    rows = [[column[x] for column in columns] + [target[x]] for x in range(len(target))]
    reduced, pivots = DomainMatrix(rows, (len(rows), k + 1), field).rref()
    if k in pivots:
        raise _Rejected("the target is not in the span of the terms.")
    if tuple(pivots) != tuple(range(k)):
        raise _Rejected("the terms are linearly dependent, so their coefficients are not determined.")
    return [reduced[j, k].element for j in range(k)]


def _check_coefficients(document: dict[str, Any], exact: list[Any], supports: list[int],
                        squared_norm: Fraction, order: int) -> None:
    """The file's coefficient j multiplies the normalised term, u_j / sqrt(support), for
    the normalised target, t / sqrt(squared_norm): so it should be
    exact_j sqrt(support / squared_norm). Decided on rational enclosures."""
    given = [tuple(Fraction(part) for part in term["coefficient"]) for term in document["terms"]]
    scale = COEFFICIENT_TOLERANCE ** 2 * sum(re * re + im * im for re, im in given)
    for j, (value, support, (re, im)) in enumerate(zip(exact, supports, given)):
        expected = scaled(enclosure(value, order), square_root(Fraction(support) / squared_norm))
        if largest_distance_squared(expected, re, im) > scale:
            raise _Rejected(f"coefficient {j} of the file differs from the exact one by more than "
                            f"{float(COEFFICIENT_TOLERANCE):.0e} of the coefficients' norm.")


def verify_exactly(source: Union[str, os.PathLike[str], dict[str, Any]]) -> ExactVerification:
    """Checks a decomposition file in exact arithmetic: each term rebuilt from its
    generators (n independent Weyl operators fixing one state), the coefficients solved
    again over Q(zeta_M), M the order of the roots of unity in the target's and the
    stabilizer states' amplitudes (16 for H, 8 for T, 9 for the qutrit T state), and
    the file's coefficients compared with the exact ones to 1e-9 of their norm.

    Arguments:
        source: a path to a decomposition file, or its parsed JSON. Its target must be
            a catalogue state named in the file (target.state and target.copies).

    Returns:
        An ExactVerification; str() of it is the report.

    Raises:
        ValueError: a file that is not a decomposition file (a field of the wrong type,
            named) or not JSON.
        ImportError: SymPy missing (the optional group "verify").

    Example:
        >>> verify_exactly(corvex.known_decompositions()["h^2"]).verified
        True
    """
    document = _document(source)
    n, p, k = document["n"], document["p"], len(document["terms"])
    label, order = "", 0
    try:
        name, copies = _target_label(document)
        label = f"{name}^{copies}"
        order = field_order(p, EXACT_STATES[name]()[2])
        field, _ = cyclotomic_field(order)
        target = [to_field(row, order) for row in exact_target(name, copies, order)]
        squared_norm = rational_value(sum((a * _conjugate(a, order) for a in target), field.zero))
        if squared_norm is None:
            raise _Rejected(f"the squared norm of {label} is not rational here.")
        terms = [_term(term["generators"], n, p, order, j) for j, term in enumerate(document["terms"])]
        exact = _solve([amplitudes for amplitudes, _ in terms], target, field)
        _check_coefficients(document, exact, [support for _, support in terms], squared_norm, order)
    except _Rejected as rejected:
        return ExactVerification(False, str(rejected), n, p, k, label, f"Q(zeta_{order})" if order else "")
    return ExactVerification(True, "", n, p, k, label, f"Q(zeta_{order})")


def _conjugate(value: Any, order: int) -> Any:
    """The complex conjugate: zeta^e to zeta^-e."""
    field, powers = cyclotomic_field(order)
    result = field.zero
    for exponent, q in enumerate(field_coordinates(value)):
        if q:
            result += field.convert(q) * powers[-exponent % order]
    return result


__all__ = ["COEFFICIENT_TOLERANCE", "ExactVerification", "verify_exactly"]
