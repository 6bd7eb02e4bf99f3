"""The base of the logarithms in which the entropies and the mana are reported:
2 (bits) or e (nats, what the module computes)."""

from __future__ import annotations

import math

BASES = (2, math.e)


def nats_per_unit(base: float) -> float:
    """log(base), by which a value in nats is divided to be in `base`.

    Raises:
        ValueError: a base other than 2 or math.e.

    Example:
        >>> nats_per_unit(2) == math.log(2), nats_per_unit(math.e)
        (True, 1.0)
    """
    if base not in BASES:
        raise ValueError(f"base must be 2 or math.e, got {base!r}.")
    return math.log(base)
