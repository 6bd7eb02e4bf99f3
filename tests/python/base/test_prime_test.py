"""The one prime check: right for every int (against a sieve below 30000 and known
large primes and strong pseudoprimes), quick for any size, and refusing ints of 2^64
or more rather than testing them."""

import numpy as np
import pytest

import corvex
from corvex.base.state_shape import is_prime, require_prime

SIEVE_LIMIT = 30000


def sieve(limit):
    """The primes below `limit`, by the sieve of Eratosthenes."""
    composite = np.zeros(limit, dtype=bool)
    composite[:2] = True
    for d in range(2, int(limit**0.5) + 1):
        if not composite[d]:
            composite[d * d::d] = True
    return set(np.flatnonzero(~composite).tolist())


def test_every_int_below_the_sieve_limit_is_judged_as_the_sieve_judges_it():
    primes = sieve(SIEVE_LIMIT)
    assert {p for p in range(-5, SIEVE_LIMIT) if is_prime(p)} == primes


# Products of two primes are composite by construction; the others are primes whose
# trial division would take from seconds to centuries.
LARGE = {
    "Mersenne 2^31 - 1": (2**31 - 1, True),
    "Mersenne 2^61 - 1": (2**61 - 1, True),
    "largest prime below 2^64": (2**64 - 59, True),
    "1000003": (1000003, True),
    "Carmichael 561": (561, False),
    "Carmichael 3215031751": (3215031751, False),  # also a strong pseudoprime to bases 2, 3, 5 and 7
    "strong pseudoprime to base 2": (2047, False),
    "strong pseudoprime to bases 2 to 23": (3825123056546413051, False),
    "(2^31 - 1)^2": ((2**31 - 1) ** 2, False),
    "(2^31 - 1)(2^31 + 11)": ((2**31 - 1) * (2**31 + 11), False),
    "2^64 - 1": (2**64 - 1, False),
}


@pytest.mark.parametrize("p, prime", LARGE.values(), ids=LARGE.keys())
def test_large_ints_are_judged_right(p, prime):
    assert is_prime(p) is prime
    assert is_prime(np.int64(p) if p < 2**63 else p) is prime


@pytest.mark.parametrize("p", [2**64, 2**64 + 13, 1000000000000000000000007, 10**400])
def test_ints_of_2_to_the_64_or_more_are_refused_not_tested(p):
    with pytest.raises(ValueError, match="too large for the prime test, which takes integers below 2\\^64"):
        is_prime(p)
    with pytest.raises(ValueError, match="too large for the prime test"):
        require_prime("p", p)


@pytest.mark.parametrize("p", [1000000000000000000000007, 2**61 - 1])
def test_the_entries_that_take_p_answer_at_once_for_a_huge_one(p):
    # Trial division up to sqrt(p) never ended here.
    with pytest.raises(ValueError):
        corvex.stabilizer_decomposition(np.ones(2), 1, p, 1, verbose=False)
