"""Values every entry must take or refuse alike: arrays in either byte order, targets
whose norm a double cannot hold, astronomically many qudits, dimensions that are not
primes, and tolerances and options that make no sense."""

import math

import numpy as np
import pytest

import corvex
import corvex_core

# ---- arrays in non-native byte order are converted like any other dtype ----

ENTRIES = {
    "apply_random_pauli_string": lambda state: corvex_core.apply_random_pauli_string(state, 2, 2, seed=3)[0],
    "least_squares_solve": lambda state: corvex_core.least_squares_solve(
        state, [state, np.array([1, 0, 0, 0], dtype=state.dtype)])[1],
    "least_squares_solve basis": lambda state: corvex_core.least_squares_solve(
        np.array([1.0, 2.0, 0.0, 0.0]), [state, np.eye(4)[0]])[1],
    "max_stabilizer_fidelity": lambda state: corvex_core.max_stabilizer_fidelity(state, 2, 2)["f_max"],
    "closest_stabilizer_states": lambda state: corvex_core.closest_stabilizer_states(state, 2, 2, 2)[0],
    "state_norm": lambda state: corvex_core.state_norm(state),
    "run_decomposition_search": lambda state: corvex_core.run_decomposition_search(
        state, 2, 2, 1, max_proposals=50, verbose=False)["relative_residual"],
}
DTYPES = [">c16", ">f8", ">i4", ">c8", "<c16"]


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("entry", ENTRIES.values(), ids=ENTRIES.keys())
def test_any_byte_order_gives_what_native_complex128_gives(entry, dtype, capfd):
    values = np.array([3, 1, 0, 2])
    native = entry(values.astype(np.complex128))
    swapped = entry(values.astype(dtype))
    capfd.readouterr()
    np.testing.assert_allclose(swapped, native, rtol=1e-12)


def test_big_endian_elements_of_a_basis_list_are_converted():
    basis = [np.array([1, 0], dtype=">c16"), np.array([0, 1], dtype=">f4")]
    success, coefficients, residual = corvex_core.least_squares_solve(np.array([2.0, 3j]), basis)
    assert success and np.allclose(coefficients, [2, 3j]) and residual < 1e-12


# ---- one scale message for targets whose squared norm a double cannot hold ----

SCALE = "squared norm, about 1e{}, is outside the range a search can hold"


def extent_of(target):
    pytest.importorskip("clarabel")
    return corvex.stabilizer_extent(target, 1, 2, verbose=False)


SCALED = {
    "max_stabilizer_fidelity": lambda t: corvex_core.max_stabilizer_fidelity(t, 1, 2),
    "closest_stabilizer_states": lambda t: corvex_core.closest_stabilizer_states(t, 1, 2, 1),
    "run_decomposition_search": lambda t: corvex_core.run_decomposition_search(t, 1, 2, 1, verbose=False),
    "stabilizer_decomposition": lambda t: corvex.stabilizer_decomposition(t, 1, 2, 1, verbose=False),
    "rank_search": lambda t: corvex.rank_search(t, 1, 2, max_terms=2, verbose=False),
    "stabilizer_extent": extent_of,
    "describe_stabilizer_state": lambda t: corvex.describe_stabilizer_state(t, 1, 2),
    "state_norm": corvex_core.state_norm,
}


@pytest.mark.parametrize("scale, exponent", [(1e200, 400), (1e-170, -340), (1e150, 300)])
@pytest.mark.parametrize("entry", SCALED.values(), ids=SCALED.keys())
def test_the_same_scale_message_everywhere(entry, scale, exponent):
    with pytest.raises(ValueError, match=SCALE.format(exponent)):
        entry(np.array([scale, scale]))


def test_the_norm_of_a_state_within_range_is_exact():
    assert corvex_core.state_norm(np.array([3e139, 4e139])) == pytest.approx(5e139, rel=1e-15)
    assert corvex_core.state_norm(np.array([3e-139, 4e-139])) == pytest.approx(5e-139, rel=1e-15)
    assert corvex_core.state_norm(np.zeros(3)) == 0.0
    with pytest.raises(ValueError, match="holds a non-finite amplitude"):
        corvex_core.state_norm(np.array([1.0, math.nan]))


# ---- astronomically many qudits, refused without building p**n ----

HUGE_N = {
    "stabilizer_decomposition": lambda n: corvex.stabilizer_decomposition(np.ones(2), n, 2, 1),
    "rank_search": lambda n: corvex.rank_search(np.ones(2), n, 2, max_terms=1),
    "describe_stabilizer_state": lambda n: corvex.describe_stabilizer_state(np.ones(2), n, 2),
    "stabilizer_extent": lambda n: corvex.stabilizer_extent(np.ones(2), n, 2),
    "stabilizer_state_count": lambda n: corvex.stabilizer_state_count(n, 2),
}


