"""The stabilizer Renyi entropies and their distribution against explicit Weyl
matrices, their invariances, and the refusal of bad orders and states."""

import math

import numpy as np
import pytest

import corvex
import corvex_core
import reference_magic as reference
from conftest import interrupt_python, random_state

ALPHAS = (0.5, 1.0, 1.7, 2.0, 3.0)
SHAPES = [(1, 2), (2, 2), (3, 2), (1, 3), (2, 3), (1, 5), (2, 5)]


def test_catalogue_values_known_in_closed_form():
    # T state: Xi = (1/2, 1/4, 1/4, 0), so M_1 = log(2)/2, M_2 = log(4/3), M_lin = 1/4.
    m1, m2 = corvex.stabilizer_renyi_entropies(corvex.t_state(), 1, 2, (1, 2))
    assert (m1.value, m2.value, m2.linear_entropy) == pytest.approx((math.log(2) / 2, math.log(4 / 3), 0.25))


def _exact_amplitudes(name):
    import mpmath

    with mpmath.workdps(60):
        t = [1 / mpmath.sqrt(2), mpmath.exp(1j * mpmath.pi / 4) / mpmath.sqrt(2)]
        return {"t": (t, 1, 2), "t^2": ([a * b for a in t for b in t], 2, 2),
                "strange": ([0, 1 / mpmath.sqrt(2), -1 / mpmath.sqrt(2)], 1, 3),
                "qutrit random": ([mpmath.mpc(0.3, 0.1), mpmath.mpc(-0.5, 0.2), mpmath.mpc(0.1, -0.7)], 1, 3)}[name]


# Orders beside 1 where (log S - n log p) / (1 - alpha) cancels, and small orders
# where rounding noise raised to alpha would count as support.
@pytest.mark.parametrize("alpha", [1 - 1e-15, 1 + 1e-15, 1 - 1e-9, 1 + 1e-6, 0.9999, 1.4999, 1.5001, 1e-6, 1e-3,
                                   0.4999, 0.5, 7.0, 60.0])
@pytest.mark.parametrize("name", ["t", "t^2", "strange", "qutrit random"])
def test_orders_near_one_and_near_zero_keep_their_precision(name, alpha):
    amplitudes, n, p = _exact_amplitudes(name)
    state = np.array([complex(a) for a in amplitudes])
    value = corvex.stabilizer_renyi_entropy(state, n, p, alpha).value
    assert value == pytest.approx(reference.exact_stabilizer_renyi(amplitudes, n, p, alpha), rel=1e-12, abs=1e-13)


@pytest.mark.parametrize("n, p", SHAPES)
@pytest.mark.parametrize("kind", ["complex", "real"])
def test_entropies_match_explicit_weyl_matrices(n, p, kind, rng):
    state = random_state(rng, p**n)
    if kind == "real":
        state = state.real / np.linalg.norm(state.real)
    results = corvex.stabilizer_renyi_entropies(3.5 * state, n, p, ALPHAS)  # normalised first
    for alpha, result in zip(ALPHAS, results):
        assert result.alpha == alpha and (result.n, result.p) == (n, p)
        assert result.value == pytest.approx(reference.stabilizer_renyi(state, n, p, alpha), abs=1e-10)
    assert results[0].linear_entropy == pytest.approx(reference.linear_stabilizer_entropy(state, n, p), abs=1e-12)


@pytest.mark.parametrize("n, p", SHAPES)
@pytest.mark.parametrize("kind", ["complex", "real"])
def test_distribution_rows_match_explicit_weyl_matrices(n, p, kind, rng):
    state = random_state(rng, p**n)
    if kind == "real":
        state = state.real.copy()
    expected = reference.weyl_distribution(state, n, p)
    rows = list(corvex.weyl_distribution(state, n, p))
    assert [a for a, _ in rows] == list(range(p**n))
    np.testing.assert_allclose(np.array([row for _, row in rows]), expected, atol=1e-14)
    assert sum(row.sum() for _, row in rows) == pytest.approx(1.0)


def test_a_real_qubit_state_has_no_weight_on_an_odd_number_of_y(rng):
    n = 4
    state = rng.normal(size=2**n)
    for a, row in corvex.weyl_distribution(state, n, 2):
        odd_y = [z for z in range(2**n) if bin(a & z).count("1") % 2]
        assert np.all(row[odd_y] == 0.0)


