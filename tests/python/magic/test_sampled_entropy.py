"""The sampled stabilizer Renyi entropies against the exact values (their error bars
cover them at the rate they claim, over many seeds), the exact draws of Weyl
operators against the explicit distribution, and the same estimate for any number of
threads."""

import math

import numpy as np
import pytest

import corvex
import reference_magic as reference
from conftest import random_state

# Row 0 is exact and rows a, -a of odd p are equal: one qutrit leaves nothing to chance.
SHAPES = [(2, 2), (3, 2), (2, 3), (3, 3), (1, 5)]


@pytest.mark.parametrize("n, p", SHAPES)
@pytest.mark.parametrize("alpha", [0.5, 1.0, 2.0, 3.0])
def test_two_standard_errors_cover_the_exact_value_for_most_seeds(n, p, alpha, rng):
    state = random_state(rng, p**n)
    exact = reference.stabilizer_renyi(state, n, p, alpha)
    covered = 0
    for seed in range(200):
        estimate = corvex.stabilizer_renyi_entropy(state, n, p, alpha, samples=60, seed=seed, threads=1)
        assert estimate.standard_error > 1e-6
        covered += abs(estimate.value - exact) <= 2 * estimate.standard_error
    # About 95% for normal errors; fixed seeds make the count itself fixed.
    assert covered >= 0.85 * 200


@pytest.mark.parametrize("n, p", SHAPES)
def test_the_estimate_converges_on_the_exact_value(n, p, rng):
    state = random_state(rng, p**n)
    estimate = corvex.stabilizer_renyi_entropy(state, n, p, 2, samples=40000, seed=5)
    assert estimate.standard_error < 0.01
    assert abs(estimate.value - reference.stabilizer_renyi(state, n, p, 2)) <= 5 * estimate.standard_error


@pytest.mark.parametrize("n, p, kind", [(2, 2, "complex"), (2, 2, "real"), (1, 3, "complex"), (2, 3, "complex"),
                                        (1, 5, "complex")])
def test_draws_follow_the_weyl_distribution(n, p, kind, rng):
    state = random_state(rng, p**n)
    if kind == "real":
        state = state.real.copy()
    expected = reference.weyl_distribution(state, n, p)
    count = 200000
    x_parts, z_parts = corvex.draw_weyl_operators(state, n, p, count, seed=11)
    frequencies = np.zeros_like(expected)
    np.add.at(frequencies, (x_parts, z_parts), 1.0)
    frequencies /= count
    # Six standard deviations of each cell's binomial count, and never a cell of weight 0.
    assert np.all(np.abs(frequencies - expected) <= 6 * np.sqrt(expected * (1 - expected) / count) + 1e-12)
    chi_square = np.sum((frequencies - expected)[expected > 1e-12] ** 2 / expected[expected > 1e-12]) * count
    cells = np.count_nonzero(expected > 1e-12)
    assert chi_square < cells + 6 * math.sqrt(2 * cells)


def test_a_stabilizer_state_is_estimated_exactly():
    state = corvex.random_stabilizer_state(3, 3, seed=2)
    estimate = corvex.stabilizer_renyi_entropy(state, 3, 3, 2, samples=50, seed=1)
    assert abs(estimate.value) < 1e-12 and estimate.standard_error < 1e-12


def test_a_seed_gives_one_estimate_for_any_number_of_threads(rng):
    state = random_state(rng, 2**6)
    results = [corvex.stabilizer_renyi_entropy(state, 6, 2, 2, samples=300, seed=42, threads=threads)
               for threads in (1, 2, 3)]
    assert len({(r.value, r.standard_error) for r in results}) == 1
    other = corvex.stabilizer_renyi_entropy(state, 6, 2, 2, samples=300, seed=43, threads=1)
    assert other.value != results[0].value


def test_the_result_records_what_was_asked(rng):
    state = random_state(rng, 9)
    nats = corvex.stabilizer_renyi_entropy(state, 2, 3, 1, samples=30, seed=7)
    bits = corvex.stabilizer_renyi_entropy(state, 2, 3, 1, samples=30, seed=7, base=2)
    assert (nats.samples, nats.seed, nats.alpha, nats.n, nats.p) == (30, 7, 1.0, 2, 3)
    assert (bits.value, bits.standard_error) == pytest.approx((nats.value / math.log(2),
                                                               nats.standard_error / math.log(2)), rel=1e-15)
    fresh = corvex.stabilizer_renyi_entropy(state, 2, 3, 1, samples=30)
    assert corvex.stabilizer_renyi_entropy(state, 2, 3, 1, samples=30, seed=fresh.seed).value == fresh.value


@pytest.mark.parametrize("options, message", [
    ({"samples": 1}, "at least 2 samples"),
    ({"samples": 10, "seed": -1}, "seed must be"),
    ({"samples": 10, "base": 10}, "base must be 2 or math.e"),
])
def test_bad_sampling_arguments_are_refused(options, message):
    with pytest.raises(ValueError, match=message):
        corvex.stabilizer_renyi_entropy(corvex.t_state(), 1, 2, 2, **options)


def test_an_infinite_order_is_not_sampled():
    with pytest.raises(ValueError, match="finite number > 0"):
        corvex.stabilizer_renyi_entropy(corvex.t_state(), 1, 2, math.inf, samples=10, seed=1)
