import dataclasses

import numpy as np
import pytest

import corvex
from conftest import phase_free_key, random_state, stabilizer_states
from corvex import stabilizer_extent


def max_overlap(states, y):
    return float(np.max(np.abs(states.conj() @ y) ** 2))


@pytest.mark.parametrize("n, p, kind", [(1, 2, "t"), (2, 2, "t"), (3, 2, "random"), (2, 3, "random"), (1, 5, "random")])
def test_the_dual_witness_certifies_the_lower_bound(n, p, kind, rng):
    psi = corvex.t_state(n) if kind == "t" else random_state(rng, p**n)
    result = stabilizer_extent(psi, n, p)
    y = result.dual_witness
    assert max_overlap(stabilizer_states(n, p), y) == pytest.approx(1, abs=1e-9)
    assert abs(np.vdot(y, psi)) ** 2 == pytest.approx(result.lower_bound, rel=1e-9)
    assert np.allclose(result.target, psi / np.linalg.norm(psi))


def test_verify_recomputes_both_bounds_and_catches_a_wrong_decomposition(rng):
    result = stabilizer_extent(random_state(rng, 9), 2, 3)
    lower, upper = result.verify()
    assert lower == pytest.approx(result.lower_bound, rel=1e-9)
    assert upper == pytest.approx(result.upper_bound, rel=1e-12)
    with pytest.raises(ValueError, match="does not rebuild"):
        dataclasses.replace(result, coefficients=result.coefficients * 1.01).verify()
    not_stabilizer = result.states.copy()
    not_stabilizer[0] = random_state(rng, 9)
    with pytest.raises(ValueError, match="not a stabilizer state"):
        dataclasses.replace(result, states=not_stabilizer).verify()


def test_over_every_stabilizer_state_it_is_the_extent(rng):
    psi = random_state(rng, 8)
    full = stabilizer_extent(psi, 3, 2)
    given = stabilizer_extent(psi, 3, 2, states=stabilizer_states(3, 2) * np.exp(0.3j))  # any phase
    assert given.converged and given.oracle_calls == 0
    assert given.value == pytest.approx(full.value, rel=1e-7)


@pytest.mark.parametrize("n, p, count", [(2, 2, 20), (2, 3, 60), (1, 5, 12)])
def test_over_a_subset_the_certificates_close(n, p, count, rng):
    psi = random_state(rng, p**n)
    everything = stabilizer_states(n, p)
    chosen = everything[rng.choice(len(everything), count, replace=False)]
    # The computational basis keeps the target in the span.
    subset = np.vstack([chosen, np.eye(p**n)])
    result = stabilizer_extent(psi, n, p, states=subset)
    assert result.converged
    # Primal: rows from the subset rebuilding psi at the stated cost; dual: a witness
    # with overlap at most 1 on the subset reaching the same value. Together they
    # prove optimality over the subset.
    keys = {phase_free_key(row) for row in subset}
    assert all(phase_free_key(row) in keys for row in result.states)
    assert np.allclose(result.coefficients @ result.states, psi, atol=1e-9)
    assert np.abs(result.coefficients).sum() ** 2 == pytest.approx(result.upper_bound, rel=1e-12)
    assert max_overlap(subset, result.dual_witness) == pytest.approx(1, abs=1e-9)
    assert abs(np.vdot(result.dual_witness, psi)) ** 2 == pytest.approx(result.value, rel=1e-7)
    assert result.value >= stabilizer_extent(psi, n, p).value * (1 - 1e-8)


@pytest.mark.parametrize("states, message", [
    (np.ones((3, 4)) / 2 + np.array([0, 0, 0, 0.5]), "row 0 of states is not a stabilizer state"),
    (np.eye(3), "rows of 4 amplitudes"),
    (np.zeros((0, 4)), "non-empty"),
    (np.eye(4)[:2], "span"),
])
def test_bad_given_states_are_refused(states, message):
    with pytest.raises(ValueError, match=message):
        stabilizer_extent(corvex.t_state(2), 2, 2, states=states)
