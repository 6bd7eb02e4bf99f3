"""The shape of a state of n qudits of dimension p, checked in one place for every
Python entry: n and p as ints, p a prime (decided by a few modular powers, however
large p is), and a length of p**n amplitudes, compared through logarithms first so
that an astronomically large p**n is never built; and the p and n of a length that
is a power of a prime."""

from __future__ import annotations

import math
import operator
from typing import Any

import numpy as np

# p**n is written out in messages up to this many digits, and as "p ** n" beyond.
_SHOWN_DIGITS = 30


# Miller-Rabin with these twelve bases decides every int below 3.1e23 (Sorenson and
# Webster, Math. Comp. 86, 985 (2017)), so every one below PRIME_TEST_LIMIT; no state
# of a larger dimension fits in any memory, so larger ints are refused, not tested.
_WITNESSES = (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37)
PRIME_TEST_LIMIT = 2**64


def is_prime(p: int) -> bool:
    """Whether the int p is a prime, decided by deterministic Miller-Rabin tests (a
    few dozen modular powers, whatever p); ValueError for p of 2^64 or more."""
    # A NumPy integer as a Python one, whose products cannot overflow.
    p = operator.index(p)
    if p >= PRIME_TEST_LIMIT:
        raise ValueError(f"{p} is too large for the prime test, which takes integers below 2^64 "
                         "(no state of that dimension fits in memory).")
    if p < 2:
        return False
    for witness in _WITNESSES:
        if p % witness == 0:
            return p == witness
    odd, twos = p - 1, 0
    while odd % 2 == 0:
        odd, twos = odd // 2, twos + 1
    for witness in _WITNESSES:
        x = pow(witness, odd, p)
        if x in (1, p - 1):
            continue
        for _ in range(twos - 1):
            x = x * x % p
            if x == p - 1:
                break
        else:
            return False
    return True


def prime_power(length: int) -> tuple[int, int] | None:
    """(p, n) with p prime and p^n = length, or None when there are none."""
    if length < 2:
        return None
    # The smallest factor is prime; without one up to the square root, length is prime.
    p = next((d for d in range(2, math.isqrt(length) + 1) if length % d == 0), length)
    n = 0
    while length % p == 0:
        length //= p
        n += 1
    return (p, n) if length == 1 else None


def require_int(name: str, value: Any, low: int, high: int | None = None) -> int:
    """`value` as an int, after checking that it is one (bool excluded) in low..high.

    Raises:
        TypeError: not an int.
        ValueError: outside the bounds, "NAME must be at least LOW, got V." or
            "NAME must be between LOW and HIGH, got V.".
    """
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name} must be an int, got {type(value).__name__}.")
    if value < low or (high is not None and value > high):
        bound = f"at least {low}" if high is None else f"between {low} and {high}"
        raise ValueError(f"{name} must be {bound}, got {value}.")
    return int(value)


def require_prime(name: str, p: Any) -> int:
    """`p` as an int after checking that it is a prime; ValueError "NAME must be a
    prime, got P." otherwise (TypeError for a non-int)."""
    prime = require_int(name, p, 2)
    if not is_prime(prime):
        raise ValueError(f"{name} must be a prime, got {prime}.")
    return prime


def log2_length(n: int, p: int) -> float:
    """log2(p**n), without building p**n."""
    return n * math.log2(p)


def power_text(n: int, p: int) -> str:
    """p**n written out when it is short, else as "p ** n"."""
    if log2_length(n, p) * math.log10(2) < _SHOWN_DIGITS:
        return str(p**n)
    return f"{p} ** {n}"


def has_length(length: int, n: int, p: int) -> bool:
    """Whether length == p**n; p**n is computed only when the logarithms agree to
    within one, so that it is then at most about twice the length."""
    if abs(log2_length(n, p) - math.log2(max(length, 1))) > 1:
        return False
    return bool(length == p**n)


def require_length(length: int, n: int, p: int) -> None:
    """Raises ValueError "state length LENGTH differs from p ** n = P." (the module's
    words) unless length == p**n, P written out only when short."""
    if not has_length(length, n, p):
        raise ValueError(f"state length {length} differs from p ** n = {power_text(n, p)}.")
