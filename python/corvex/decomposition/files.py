"""Stabilizer decompositions as JSON files: writing one, and reading it back with its
states rebuilt from their generators (corvex.decomposition.results.load_decomposition
makes a StabilizerDecomposition of it).

A file (format 1) is one JSON object:

    {"format": 1, "kind": "stabilizer decomposition", "n": 3, "p": 2,
     "target": {"state": "h", "copies": 3, "sha256": "..."},
     "terms": [{"coefficient": [0.25, -0.1], "generators": ["+ X I I", "+ I Z I", "- I I Y"]}, ...],
     "residual": 3.1e-16,
     "method": "search", "seed": 0, "settings": {...}, "run": {...}, "corvex_version": "..."}

Each term is the joint +1 eigenvector of its n generators (Weyl strings in the
notation of corvex.base.weyl_strings), normalised, with the phase that makes its
first non-zero amplitude (the lowest index) real and positive; its coefficient
[re, im] multiplies that vector. `target.sha256` is the SHA-256 of the target's amplitudes
as little-endian complex128 (as the search received them); `state` and `copies`
name a catalogue state when the target is one (both null otherwise). `residual`
is ||target - sum_j c_j phi_j|| as found. Amplitudes are not stored.
"""

from __future__ import annotations

import hashlib
import json
import math
import os
from typing import Any, Mapping, Optional, Sequence

import numpy as np
from numpy.typing import NDArray

import corvex_core

from ..base.catalogue import named_state
from ..base.stabilizer import describe_stabilizer_state
from ..base.weyl_strings import parse_weyl

FORMAT = 1
KIND = "stabilizer decomposition"
# A rebuilt term must be a +1 eigenvector of each generator to within this.
_EIGENVECTOR_TOLERANCE = 1e-9


def target_sha256(target: Any) -> str:
    """The SHA-256 (hex) of the amplitudes as little-endian complex128, the name a file
    gives a target that is not a catalogue state.

    Arguments:
        target: the amplitudes (any numeric dtype; converted to complex128).

    Returns:
        64 hexadecimal digits.

    Raises:
        TypeError: amplitudes that are not numbers.

    Example:
        >>> target_sha256(np.array([1, 0]))[:12]
        '41e57a811ac9'
    """
    return hashlib.sha256(np.ascontiguousarray(target, dtype="<c16").tobytes()).hexdigest()


def _leading_phase(state: NDArray[np.complex128]) -> complex:
    """The phase of the first amplitude of `state` that is clearly not zero."""
    first = complex(state[int(np.argmax(np.abs(state) > 1e-6 * np.max(np.abs(state))))])
    return first / abs(first)


def term_generators(state: Any, n: int, p: int) -> tuple[str, ...]:
    """The n stabilizer generators of the stabilizer state `state`, as Weyl strings.

    Arguments:
        state: p^n amplitudes of a stabilizer state (any norm and phase).
        n, p: the number of qudits and their dimension.

    Returns:
        The generators of describe_stabilizer_state(state, n, p, atol=1e-6), as text.

    Raises:
        ValueError: a vector that is not a stabilizer state to within 1e-6.

    Example:
        >>> term_generators(np.array([1, 0, 0, 1j]), 2, 2)
        ('+ Y X', '+ Z Z')
    """
    return tuple(str(g) for g in describe_stabilizer_state(state, n, p, atol=1e-6).stabilizers)


