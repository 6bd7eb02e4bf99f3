"""The one check of what a decomposition file holds, field by field, before anything
is built from it, and the reading of its JSON. Every reader runs it
(load_decomposition, a search started from a file, verify_decomposition and `corvex
verify`, the table of the shipped files): a field of the wrong type, a number that is
not finite, a dimension beyond the module's or terms that the memory cannot hold is
refused with a ValueError of one line naming the field, and n, p and the size p^n are
checked before any state is rebuilt."""

from __future__ import annotations

import json
import os
import re
from typing import Any, Callable

from ..base.finite_numbers import finite_number
from ..base.state_shape import is_prime, log2_length
from ..runtime.memory import require_memory

FORMAT = 1
KIND = "stabilizer decomposition"
# The module takes p as a 32-bit int.
LARGEST_P = 2**31 - 1
_HEX_DIGEST = re.compile(r"[0-9a-f]{64}")

# Arrays of p^n amplitudes a reader holds at once, given n and the number of terms.
WorkingVectors = Callable[[int, int], float]


def _integer(where: str, value: Any, low: int) -> int:
    """An int of JSON (not a bool) of at least `low`."""
    if isinstance(value, bool) or not isinstance(value, int):
        raise ValueError(f"{where} must be an integer, got {_kind(value)}.")
    if value < low:
        raise ValueError(f"{where} must be at least {low}, got {value}.")
    return value


def _kind(value: Any) -> str:
    """What a JSON value is, for a message: a number itself, else its kind."""
    names = {bool: "a boolean", str: "a string", list: "a list", dict: "an object", type(None): "null"}
    kind = next((name for kind, name in names.items() if isinstance(value, kind)), None)
    return kind if kind is not None else repr(value)


def _optional(fields: dict[str, Any], field: str, kind: type, name: str, within: str = "") -> None:
    """A field (of the object `within`, when given) that may be missing or null, or
    else is of `kind`."""
    value = fields.get(field)
    if value is not None and (isinstance(value, bool) or not isinstance(value, kind)):
        raise ValueError(f"{within + '.' if within else ''}{field} must be {name}, got {_kind(value)}.")


def _optional_integer(fields: dict[str, Any], field: str, low: int, within: str = "") -> None:
    """An integer field of at least `low` that may be missing or null."""
    if fields.get(field) is not None:
        _integer(f"{within + '.' if within else ''}{field}", fields[field], low)


def _check_target(target: dict[str, Any]) -> None:
    _optional(target, "state", str, "a string (the name of a catalogue state) or null", "target")
    _optional_integer(target, "copies", 1, "target")
    # An empty digest, as earlier versions wrote for a target they did not know, names none.
    sha256 = target.get("sha256")
    if sha256 not in (None, "") and not (isinstance(sha256, str) and _HEX_DIGEST.fullmatch(sha256)):
        raise ValueError("target.sha256 must be 64 lowercase hexadecimal digits or null.")


def _check_run(run: dict[str, Any]) -> None:
    _optional(run, "stop", str, "a string", "run")
    for field in ("proposals", "cycles"):
        _optional_integer(run, field, 0, "run")
    if run.get("seconds") is not None and finite_number("run.seconds", run["seconds"]) < 0:
        raise ValueError(f"run.seconds must not be negative, got {run['seconds']}.")


def _check_terms(terms: Any) -> None:
    if not isinstance(terms, list) or not terms:
        raise ValueError("terms must be a non-empty list.")
    for j, term in enumerate(terms):
        if not isinstance(term, dict):
            raise ValueError(f"terms[{j}] must be an object with a coefficient and generators, got {_kind(term)}.")
        coefficient, generators = term.get("coefficient"), term.get("generators")
        if not (isinstance(coefficient, list) and len(coefficient) == 2):
            raise ValueError(f"terms[{j}].coefficient must be [re, im], two finite numbers.")
        for part, value in zip(("re", "im"), coefficient):
            finite_number(f"terms[{j}].coefficient ({part})", value)
        if not (isinstance(generators, list) and all(isinstance(text, str) for text in generators)):
            raise ValueError(f"terms[{j}].generators must be a list of strings.")


