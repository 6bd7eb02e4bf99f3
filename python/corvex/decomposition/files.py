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
[re, im] multiplies that vector. `target.sha256` is the SHA-256 of the target in its
canonical form (corvex.base.target_digest: the target itself when its norm is 1 to
within 1e-12, else the target normalised), as little-endian complex128; the
coefficients and `residual`, ||target - sum_j c_j phi_j|| as found, are those of that
form. `state` and `copies` name a catalogue state when the target is one (both null
otherwise). Amplitudes are not stored. corvex.decomposition.file_schema checks every
field of a file that is read.
"""

from __future__ import annotations

import os
from typing import Any, Mapping, Optional, Sequence

import numpy as np
from numpy.typing import NDArray

import corvex_core

from ..base.catalogue import named_state
from ..base.finite_numbers import finite_number, require_finite, strict_json
from ..base.stabilizer import describe_stabilizer_state
from ..base.target_digest import named_amplitudes, target_sha256
from ..base.weyl_strings import parse_weyl
from .file_schema import FORMAT, KIND, check_document, parse_file

# A rebuilt term must be a +1 eigenvector of each generator to within this.
_EIGENVECTOR_TOLERANCE = 1e-9


def _rebuild_vectors(n: int, k: int) -> float:
    """Arrays of p^n amplitudes held at once while k terms of n qudits are rebuilt:
    the terms and their copy in one array, and per operator application the digits
    of every index (n int64 rows), the clock phases, the moved vector and the sums."""
    return 2 * k + n / 2 + 8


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
                           state: Optional[str] = None, copies: Optional[int] = None,
                           target_scale: float = 1.0) -> dict[str, Any]:
    """The JSON-ready object of a decomposition (see the module's description).

    Arguments:
        n, p: the number of qudits and their dimension.
        basis: k rows of p^n amplitudes, each a stabilizer state.
        coefficients: the k coefficients of the rows as they are.
        sha256: target_sha256 of the target ("" for none).
        residual: ||target - sum_j c_j basis_j||.
        method, seed, settings, run: how the decomposition was found.
        state, copies: the catalogue state of the target, or None.
        target_scale: the target divided by its canonical form (its norm, or 1 for
            a normalised target): the file's coefficients and residual are divided
            by it.

    Returns:
        A dict of format 1, the coefficients taken over to the terms' leading phase.

    Raises:
        ValueError: a row of `basis` that is not a stabilizer state, a coefficient,
            residual or scale that is not finite (a residual or scale below 0 too),
            or a catalogue `state` whose amplitudes do not have the SHA-256 `sha256`.

    Example:
        >>> doc = decomposition_document(n=1, p=2, basis=[[0, 1j]], coefficients=[1j], sha256="", residual=0.0,
        ...                              method="by hand", seed=0, settings={}, run={})
        >>> doc["terms"]
        [{'coefficient': [-1.0, 0.0], 'generators': ['- Z']}]
    """
    values = np.asarray(coefficients, dtype=np.complex128)
    require_finite("the coefficients", values)
    if finite_number("the residual", residual) < 0:
        raise ValueError(f"the residual must not be negative, got {residual}.")
    if finite_number("the target's scale", target_scale) <= 0:
        raise ValueError(f"the target's scale must be positive, got {target_scale}.")
    if state is not None:
        copies = 1 if copies is None else copies
        named, _, _ = named_state(state, copies)
        if named_amplitudes(sha256, named) is None:
            raise ValueError(f"the target is not the catalogue state {state}^{copies}.")
    terms = []
    rows = np.asarray(basis, dtype=np.complex128).reshape(len(values), p**n)
    for row, coefficient in zip(rows, values / target_scale):
        # The file's term has the leading phase 1, so the coefficient takes the row's.
        scaled = complex(coefficient) * _leading_phase(row) * float(np.linalg.norm(row))
        terms.append({"coefficient": [scaled.real, scaled.imag], "generators": list(term_generators(row, n, p))})
    return {
        "format": FORMAT, "kind": KIND, "n": n, "p": p,
        "target": {"state": state, "copies": copies if state is not None else None, "sha256": sha256 or None},
        "terms": terms, "residual": residual / target_scale, "method": method, "seed": seed,
        "settings": dict(settings), "run": dict(run), "corvex_version": corvex_core.__version__,
    }


def write_document(document: Mapping[str, Any], path: str | os.PathLike[str]) -> None:
    """Writes `document` to `path` as indented JSON (non-ASCII letters kept).

    Arguments:
        document: a decomposition_document.
        path: the file to write.

    Returns:
        None.

    Raises:
        ValueError: a number that is not finite (strict JSON has none), naming its
            field; nothing is written then.
        OSError: a file that cannot be written.

    Example:
        >>> import tempfile, os
        >>> path = os.path.join(tempfile.mkdtemp(), "one.json")
        >>> write_document({"format": 1}, path)
        >>> open(path).read()
        '{\\n "format": 1\\n}\\n'
    """
    text = strict_json(document, indent=1) + "\n"
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)


def read_document(path: str | os.PathLike[str]) -> dict[str, Any]:
    """Reads a decomposition file and checks every field (corvex.decomposition.file_schema),
    and that its terms can be rebuilt in the memory available, before any is.

    Arguments:
        path: the .json file.

    Returns:
        The parsed object.

    Raises:
        ValueError: a file that is not JSON (truncated, say) or not of this format,
            "PATH: FIELD must be ...", naming the first field that is not as the
            format says.
        OSError: a file that cannot be read.

    Example:
        >>> read_document(corvex.known_decompositions()["h^2"])["terms"][0]["generators"]
        ['+ X X', '+ Z Z']
    """
    document = parse_file(path)
    try:
        check_document(document, _rebuild_vectors)
    except ValueError as error:
        # The same type (InsufficientMemoryError stays one), the file named first.
        raise type(error)(f"{os.fspath(path)}: {error}") from None
    result: dict[str, Any] = document
    return result


def _apply_weyl(vector: NDArray[np.complex128], n: int, p: int, x: Sequence[int], z: Sequence[int],
                phase: int) -> NDArray[np.complex128]:
    """u^phase X^x Z^z |vector>, Z first (u = i for qubits, w otherwise)."""
    digits = np.indices((p,) * n).reshape(n, -1)
    clock = np.exp(2j * np.pi * (np.asarray(z) @ digits % p) / p)
    moved = (clock * vector).reshape((p,) * n)
    moved = np.roll(moved, shift=tuple(x), axis=tuple(range(n)))
    result: NDArray[np.complex128] = (1j**phase if p == 2 else np.exp(2j * np.pi * phase / p)) * moved.reshape(-1)
    return result


def _weyl_power(n: int, p: int, x: Sequence[int], z: Sequence[int], phase: int,
                m: int) -> tuple[list[int], list[int], int]:
    """g^m for g = u^phase X^x Z^z, as (x, z, phase): Z^z X^x = w^(z.x) X^x Z^z gives
    (X^x Z^z)^m = w^(z.x m (m - 1) / 2) X^(m x) Z^(m z), and w = u^2 for qubits."""
    modulus, step = (4, 2) if p == 2 else (p, 1)
    twist = step * sum(a * b for a, b in zip(x, z)) * (m * (m - 1) // 2)
    return [m * a % p for a in x], [m * b % p for b in z], (m * phase + twist) % modulus


def _projected(vector: NDArray[np.complex128], n: int, p: int, x: Sequence[int], z: Sequence[int],
               phase: int) -> NDArray[np.complex128]:
    """sum_{j < p} g^j |vector> / p, the projection onto the +1 eigenspace of
    g = u^phase X^x Z^z (g^p = I), by the bits of p: the sum of 2c powers is that of
    c plus g^c times it, so some 2 log2 p applications of powers of g, not p."""
    total, count = np.zeros_like(vector), 0
    for bit in bin(p)[2:]:
        if count:
            total = total + _apply_weyl(total, n, p, *_weyl_power(n, p, x, z, phase, count))
            count *= 2
        if bit == "1":
            total = total + _apply_weyl(vector, n, p, *_weyl_power(n, p, x, z, phase, count))
            count += 1
    projected: NDArray[np.complex128] = total / p
    return projected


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
        vector = _projected(vector, n, p, x, z, phase)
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


__all__ = ["FORMAT", "KIND", "decomposition_document", "read_document", "rebuild_term", "target_sha256",
           "term_generators", "write_document"]
