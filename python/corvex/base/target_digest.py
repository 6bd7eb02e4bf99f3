"""The target of a decomposition as a file names it, in one place for every path: a
result saved from Python or by `corvex decompose --save`, and a file checked by
load_decomposition, verify_decomposition or `corvex verify --target`. A given target
is checked (p^n finite numbers, not all zero), taken to one canonical form, and named
by the SHA-256 of that form.

The canonical form is the target itself when its norm is 1 to within 1e-12, and the
target divided by its norm otherwise. A state normalised in double precision (a
Qiskit Statevector of norm 0.9999999999999994, the same state normalised again, a
catalogue state) is thus named by its own bytes, and the form of a form is itself, so
the command, which normalises a --file state to this form, and Python, which takes a
target as it comes, give the same digest. The norm is computed in the same way on
every machine (an exact scaling by a power of two, then math.fsum), so the same
amplitudes have the same digest everywhere. Files written before this form name the
target's bytes as the search received them; a target matching such a digest is
taken as it is, since the file's coefficients are its own."""

from __future__ import annotations

import hashlib
import math
from typing import Any, Optional

import numpy as np
from numpy.typing import NDArray

from .finite_numbers import require_finite
from .state_shape import has_length, power_text

# A target whose norm is 1 to within this is already in the canonical form. Dividing
# by the norm leaves a norm within a few 1e-16 of 1, well inside it.
NORM_TOLERANCE = 1e-12
# math.fsum takes the squares in pieces of this many numbers (the sum is the same on
# every machine however it is cut, since each piece's sum is).
_PIECE = 1 << 16

Amplitudes = NDArray[np.complex128]


def amplitudes_sha256(amplitudes: Any) -> str:
    """The SHA-256 of amplitudes as little-endian complex128, as they are (the name
    of a target in files written before the canonical form).

    Arguments:
        amplitudes: numbers (any numeric dtype).

    Returns:
        64 hexadecimal digits.

    Raises:
        TypeError: amplitudes that are not numbers.

    Example:
        >>> amplitudes_sha256(np.array([1, 0]))[:12]
        '41e57a811ac9'
    """
    return hashlib.sha256(np.ascontiguousarray(amplitudes, dtype="<c16").tobytes()).hexdigest()


def canonical_form(target: Any) -> tuple[Amplitudes, float]:
    """The canonical form of a target and the factor it was divided by.

    Arguments:
        target: finite amplitudes, not all zero (any numeric dtype, any shape).

    Returns:
        (form, scale): the complex128 amplitudes of the form (the target itself, or
        the target divided by its norm) and 1.0, or the norm (inf beyond the
        largest float).

    Raises:
        ValueError: a NaN or an infinity, or a zero target.

    Example:
        >>> form, scale = canonical_form(np.array([3.0, 4.0]))
        >>> form.real.tolist(), scale
        ([0.6, 0.8], 5.0)
    """
    vector = np.asarray(target, dtype=np.complex128).reshape(-1)
    require_finite("the target", vector)
    parts = np.concatenate([vector.real, vector.imag])
    largest = float(np.max(np.abs(parts), initial=0.0))
    if largest == 0:
        raise ValueError("the target is zero; a state has a non-zero norm.")
    # By a power of two, which is exact: the squares can neither overflow nor vanish.
    exponent = math.frexp(largest)[1]
    scaled = np.ldexp(parts, -exponent)
    squares = np.square(scaled)
    scaled_norm = math.sqrt(math.fsum(math.fsum(squares[start:start + _PIECE].tolist())
                                      for start in range(0, len(squares), _PIECE)))
    try:
        norm = math.ldexp(scaled_norm, exponent)
    except OverflowError:
        norm = math.inf
    if abs(norm - 1) <= NORM_TOLERANCE:
        return vector, 1.0
    # Each part divided separately: a complex division need not round the same way everywhere.
    half = len(vector)
    form = (scaled[:half] / scaled_norm + 1j * (scaled[half:] / scaled_norm)).astype(np.complex128)
    return form, norm


def target_sha256(target: Any) -> str:
    """The SHA-256 (hex) of the canonical form of a target as little-endian complex128:
    the name a decomposition file gives its target.

    Arguments:
        target: finite amplitudes, not all zero (any numeric dtype).

    Returns:
        64 hexadecimal digits.

    Raises:
        ValueError: a NaN or an infinity, or a zero target.
        TypeError: amplitudes that are not numbers.

    Example:
        >>> target_sha256(np.array([1, 0]))[:12], target_sha256(np.array([2, 0]))[:12]
        ('41e57a811ac9', '41e57a811ac9')
    """
    return amplitudes_sha256(canonical_form(target)[0])


def given_target(target: Any, n: int, p: int) -> Amplitudes:
    """A target given for a decomposition of n qudits of dimension p, checked: one
    dimension of exactly p^n numbers (no broadcasting), finite, not all zero.

    Arguments:
        target: the amplitudes.
        n, p: the number of qudits and their dimension.

    Returns:
        The amplitudes as complex128, as they were given.

    Raises:
        ValueError: another shape ("the target has shape S, not (P,)."), values that
            are not numbers, a NaN or an infinity, or a zero target.

    Example:
        >>> given_target([1.0], 1, 2)
        Traceback (most recent call last):
        ...
        ValueError: the target has shape (1,), not (2,).
    """
    array = np.asarray(target)
    if array.dtype.kind not in "biufc":
        raise ValueError(f"the target must be an array of numbers, got values of type {array.dtype}.")
    if array.ndim != 1 or not has_length(array.shape[0], n, p):
        raise ValueError(f"the target has shape {array.shape}, not ({power_text(n, p)},).")
    vector = array.astype(np.complex128)
    canonical_form(vector)
    return vector


def named_amplitudes(sha256: str, target: Any) -> Optional[tuple[Amplitudes, float]]:
    """The amplitudes that a file naming its target by `sha256` decomposes, when
    `target` is that target: its canonical form, or (files written before the form)
    the target as it is.

    Arguments:
        sha256: the digest the file holds.
        target: finite amplitudes, not all zero.

    Returns:
        (amplitudes, scale), scale the factor between them and the canonical form
        (1.0 for the form itself); None when the digest names another target.

    Raises:
        ValueError: a NaN or an infinity, or a zero target.

    Example:
        >>> named_amplitudes(target_sha256(np.array([0, 2])), np.array([0, 1j])) is None
        True
    """
    form, scale = canonical_form(target)
    if amplitudes_sha256(form) == sha256:
        return form, 1.0
    vector = np.asarray(target, dtype=np.complex128).reshape(-1)
    if amplitudes_sha256(vector) == sha256:
        return vector, scale
    return None


__all__ = ["NORM_TOLERANCE", "amplitudes_sha256", "canonical_form", "given_target", "named_amplitudes",
           "target_sha256"]
