"""Products of catalogue powers: the state of an expression, its decomposition by the
product of the shipped records (checked against a rebuild from the catalogue and a
separate count of the records' terms), and the catalogue power recognised in a
plain array."""

import itertools
import json

import numpy as np
import pytest

import corvex
from corvex.decomposition.catalogue_products import catalogue_power, product_decomposition


def record_count(label):
    with open(corvex.known_decompositions()[label]) as file:
        return len(json.load(file)["terms"])


def fewest_terms(name, copies):
    """The fewest terms of a product of shipped powers of `name` making `copies`, over
    every multiset of them (brute force)."""
    shipped = {int(label.split("^")[1]): record_count(label) for label in corvex.known_decompositions()
               if label.split("^")[0] == name}
    best = None
    for parts in range(1, copies + 1):
        for split in itertools.combinations_with_replacement(sorted(shipped), parts):
            if sum(split) == copies:
                count = int(np.prod([shipped[m] for m in split]))
                best = count if best is None else min(best, count)
    return best


@pytest.mark.parametrize("expression, factors", [
    ("t^3 * ccz^2", [("t", 3), ("ccz", 2)]),
    ("h^2 * t", [("h", 2), ("t", 1)]),
    ("cs ⊗ ccz", [("cs", 1), ("ccz", 1)]),
    ("qutrit-t^2 * strange * norrell", [("qutrit-t", 2), ("strange", 1), ("norrell", 1)]),
    ("t^9", [("t", 9)]),
    ("h^10", [("h", 10)]),
])
def test_the_product_of_the_records_rebuilds_the_product(expression, factors):
    state = corvex.catalogue_product(expression)
    expected = np.ones(1)
    for name, copies in factors:
        expected = np.kron(expected, corvex.named_state(name, copies)[0])
    np.testing.assert_allclose(state.amplitudes, expected, atol=1e-14)
    assert state.factors == tuple(factors) and corvex.as_state(state) is state
    found = product_decomposition(state.factors, state.amplitudes, state.n, state.p)
    assert found.exact and found.method == "records"
    assert np.linalg.norm(found.coefficients @ found.basis - expected) <= 1e-10
    # As many terms as the records it names, and no more than the fewest any split gives.
    assert found.k == np.prod([record_count(label) for label in found.settings["records"]])
    assert found.k == np.prod([fewest_terms(name, copies) for name, copies in factors])
    for row in found.basis[:: max(1, found.k // 6)]:
        corvex.describe_stabilizer_state(row, state.n, state.p)


def test_t9_is_six_times_three():
    found = product_decomposition((("t", 9),), corvex.t_state(9), 9, 2)
    assert found.k == 18 and sorted(found.settings["records"]) == ["t^3", "t^6"]


@pytest.mark.parametrize("expression", ["t^0", "foo", "t^^2", "", "t^3 *", "T^2", "t 2"])
def test_a_malformed_expression_names_the_known_states(expression):
    with pytest.raises(ValueError, match="known states: t, h, ccz"):
        corvex.catalogue_product(expression)


def test_factors_of_two_dimensions_are_refused():
    with pytest.raises(ValueError, match=r"dimensions \[2, 3\]"):
        corvex.catalogue_product("t * strange")
    with pytest.raises(TypeError, match="string"):
        corvex.catalogue_product(3)


@pytest.mark.parametrize("name, copies", [("t", 7), ("h", 5), ("ccz", 2), ("norrell", 3), ("toffoli", 1)])
def test_a_catalogue_power_is_recognised_up_to_norm_and_phase(name, copies):
    vector, n, p = corvex.named_state(name, copies)
    assert catalogue_power(2.5 * np.exp(0.7j) * vector, n, p) == (name, copies)
    nudged = vector.copy()
    nudged[-1] += 1e-8
    assert catalogue_power(nudged, n, p) is None


def test_the_rank_search_of_a_catalogue_power_starts_from_its_record():
    found = corvex.rank_search(corvex.t_state(7), max_terms=12, max_proposals=3000, verbose=False)
    said = dict(found.outcomes)
    assert found.k <= 10 and said[10] == "found (the product of the shipped records)"
    assert all(attempt.k < 10 for attempt in found.attempts if attempt.stop != "records")
    assert [k for k, _ in found.outcomes] == sorted(k for k, _ in found.outcomes)
    assert said[9].startswith(("found (seeded from 10 terms)", "not found (seeded from 10 terms)"))


def test_the_rank_search_of_a_product_starts_from_the_records():
    found = corvex.rank_search(corvex.catalogue_product("t^3 * ccz^2"), max_terms=16, max_proposals=3000,
                               verbose=False)
    assert found.decomposition.exact and found.k <= 12
    assert dict(found.outcomes)[12] == "found (the product of the shipped records)"
    assert max(attempt.k for attempt in found.attempts) == 12
