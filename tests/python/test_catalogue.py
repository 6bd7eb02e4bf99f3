import cmath
import itertools
import math

import numpy as np
import pytest

import corvex
from corvex.catalogue import CATALOGUE

W9 = cmath.exp(2j * math.pi / 9)

# Single-qudit amplitudes written out from their definitions.
SINGLE = {
    "t": [1 / math.sqrt(2), cmath.exp(1j * math.pi / 4) / math.sqrt(2)],
    "h": [math.cos(math.pi / 8), math.sin(math.pi / 8)],
    "strange": [0, 1 / math.sqrt(2), -1 / math.sqrt(2)],
    "norrell": [-1 / math.sqrt(6), 2 / math.sqrt(6), -1 / math.sqrt(6)],
    "qutrit-t": [1 / math.sqrt(3), W9 / math.sqrt(3), W9.conjugate() / math.sqrt(3)],
    "ququint-t": [cmath.exp(2j * math.pi * v / 5) / math.sqrt(5) for v in (0, 0, 3, 0, 2)],
    "qusept-t": [cmath.exp(2j * math.pi * v / 7) / math.sqrt(7) for v in (0, 0, 4, 6, 0, 1, 3)],
}


def product_amplitudes(single, copies):
    """Amplitude of |i_0 ... i_{copies-1}> (qudit 0 most significant) as a product."""
    d = len(single)
    return [math.prod(single[i] for i in digits) for digits in itertools.product(range(d), repeat=copies)]


@pytest.mark.parametrize("name", sorted(SINGLE))
@pytest.mark.parametrize("copies", [1, 2, 3])
def test_single_qudit_states_and_their_powers(name, copies):
    state, n, p = corvex.named_state(name, copies)
    assert (n, p) == (copies, len(SINGLE[name]))
    assert state.dtype == np.complex128 and state.shape == (p**n,)
    assert np.linalg.norm(state) == pytest.approx(1.0, abs=1e-12)
    np.testing.assert_allclose(state, product_amplitudes(SINGLE[name], copies), atol=1e-12)


def test_ccz_state_is_ccz_applied_to_plus_states():
    state, n, p = corvex.named_state("ccz")
    assert (n, p) == (3, 2)
    expected = [(-1) ** (a * b * c) / math.sqrt(8) for a, b, c in itertools.product((0, 1), repeat=3)]
    np.testing.assert_allclose(state, expected, atol=1e-12)
    np.testing.assert_allclose(corvex.ccz_state(2), np.kron(expected, expected), atol=1e-12)


def single_qudit_weyl(p):
    """X (|k> -> |k+1>) and Z (|k> -> w^k |k>) on one qudit of dimension p."""
    return np.roll(np.eye(p), 1, axis=0), np.diag(np.exp(2j * np.pi * np.arange(p) / p))


def weyl_multiple(operator, p):
    """Whether `operator` is a unit multiple of some X^a Z^b on one qudit."""
    shift, clock = single_qudit_weyl(p)
    return any(abs(abs(np.vdot(np.linalg.matrix_power(shift, a) @ np.linalg.matrix_power(clock, b), operator)) - p)
               < 1e-9 for a in range(p) for b in range(p))


@pytest.mark.parametrize("p", [5, 7])
def test_qudit_t_gate_is_a_third_level_gate_whose_clifford_fixes_the_state(p):
    state = corvex.qudit_t_state(p)
    gate = np.diag(state * math.sqrt(p))  # U|+> with |+> = sum_k |k> / sqrt p
    shift, clock = single_qudit_weyl(p)
    clifford = gate @ shift @ gate.conj().T
    # U X U^dagger is no Weyl operator (U is not Clifford) but maps each one to one (it is a Clifford).
    assert not weyl_multiple(clifford, p)
    for weyl in (shift, clock):
        assert weyl_multiple(clifford @ weyl @ clifford.conj().T, p)
    np.testing.assert_allclose(clifford @ state, state, atol=1e-12)
    with pytest.raises(ValueError, match="p > 3"):
        corvex.qudit_t_state(3)


def test_every_catalogue_entry_builds_a_normalised_state_of_its_shape():
    for name, entry in CATALOGUE.items():
        state = entry.build(1)
        assert state.shape == (entry.p**entry.qudits_per_copy,), name
        assert np.linalg.norm(state) == pytest.approx(1.0, abs=1e-12), name


def test_haar_random_states_are_seeded_normalised_and_spread():
    a = corvex.haar_random_state(2, 3, seed=5)
    assert a.dtype == np.complex128 and a.shape == (9,)
    assert np.linalg.norm(a) == pytest.approx(1.0, abs=1e-12)
    np.testing.assert_array_equal(a, corvex.haar_random_state(2, 3, seed=5))
    assert not np.allclose(a, corvex.haar_random_state(2, 3, seed=6))
    # Unitary invariance shows in the mean of |psi_0|^2, which is 1/d for a Haar state.
    weights = [abs(corvex.haar_random_state(1, 5, seed=s)[0]) ** 2 for s in range(2000)]
    assert np.mean(weights) == pytest.approx(0.2, abs=0.02)


@pytest.mark.parametrize("call", [lambda: corvex.named_state("x"), lambda: corvex.t_state(0),
                                  lambda: corvex.haar_random_state(1, 1), lambda: corvex.haar_random_state(-1, 2)])
def test_bad_arguments_raise_value_error(call):
    with pytest.raises(ValueError):
        call()


@pytest.mark.parametrize("n, p", [(1, 2), (3, 2), (2, 3), (3, 3), (2, 5)])
def test_random_stabilizer_states_are_stabilizer_states(n, p):
    from conftest import stabilizing_weyl_count
    states = [corvex.random_stabilizer_state(n, p, seed) for seed in range(3)]
    for state in states:
        assert state.dtype == np.complex128 and state.shape == (p**n,)
        assert np.linalg.norm(state) == pytest.approx(1.0, abs=1e-12)
        assert stabilizing_weyl_count(state, n, p) == p**n
    np.testing.assert_array_equal(corvex.random_stabilizer_state(n, p, 0), states[0])


@pytest.mark.parametrize("n, p", [(1, 2), (2, 2), (3, 2), (1, 3), (2, 3), (1, 5)])
def test_all_stabilizer_states_are_every_stabilizer_state_once(n, p):
    from conftest import stabilizing_weyl_count
    states = corvex.all_stabilizer_states(n, p)
    assert len(states) == p**n * math.prod(p**k + 1 for k in range(1, n + 1))
    overlaps = np.abs(states.conj() @ states.T)
    np.testing.assert_allclose(np.diag(overlaps), 1.0, atol=1e-12)
    assert np.all(overlaps[~np.eye(len(states), dtype=bool)] < 1 - 1e-9)  # distinct up to phase
    for state in states[:: max(1, len(states) // 20)]:
        assert stabilizing_weyl_count(state, n, p) == p**n