def decomposition_document(*, n: int, p: int, basis: Any, coefficients: Any, sha256: str, residual: float,
                           method: str, seed: int, settings: Mapping[str, Any], run: Mapping[str, Any],
                           state: Optional[str] = None, copies: Optional[int] = None) -> dict[str, Any]:
    """The JSON-ready object of a decomposition (see the module's description).

    Arguments:
        n, p: the number of qudits and their dimension.
        basis: k rows of p^n amplitudes, each a stabilizer state.
        coefficients: the k coefficients of the rows as they are.
        sha256: target_sha256 of the target.
        residual: ||target - sum_j c_j basis_j||.
        method, seed, settings, run: how the decomposition was found.
        state, copies: the catalogue state of the target, or None.

    Returns:
        A dict of format 1, the coefficients taken over to the terms' leading phase.

    Raises:
        ValueError: a row of `basis` that is not a stabilizer state, or a catalogue
            `state` whose amplitudes do not have the SHA-256 `sha256`.

    Example:
        >>> doc = decomposition_document(n=1, p=2, basis=[[0, 1j]], coefficients=[1j], sha256="", residual=0.0,
        ...                              method="by hand", seed=0, settings={}, run={})
        >>> doc["terms"]
        [{'coefficient': [-1.0, 0.0], 'generators': ['- Z']}]
    """
    if state is not None:
        copies = 1 if copies is None else copies
        named, _, _ = named_state(state, copies)
        if target_sha256(named) != sha256:
            raise ValueError(f"the target is not the catalogue state {state}^{copies}.")
    terms = []
    rows = np.asarray(basis, dtype=np.complex128).reshape(len(coefficients), p**n)
    for row, coefficient in zip(rows, np.asarray(coefficients, dtype=np.complex128)):
        # The file's term has the leading phase 1, so the coefficient takes the row's.
        scaled = complex(coefficient) * _leading_phase(row) * float(np.linalg.norm(row))
        terms.append({"coefficient": [scaled.real, scaled.imag], "generators": list(term_generators(row, n, p))})
    return {
        "format": FORMAT, "kind": KIND, "n": n, "p": p,
        "target": {"state": state, "copies": copies if state is not None else None, "sha256": sha256},
        "terms": terms, "residual": residual, "method": method, "seed": seed, "settings": dict(settings),
        "run": dict(run), "corvex_version": corvex_core.__version__,
    }


def write_document(document: Mapping[str, Any], path: str | os.PathLike[str]) -> None:
    """Writes `document` to `path` as indented JSON (non-ASCII letters kept).

    Arguments:
        document: a decomposition_document.
        path: the file to write.

    Returns:
        None.

    Raises:
        OSError: a file that cannot be written.

    Example:
        >>> import tempfile, os
        >>> path = os.path.join(tempfile.mkdtemp(), "one.json")
        >>> write_document({"format": 1}, path)
        >>> open(path).read()
        '{\\n "format": 1\\n}\\n'
    """
    with open(path, "w", encoding="utf-8") as file:
        json.dump(document, file, indent=1, ensure_ascii=False)
        file.write("\n")


def read_document(path: str | os.PathLike[str]) -> dict[str, Any]:
    """Reads a decomposition file and checks its outer structure: format 1, n, p and a
    list of terms each with a coefficient and a list of generator strings.

    Arguments:
        path: the .json file.

    Returns:
        The parsed object.

    Raises:
        ValueError: a file that is not JSON (truncated, say) or not of this format.
        OSError: a file that cannot be read.

    Example:
        >>> read_document(corvex.known_decompositions()["h^2"])["terms"][0]["generators"]
        ['+ X X', '+ Z Z']
    """
    with open(path, encoding="utf-8") as file:
        try:
            document = json.load(file)
        except json.JSONDecodeError as error:
            raise ValueError(f"{os.fspath(path)} is not valid JSON ({error}).") from None
    if not isinstance(document, dict) or document.get("kind") != KIND:
        raise ValueError(f"{os.fspath(path)} is not a stabilizer decomposition file.")
    if document.get("format") != FORMAT:
        raise ValueError(f"{os.fspath(path)} has format {document.get('format')!r}; this version reads {FORMAT}.")
    n, p, terms = document.get("n"), document.get("p"), document.get("terms")
    if not (isinstance(n, int) and n >= 1 and isinstance(p, int) and p >= 2):
        raise ValueError(f"{os.fspath(path)}: n and p must be integers, n >= 1 and p >= 2.")
    if not isinstance(terms, list) or not terms:
        raise ValueError(f"{os.fspath(path)}: terms must be a non-empty list.")
    for j, term in enumerate(terms):
        coefficient = term.get("coefficient") if isinstance(term, dict) else None
        generators = term.get("generators") if isinstance(term, dict) else None
        if not (isinstance(coefficient, list) and len(coefficient) == 2
                and all(isinstance(c, (int, float)) and math.isfinite(c) for c in coefficient)):
            raise ValueError(f"{os.fspath(path)}: term {j} needs a coefficient [re, im] of two finite numbers.")
        if not (isinstance(generators, list) and all(isinstance(g, str) for g in generators)):
            raise ValueError(f"{os.fspath(path)}: term {j} needs a list of generator strings.")
    return document


