import cmath
import functools
import itertools
import math

import numpy as np
import pytest

import corvex
import corvex_core
from corvex.base.catalogue import CATALOGUE

W9 = cmath.exp(2j * math.pi / 9)

# The exponents v_k of the pi/8 gates of Howard and Vala, worked out by hand.
T_PHASES = {5: (0, 0, 3, 0, 2), 7: (0, 0, 4, 6, 0, 1, 3)}
# Single-qudit amplitudes written out from their definitions.
SINGLE = {
    "t": [1 / math.sqrt(2), cmath.exp(1j * math.pi / 4) / math.sqrt(2)],
    "h": [math.cos(math.pi / 8), math.sin(math.pi / 8)],
    "strange": [0, 1 / math.sqrt(2), -1 / math.sqrt(2)],
    "norrell": [-1 / math.sqrt(6), 2 / math.sqrt(6), -1 / math.sqrt(6)],
    "qutrit-t": [1 / math.sqrt(3), W9 / math.sqrt(3), W9.conjugate() / math.sqrt(3)],
    "ququint-t": [cmath.exp(2j * math.pi * v / 5) / math.sqrt(5) for v in T_PHASES[5]],
    "qusept-t": [cmath.exp(2j * math.pi * v / 7) / math.sqrt(7) for v in T_PHASES[7]],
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


def weyl_operators(n, p):
    """Every X^a Z^b on n qudits (qudit 0 the most significant digit), as matrices."""
    shift = np.roll(np.eye(p), 1, axis=0)
    clock = np.diag(np.exp(2j * np.pi * np.arange(p) / p))
    single = [np.linalg.matrix_power(shift, a) @ np.linalg.matrix_power(clock, b) for a in range(p) for b in range(p)]
    return [functools.reduce(np.kron, factors) for factors in itertools.product(single, repeat=n)]


def on_qudit(gate, q, n, p):
    return np.kron(np.kron(np.eye(p**q), gate), np.eye(p ** (n - 1 - q)))


def weyl_multiple(operator, weyls):
    """Whether `operator` is a unit multiple of one of `weyls` (|tr(W^dagger O)| = dimension)."""
    return any(abs(abs(np.vdot(weyl, operator)) - len(operator)) < 1e-9 for weyl in weyls)


def plus(p, n):
    return np.full(p**n, p ** (-n / 2), dtype=complex)


def diagonal_gate(p, n, exponent, order):
    """diag(e^(2 pi i exponent(x) / order)) over the digit tuples x."""
    return np.diag([np.exp(2j * np.pi * exponent(x) / order) for x in itertools.product(range(p), repeat=n)])


TOFFOLI = np.eye(8)[[0, 1, 2, 3, 4, 5, 7, 6]]
ZERO_LAST = np.kron(plus(2, 2), [1, 0])
X, Z = "X", "Z"
# name: (p, qudits, the non-Clifford gate U, the stabilizer state s, the Paulis P that fix s),
# written out from each definition; the state is U s, fixed by the Cliffords U P U^dagger.
MAGIC = {
    "cs": (2, 2, diagonal_gate(2, 2, math.prod, 4), plus(2, 2), [(X, 0), (X, 1)]),
    "toffoli": (2, 3, TOFFOLI, ZERO_LAST, [(X, 0), (X, 1), (Z, 2)]),
    "ccz": (2, 3, diagonal_gate(2, 3, math.prod, 2), plus(2, 3), [(X, 0), (X, 1), (X, 2)]),
    "qutrit-ccz": (3, 3, diagonal_gate(3, 3, math.prod, 3), plus(3, 3), [(X, 0), (X, 1), (X, 2)]),
    "ququint-t": (5, 1, diagonal_gate(5, 1, lambda x: T_PHASES[5][x[0]], 5), plus(5, 1), [(X, 0)]),
    "qusept-t": (7, 1, diagonal_gate(7, 1, lambda x: T_PHASES[7][x[0]], 7), plus(7, 1), [(X, 0)]),
}


@pytest.mark.parametrize("name", sorted(MAGIC))
def test_magic_states_are_fixed_by_the_clifford_images_of_their_gate(name):
    p, qudits, gate, start, paulis = MAGIC[name]
    state, n, dimension = corvex.named_state(name)
    assert (n, dimension) == (qudits, p)
    np.testing.assert_allclose(state, gate @ start, atol=1e-12)
    np.testing.assert_allclose(corvex.named_state(name, 2)[0], np.kron(state, state), atol=1e-12)
    weyls = weyl_operators(n, p)
    letters = {X: np.roll(np.eye(p), 1, axis=0), Z: np.diag(np.exp(2j * np.pi * np.arange(p) / p))}
    generators = [on_qudit(letters[letter], q, n, p) for q in range(n) for letter in (X, Z)]
    for letter, q in paulis:
        pauli = on_qudit(letters[letter], q, n, p)
        np.testing.assert_allclose(pauli @ start, start, atol=1e-12)
        clifford = gate @ pauli @ gate.conj().T
        # U P U^dagger is no Weyl operator (U is not Clifford) but maps each one to one (it is a Clifford).
        assert not weyl_multiple(clifford, weyls)
        assert all(weyl_multiple(clifford @ g @ clifford.conj().T, weyls) for g in generators)
        np.testing.assert_allclose(clifford @ state, state, atol=1e-12)


def test_qudit_t_state_needs_a_prime_above_three():
    with pytest.raises(ValueError, match="p > 3"):
        corvex.qudit_t_state(3)


# F_max found by the brute force below (|<s|psi>|^2 over every stabilizer state s):
# CS|++> meets |++> at |3 + i|^2 / 16; the Toffoli state is H_3 CCZ|+++>.
KNOWN_F_MAX = {"cs": 5 / 8, "toffoli": 9 / 16, "ccz": 9 / 16, "qutrit-ccz": 1 / 3}


@pytest.mark.parametrize("name", sorted(KNOWN_F_MAX))
def test_f_max_of_the_multi_qudit_magic_states_by_brute_force(name):
    from conftest import stabilizer_states
    state, n, p = corvex.named_state(name)
    fidelities = np.abs(stabilizer_states(n, p).conj() @ state) ** 2
    assert fidelities.max() == pytest.approx(KNOWN_F_MAX[name], abs=1e-12)
    assert corvex_core.max_stabilizer_fidelity(state, n, p)["f_max"] == pytest.approx(KNOWN_F_MAX[name], abs=1e-12)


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
