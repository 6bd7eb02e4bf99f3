"""The number of distinct stabilizer states against the orbit of |0...0> under the
Clifford gates, enumerated state by state."""

import pytest

import corvex


@pytest.mark.parametrize("n, p", [(1, 2), (2, 2), (3, 2), (1, 3), (2, 3), (1, 5), (1, 7)])
def test_the_formula_counts_the_orbit(n, p):
    assert corvex.stabilizer_state_count(n, p) == len(corvex.all_stabilizer_states(n, p))


def test_counts_are_exact_beyond_64_bits():
    count = corvex.stabilizer_state_count(9, 2)
    assert isinstance(count, int) and count == 2**9 * 3 * 5 * 9 * 17 * 33 * 65 * 129 * 257 * 513
    assert corvex.stabilizer_state_count(20, 3) > 2**128


@pytest.mark.parametrize("n, p", [(-1, 2), (1, 1)])
def test_bad_arguments(n, p):
    with pytest.raises(ValueError):
        corvex.stabilizer_state_count(n, p)
