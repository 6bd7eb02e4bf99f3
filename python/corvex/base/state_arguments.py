"""The state argument of every corvex function: anything corvex.as_state takes,
with n and p inferred when they are not given, and, where a function also takes
density matrices, a square array whose side is p^n."""

from __future__ import annotations

from typing import Any, Optional

import numpy as np

from .state_shape import prime_power
from .states_in import as_state


def state_and_shape(state: Any, n: Optional[int], p: Optional[int]) -> tuple[Any, int, int]:
    """The amplitudes of `state` and its n and p.

    An array or list given with both n and p is passed on as it is, so that each
    computation checks it with its own messages; anything else, or an array without
    n or p, goes through as_state, which infers and checks them.

    Arguments:
        state: anything as_state takes.
        n, p: the number of qudits and their dimension, or None to infer them.

    Returns:
        (amplitudes, n, p).

    Raises:
        ValueError, TypeError, ImportError: as as_state.

    Example:
        >>> amplitudes, n, p = state_and_shape([1, 0, 0, 1], None, None)
        >>> n, p
        (2, 2)
    """
    if isinstance(state, (np.ndarray, list, tuple)) and n is not None and p is not None:
        return state, n, p
    given = as_state(state, n, p)
    return given.amplitudes, given.n, given.p


def operator_and_shape(rho: Any, n: Optional[int], p: Optional[int]) -> tuple[Any, int, int]:
    """As state_and_shape, for functions that take a density matrix too: a square
    two-dimensional array or nested list keeps its shape, with n and p found from its
    side when they are not given.

    Arguments:
        rho: a p^n x p^n density matrix, or anything as_state takes.
        n, p: the number of qudits and their dimension, or None to infer them.

    Returns:
        (the matrix or the amplitudes, n, p).

    Raises:
        ValueError: a square array whose side is no power of a prime (or disagrees
            with n and p); otherwise as as_state.

    Example:
        >>> matrix, n, p = operator_and_shape(np.eye(9) / 9, None, None)
        >>> matrix.shape, n, p
        ((9, 9), 2, 3)
    """
    if isinstance(rho, (np.ndarray, list, tuple)):
        array = np.asarray(rho)
        if array.ndim == 2 and array.shape[0] == array.shape[1]:
            if n is not None and p is not None:
                return rho, n, p
            found = prime_power(array.shape[0])
            if found is None or (n is not None and n != found[1]) or (p is not None and p != found[0]):
                raise ValueError(f"the density matrix is {array.shape[0]} x {array.shape[0]}, not p^n x p^n "
                                 f"for a prime p (n={n}, p={p}): give n and p.")
            return rho, found[1], found[0]
    return state_and_shape(rho, n, p)