def _apply_weyl(vector: NDArray[np.complex128], n: int, p: int, x: Sequence[int], z: Sequence[int],
                phase: int) -> NDArray[np.complex128]:
    """u^phase X^x Z^z |vector>, Z first (u = i for qubits, w otherwise)."""
    digits = np.indices((p,) * n).reshape(n, -1)
    clock = np.exp(2j * np.pi * (np.asarray(z) @ digits % p) / p)
    moved = (clock * vector).reshape((p,) * n)
    moved = np.roll(moved, shift=tuple(x), axis=tuple(range(n)))
    result: NDArray[np.complex128] = (1j**phase if p == 2 else np.exp(2j * np.pi * phase / p)) * moved.reshape(-1)
    return result


def rebuild_term(generators: Sequence[str], n: int, p: int) -> NDArray[np.complex128]:
    """The term of a file: the normalised joint +1 eigenvector of the n generators,
    its first non-zero amplitude real and positive, found by projecting a fixed
    random vector onto each generator's +1 eigenspace.

    Arguments:
        generators: n Weyl strings.
        n, p: the number of qudits and their dimension.

    Returns:
        The p^n amplitudes (complex128).

    Raises:
        ValueError: a generator that does not parse, another number than n, or
            generators without a common +1 eigenvector that is a stabilizer state
            (anticommuting, dependent or contradictory ones).

    Example:
        >>> np.allclose(rebuild_term(["+ Y X", "+ Z Z"], 2, 2), np.array([1, 0, 0, 1j]) / np.sqrt(2))
        True
    """
    if len(generators) != n:
        raise ValueError(f"a term of n = {n} qudits needs {n} generators, got {len(generators)}.")
    operators = [parse_weyl(text, p, n) for text in generators]
    rng = np.random.default_rng(0)
    vector = rng.normal(size=p**n) + 1j * rng.normal(size=p**n)
    for x, z, phase in operators:
        power, total = vector, vector.copy()
        for _ in range(p - 1):
            power = _apply_weyl(power, n, p, x, z, phase)
            total += power
        vector = total / p
    norm = float(np.linalg.norm(vector))
    if norm < 1e-6:
        raise ValueError(f"the generators {list(generators)} fix no state.")
    vector /= norm
    for (x, z, phase), text in zip(operators, generators):
        if np.linalg.norm(_apply_weyl(vector, n, p, x, z, phase) - vector) > _EIGENVECTOR_TOLERANCE:
            raise ValueError(f"the generators {list(generators)} have no common +1 eigenvector (they do not "
                             f"commute with {text!r}).")
    try:
        describe_stabilizer_state(vector, n, p)
    except ValueError:
        raise ValueError(f"the generators {list(generators)} do not fix a single state (they are not "
                         "independent).") from None
    term: NDArray[np.complex128] = vector / _leading_phase(vector)
    return term


__all__ = ["FORMAT", "decomposition_document", "read_document", "rebuild_term", "target_sha256", "term_generators",
           "write_document"]
