"""The one finiteness rule for the numbers a result is made of: a target's amplitudes,
a decomposition's coefficients and residual, and every number written as JSON. A
comparison with NaN is false, so a NaN that got through would pass every bound it
was checked against; these checks refuse it, and infinities, where numbers enter,
and JSON is written strictly (NaN and Infinity are no JSON)."""

from __future__ import annotations

import json
import math
from typing import Any, Optional

import numpy as np


def finite_number(what: str, value: Any) -> float:
    """`value` as a float, after checking that it is a real number (an int or a float,
    not a bool) whose float is finite.

    Arguments:
        what: the name of the value, for the message.
        value: the number (as JSON gives it: an int of any size, or a float).

    Returns:
        The float.

    Raises:
        ValueError: not a number, a bool, NaN, an infinity, or an int beyond the
            largest float ("WHAT must be a finite number, got ...").

    Example:
        >>> finite_number("the residual", 3)
        3.0
    """
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise ValueError(f"{what} must be a finite number, got {_shown(value)}.")
    try:
        number = float(value)
    except OverflowError:
        raise ValueError(f"{what} must be a finite number, got an integer of {len(str(abs(int(value))))} "
                         "digits, beyond the largest float.") from None
    if not math.isfinite(number):
        raise ValueError(f"{what} must be a finite number, got {number}.")
    return number


def require_finite(what: str, values: Any) -> None:
    """Refuses an array of numbers that holds a NaN or an infinity.

    Arguments:
        what: the name of the array, for the message.
        values: an array of numbers (real or complex).

    Returns:
        None.

    Raises:
        ValueError: "WHAT must hold only finite numbers; element J is V.".

    Example:
        >>> require_finite("the target", np.array([1.0, 0.0]))
    """
    finite = np.isfinite(values)
    if not np.all(finite):
        where = int(np.argmin(np.ravel(finite)))
        raise ValueError(f"{what} must hold only finite numbers; element {where} is {np.ravel(values)[where]}.")


def _shown(value: Any) -> str:
    """A value as a message shows it: short, with its type for what is not a number."""
    text = json.dumps(value, default=repr) if isinstance(value, (list, dict, str, type(None))) else repr(value)
    return text if len(text) <= 40 else text[:37] + "..."


def non_finite_field(document: Any, where: str = "") -> Optional[str]:
    """The first place in a JSON-ready object that holds a float that is not finite.

    Arguments:
        document: dicts, lists, tuples and numbers (other values are passed over).
        where: the place of `document` itself ("" for the whole).

    Returns:
        The place, as `field[2].inner`, or None when every float is finite.

    Raises:
        nothing.

    Example:
        >>> non_finite_field({"terms": [[0.5, 1.0], [float("nan"), 0.0]]})
        'terms[1][0]'
    """
    if isinstance(document, dict):
        items: Any = ((f"{where}.{key}" if where else str(key), value) for key, value in document.items())
    elif isinstance(document, (list, tuple)):
        items = ((f"{where}[{index}]", value) for index, value in enumerate(document))
    else:
        is_float = isinstance(document, (float, np.floating))
        return (where or "the value") if is_float and not math.isfinite(document) else None
    for place, value in items:
        found = non_finite_field(value, place)
        if found is not None:
            return found
    return None


def strict_json(document: Any, indent: Optional[int] = None) -> str:
    """`document` as JSON text whose numbers are all finite (non-ASCII letters kept).

    Arguments:
        document: a JSON-ready object.
        indent: as json.dumps takes it.

    Returns:
        The text.

    Raises:
        ValueError: a float that is not finite, naming its field ("FIELD is not a
            finite number; JSON holds only finite ones.").

    Example:
        >>> strict_json({"residual": 0.5, "terms": [1, 2]})
        '{"residual": 0.5, "terms": [1, 2]}'
    """
    field = non_finite_field(document)
    if field is not None:
        raise ValueError(f"{field} is not a finite number; JSON holds only finite ones.")
    return json.dumps(document, ensure_ascii=False, allow_nan=False, indent=indent)


__all__ = ["finite_number", "non_finite_field", "require_finite", "strict_json"]
