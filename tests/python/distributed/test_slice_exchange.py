"""The slice searches' exchange hook: slices that share their bounds while they run,
one of them late, give the whole search's answer; a failing exchange ends a slice."""

import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import corvex
import corvex_core


def real_haar(n, p, seed):
    state = corvex.haar_random_state(n, p, seed=seed).real
    return (state / np.linalg.norm(state)).astype(np.complex128)


# (n, p, kind): searches cut into slices, of qubits and of ququints.
SEARCHES = [(8, 2, "complex"), (4, 5, "complex")]


def target(n, p, kind):
    return real_haar(n, p, 3) if kind == "real" else corvex.haar_random_state(n, p, seed=3)


def shared_slices(n, p, search, own_of, higher, initial):
    """Runs the slices of a 6-slice plan on 2 threads that share their bounds through
    each slice's exchange; every other slice hears the others one exchange late (it
    is given the shared values as they stood at its previous exchange). Returns the
    pieces, the results in slice order and the number of exchanges."""
    lock = threading.Lock()
    shared = [initial]
    calls = [0]

    def exchange_of(late):
        heard = [initial]

        def exchange(own):
            with lock:
                calls[0] += 1
                shared[0] = higher(shared[0], own)
                answer = heard[0] if late else shared[0]
                heard[0] = shared[0]
                return answer
        return exchange

    def run(indexed):
        index, piece = indexed
        with lock:
            bounds = shared[0]
        result = search(piece, bounds, exchange_of(index % 2 == 0))
        with lock:
            shared[0] = higher(shared[0], own_of(result))
        return result

    pieces = corvex_core.plan_slices(n, p, 6)
    with ThreadPoolExecutor(2) as pool:
        return pieces, list(pool.map(run, enumerate(pieces))), calls[0]


@pytest.mark.parametrize("n, p, kind", SEARCHES)
def test_maxima_and_counts_equal_the_whole_search_when_bounds_arrive_late(n, p, kind):
    state = target(n, p, kind)
    whole = corvex_core.max_stabilizer_fidelity(state, n, p)
    pieces, results, calls = shared_slices(
        n, p, lambda piece, bounds, exchange: corvex_core.search_slice(state, n, p, piece, bounds, exchange),
        lambda result: result["f_max_per_k"], lambda a, b: [max(x, y) for x, y in zip(a, b)], [0.0] * (n + 1))
    assert calls >= len(pieces)
    maxima = np.max([result["f_max_per_k"] for result in results], axis=0)
    np.testing.assert_allclose(maxima, whole["f_max_per_k"], rtol=0, atol=1e-12)
    counts = [0] * (n + 1)
    for piece, result in zip(pieces, results):
        counts[piece[0]] += result["count"]
    assert counts == whole["states_per_k"]


@pytest.mark.parametrize("n, p, kind", SEARCHES)
def test_closest_states_equal_the_whole_search_when_bounds_arrive_late(n, p, kind):
    state, count = target(n, p, kind), 10

    def last_overlap(result):
        return float(result["overlaps"][-1]) if len(result["overlaps"]) == count else 0.0

    pieces, results, calls = shared_slices(
        n, p, lambda piece, bound, exchange: corvex_core.search_slice_closest(state, n, p, piece, count, 0.0, bound,
                                                                              exchange),
        last_overlap, max, 0.0)
    assert calls >= len(pieces)
    rows = {}
    for result in results:
        for overlap, key, row in zip(result["overlaps"], result["ids"], result["states"]):
            rows.setdefault(tuple(key), (overlap, tuple(key), row))
    merged = sorted(rows.values(), key=lambda entry: (-entry[0], entry[1]))[:count]
    overlaps, states = corvex_core.closest_stabilizer_states(state, n, p, count)
    np.testing.assert_array_equal([entry[0] for entry in merged], overlaps)
    np.testing.assert_array_equal(np.array([entry[2] for entry in merged]), states)


# A slice of about a second, so that it usually exchanges while it runs too.
LONG_SLICE = (8, 0, 1, 0, 16)


class Lost(Exception):
    pass


def raise_lost(own):
    raise Lost("the scheduler is gone")


# (exchange, error, message of the fidelity slice, of the closest-states slice)
BAD_EXCHANGES = [
    (raise_lost, Lost, "the scheduler is gone", "the scheduler is gone"),
    (lambda own: "high", ValueError, "must return a list of floats, got str", "must return a float, got str"),
    (lambda own: [0.5], ValueError, "must hold n \\+ 1 = 9 values, got 1", "must return a float, got list"),
    (lambda own: [-1.0] * 9, ValueError, "finite and nonnegative, got -1", "must return a float, got list"),
    (lambda own: [float("nan")] * 9, ValueError, "finite and nonnegative, got nan", "must return a float"),
    (lambda own: -1.0, ValueError, "must return a list of floats, got float", "finite and nonnegative, got -1"),
    (lambda own: float("inf"), ValueError, "must return a list of floats", "finite and nonnegative, got inf"),
]


@pytest.mark.parametrize("exchange, error, fidelity_message, closest_message", BAD_EXCHANGES)
def test_what_the_exchange_raises_or_returns_wrong_ends_the_slice(exchange, error, fidelity_message,
                                                                  closest_message):
    state = corvex.haar_random_state(8, 2, seed=1)
    with pytest.raises(error, match=fidelity_message):
        corvex_core.search_slice(state, 8, 2, LONG_SLICE, [0.0] * 9, exchange=exchange)
    with pytest.raises(error, match=closest_message):
        corvex_core.search_slice_closest(state, 8, 2, LONG_SLICE, 3, exchange=exchange)


def test_an_exchange_that_cannot_be_called_is_refused_at_once():
    state = corvex.haar_random_state(2, 2, seed=1)
    with pytest.raises(TypeError, match="exchange must be callable or None, not float"):
        corvex_core.search_slice(state, 2, 2, (2, 0, 1, 0, 1), [0.0] * 3, exchange=0.5)
    with pytest.raises(TypeError, match="exchange must be callable or None, not list"):
        corvex_core.search_slice_closest(state, 2, 2, (2, 0, 1, 0, 1), exchange=[])