@pytest.mark.parametrize("n", [10**5, 10**9, 10**18])
@pytest.mark.parametrize("entry", HUGE_N.values(), ids=HUGE_N.keys())
def test_huge_n_is_refused_at_once(entry, n):
    # 2 ** 10 ** 18 cannot be built at all: a refusal that names it never built it.
    with pytest.raises(ValueError) as refused:
        entry(n)
    assert "digits" in str(refused.value) or f"2 ** {n}" in str(refused.value)


def test_the_count_is_exact_up_to_its_limit():
    count = corvex.stabilizer_state_count(200, 2)
    assert count == 2**200 * math.prod(2**k + 1 for k in range(1, 201))


# ---- dimensions that are not primes ----

NOT_PRIME = {
    "run_decomposition_search": lambda p: corvex_core.run_decomposition_search(np.ones(p), 1, p, 1, verbose=False),
    "random_stabilizer_state": lambda p: corvex.random_stabilizer_state(1, p),
    "all_stabilizer_states": lambda p: corvex.all_stabilizer_states(1, p),
    "max_stabilizer_fidelity": lambda p: corvex_core.max_stabilizer_fidelity(np.ones(p), 1, p),
    "stabilizer_state_count": lambda p: corvex.stabilizer_state_count(1, p),
    "describe_stabilizer_state": lambda p: corvex.describe_stabilizer_state(np.eye(p)[0], 1, p),
}


@pytest.mark.parametrize("p", [4, 6, 8, 9])
@pytest.mark.parametrize("entry", NOT_PRIME.values(), ids=NOT_PRIME.keys())
def test_entries_without_a_rule_for_other_dimensions_refuse_them(entry, p):
    with pytest.raises(ValueError, match=f"must be a prime, got {p}"):
        entry(p)


def test_the_annealing_entries_run_every_dimension_as_their_formulas_say(capfd):
    # Their argument rules accept any p >= 2; the operator sum_t (w P)^t is defined
    # for every p (for p = 4 and P = I it is sum_t i^t = 0).
    state = np.arange(1, 17, dtype=complex)
    projected, letters = corvex_core.apply_random_pauli_string(state, 2, 4, seed=1)
    assert projected.shape == (16,) and len(letters) == 2
    result = corvex_core.run_sa_pauli_expansion(state, 2, 4, 2, [], num_iterations_at_temp=5, cooling_rate=0.5,
                                                initial_temperature=0.1, min_temperature=0.01)
    capfd.readouterr()
    assert result[0] == 2 and len(result[1]) == 2


# ---- tolerances and options that make no sense ----

TOLERANCES = [("rtol", math.nan), ("atol", math.nan), ("rtol", -1e-9), ("atol", -1.0)]


@pytest.mark.parametrize("name, value", TOLERANCES)
def test_least_squares_refuses_tolerances_that_fail_every_fit(name, value):
    with pytest.raises(ValueError, match=f"{name} must be a non-negative number"):
        corvex_core.least_squares_solve(np.array([1.0, 0.0]), [np.array([1.0, 0.0])], **{name: value})


def test_least_squares_accepts_infinite_and_zero_tolerances():
    for rtol, atol in [(0.0, 0.0), (math.inf, 0.0), (0.0, math.inf)]:
        success, _, residual = corvex_core.least_squares_solve(np.array([1.0, 0.0]), [np.array([1.0, 0.0])],
                                                               rtol=rtol, atol=atol)
        assert success and residual == 0.0


@pytest.mark.parametrize("atol", [math.nan, -1e-3, math.inf])
def test_describe_refuses_a_tolerance_that_accepts_anything(atol):
    with pytest.raises(ValueError, match="atol must be finite and nonnegative"):
        corvex.describe_stabilizer_state(corvex.t_state(1), 1, 2, atol=atol)


@pytest.mark.parametrize("state", [corvex.t_state(1), corvex.t_state(3), corvex.ccz_state(), corvex.norrell_state(1)])
def test_describe_refuses_states_that_are_not_stabilizer_states(state):
    p = 3 if len(state) == 3 else 2
    n = round(math.log(len(state), p))
    with pytest.raises(ValueError, match="not a stabilizer state"):
        corvex.describe_stabilizer_state(state, n, p)


def test_distributed_annealing_refuses_what_the_local_call_refuses():
    pytest.importorskip("distributed")
    from corvex import distributed
    with pytest.raises(TypeError):
        distributed.run_sa_pauli_expansion(corvex.ccz_state(), 3, 2, 2, [], client=None, seed=-1)
    with pytest.raises(TypeError):
        corvex_core.run_sa_pauli_expansion(corvex.ccz_state(), 3, 2, 2, [], seed=-1)