def parse_file(path: str | os.PathLike[str]) -> Any:
    """The parsed JSON of a file.

    Arguments:
        path: the file.

    Returns:
        The parsed object (NaN and Infinity, which JSON does not have, come as floats
        that check_document refuses).

    Raises:
        ValueError: a file that is not text, or not JSON (truncated, say, or nested
            beyond the parser's depth): "PATH is not valid JSON (...)."
        OSError: a file that cannot be read.

    Example:
        >>> parse_file(corvex.known_decompositions()["t^1"])["kind"]
        'stabilizer decomposition'
    """
    try:
        with open(path, encoding="utf-8") as file:
            return json.load(file)
    except json.JSONDecodeError as error:
        raise ValueError(f"{os.fspath(path)} is not valid JSON ({error}).") from None
    except UnicodeDecodeError:
        raise ValueError(f"{os.fspath(path)} is not a text file.") from None
    except RecursionError:
        raise ValueError(f"{os.fspath(path)} is not valid JSON (nested too deeply).") from None


def check_document(document: Any, working_vectors: WorkingVectors) -> None:
    """Checks every field of a parsed decomposition file (format 1), and that the
    reader's arrays fit in memory, before any state is rebuilt.

    Arguments:
        document: the parsed JSON.
        working_vectors: the arrays of p^n amplitudes the reader holds at once, as a
            function of n and the number of terms.

    Returns:
        None.

    Raises:
        ValueError: the first field that is not as the format says, naming it: the
            kind and format; n (an integer >= 1); p (a prime, at most 2^31 - 1, checked
            before the prime test); terms (a non-empty list of objects with a
            coefficient of two finite numbers and a list of generator strings);
            target (state a string or null, copies an integer >= 1 or null, sha256 64
            hex digits or null); residual (a finite number >= 0, when present);
            seed, settings, run, method, corvex_version of their types; and the
            memory (InsufficientMemoryError).

    Example:
        >>> term = {"coefficient": [float("nan"), 0.0], "generators": ["+ Z"]}
        >>> check_document({"kind": KIND, "format": 1, "n": 1, "p": 2, "terms": [term]}, lambda n, k: 1)
        Traceback (most recent call last):
        ...
        ValueError: terms[0].coefficient (re) must be a finite number, got nan.
    """
    if not isinstance(document, dict) or document.get("kind") != KIND:
        raise ValueError("this is not a stabilizer decomposition file.")
    if document.get("format") != FORMAT:
        raise ValueError(f"format {document.get('format')!r} is not the format {FORMAT} this version reads.")
    n = _integer("n", document.get("n"), 1)
    p = _integer("p", document.get("p"), 2)
    if p > LARGEST_P:
        raise ValueError(f"p must be at most 2^31 - 1, the largest dimension the module takes, got {p}.")
    if not is_prime(p):
        raise ValueError(f"p = {p} is not a prime.")
    _check_terms(document.get("terms"))
    if "residual" in document and finite_number("residual", document["residual"]) < 0:
        raise ValueError(f"residual must not be negative, got {document['residual']}.")
    for field in ("target", "settings", "run"):
        _optional(document, field, dict, "an object")
    for field in ("method", "corvex_version"):
        _optional(document, field, str, "a string")
    _check_target(document.get("target") or {})
    _check_run(document.get("run") or {})
    _optional_integer(document, "seed", 0)
    k = len(document["terms"])
    require_memory(f"rebuilding the {k} terms of a decomposition of n={n} qudits of dimension {p}",
                   log2_length(n, p), working_vectors(n, k))


__all__ = ["FORMAT", "KIND", "LARGEST_P", "WorkingVectors", "check_document", "parse_file"]