@pytest.mark.parametrize("n, p", [(3, 2), (2, 3), (1, 5)])
def test_stabilizer_states_have_zero_entropy_and_clifford_circuits_keep_it(n, p, rng):
    stabilizer = corvex.random_stabilizer_state(n, p, seed=int(rng.integers(1000)))
    for result in corvex.stabilizer_renyi_entropies(stabilizer, n, p, ALPHAS):
        assert abs(result.value) < 1e-10 and abs(result.linear_entropy) < 1e-12
    state = random_state(rng, p**n)
    moved = reference.random_clifford_image(state, n, p, rng, gates=12 * n)
    before = corvex.stabilizer_renyi_entropies(state, n, p, ALPHAS)
    after = corvex.stabilizer_renyi_entropies(moved, n, p, ALPHAS)
    assert [m.value for m in after] == pytest.approx([m.value for m in before], abs=1e-10)
    assert after[0].linear_entropy == pytest.approx(before[0].linear_entropy, abs=1e-12)


@pytest.mark.parametrize("p, n1, n2", [(2, 2, 3), (3, 1, 2), (5, 1, 1)])
def test_entropies_add_under_tensor_products(p, n1, n2, rng):
    first, second = random_state(rng, p**n1), random_state(rng, p**n2)
    product = np.kron(first, second)
    for alpha in ALPHAS:
        whole = corvex.stabilizer_renyi_entropy(product, n1 + n2, p, alpha).value
        parts = (corvex.stabilizer_renyi_entropy(first, n1, p, alpha).value
                 + corvex.stabilizer_renyi_entropy(second, n2, p, alpha).value)
        assert whole == pytest.approx(parts, abs=1e-10)


def test_threads_do_not_change_the_result_and_progress_reaches_the_end(rng):
    state = random_state(rng, 3**6)
    reports = []
    one = corvex_core.stabilizer_renyi_entropies(state, 6, 3, [1.0, 2.5], threads=1)
    two = corvex_core.stabilizer_renyi_entropies(state, 6, 3, [1.0, 2.5], threads=2,
                                                 progress=lambda fraction, left: reports.append(fraction))
    assert one == two
    assert reports and reports[-1] == 1.0 and reports == sorted(reports)


def test_large_orders_tend_to_zero_without_overflow(rng):
    state = random_state(rng, 2**6)
    values = [m.value for m in corvex.stabilizer_renyi_entropies(state, 6, 2, (2.0, 20.0, 400.0))]
    assert values[0] > values[1] > values[2] > 0 and all(math.isfinite(v) for v in values)


# math.inf is the min-entropy form in corvex, a separate pass; the module's one pass
# over the orders still refuses it.
@pytest.mark.parametrize("alpha", [0, -1, math.nan, -math.inf])
def test_orders_that_are_not_finite_and_positive_are_refused(alpha):
    with pytest.raises(ValueError, match="alpha must be a finite number > 0, got"):
        corvex.stabilizer_renyi_entropy(corvex.t_state(), 1, 2, alpha)
    with pytest.raises(ValueError, match="alpha must be a finite number > 0, got"):
        corvex_core.stabilizer_renyi_entropies(corvex.t_state(), 1, 2, [alpha])


def test_an_infinite_order_is_refused_by_the_one_pass_over_finite_orders():
    with pytest.raises(ValueError, match="alpha must be a finite number > 0, got inf"):
        corvex_core.stabilizer_renyi_entropies(corvex.t_state(), 1, 2, [math.inf])


@pytest.mark.parametrize("state, n, p, message", [
    (np.zeros(4), 2, 2, "the state is zero"),
    (np.ones(4), 1, 2, "state length 4 differs from p \\*\\* n = 2"),
    (np.ones(4), 1, 4, "the qudit dimension must be a prime, got 4"),
    (np.ones(1), -1, 2, "n must be non-negative"),
    (np.array([1, np.nan]), 1, 2, "non-finite amplitude"),
])
def test_bad_states_are_refused(state, n, p, message):
    with pytest.raises(ValueError, match=message):
        corvex.stabilizer_renyi_entropy(state, n, p)
    with pytest.raises(ValueError, match=message):
        next(corvex.weyl_distribution(state, n, p))


def test_an_x_part_outside_the_space_is_refused():
    with pytest.raises(ValueError, match="the X-part index must be below p \\*\\* n = 4, got 4"):
        corvex_core.weyl_distribution_row(corvex.t_state(2), 2, 2, 4)


# 2^20 rows of 2^20-point transforms on two threads, tens of minutes: no machine
# ends them before the signal.
INTERRUPTED = """
import numpy as np, corvex_core
state = np.random.default_rng(1).normal(size=2**20) + 0j
corvex_core.stabilizer_renyi_entropies(state, 20, 2, [2.0], threads=2, progress=announce)
print("finished", flush=True)
"""


def test_ctrl_c_stops_a_long_computation_with_keyboard_interrupt():
    returncode, out, err = interrupt_python(INTERRUPTED)
    assert returncode != 0 and "finished" not in out
    assert err.rstrip().endswith("KeyboardInterrupt")
