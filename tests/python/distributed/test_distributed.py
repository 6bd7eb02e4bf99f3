import json
import math
import os
import signal

import numpy as np
import pytest

pytest.importorskip("distributed")

import corvex
import corvex_core
from conftest import random_state, stabilizer_states
from corvex import distributed
from corvex.distributed import searches
from corvex.cli import main


@pytest.fixture(autouse=True)
def many_slices(monkeypatch):
    """Small searches in many slices, as large ones are cut on a cluster: merging
    slices (ties across them, states found by two of them) is what is tested."""
    monkeypatch.setattr(searches, "_MIN_SLICE_SECONDS", 0.0)


def target(n, p, kind, seed=5):
    rng = np.random.default_rng(seed + 10 * n + p)
    state = random_state(rng, p**n)
    if kind == "real":
        state = state.real / np.linalg.norm(state.real)
    if kind == "ties":  # equal weights on the points with at most one nonzero digit: many tied overlaps
        digits = np.array(np.unravel_index(np.arange(p**n), (p,) * n)).T
        state = ((digits != 0).sum(axis=1) <= 1).astype(np.complex128)
    return np.asarray(state, dtype=np.complex128)


SEARCHES = [(4, 2, "complex"), (5, 2, "real"), (4, 2, "ties"), (3, 3, "complex"), (3, 3, "real"),
            (2, 5, "complex"), (2, 5, "ties")]


@pytest.mark.parametrize("n, p, kind", SEARCHES)
def test_exhaustive_search_equals_the_local_one(client, n, p, kind):
    state = target(n, p, kind)
    local = corvex_core.max_stabilizer_fidelity(state, n, p)
    found = distributed.max_stabilizer_fidelity(state, n, p, client=client)
    assert found["f_max_per_k"] == pytest.approx(local["f_max_per_k"], abs=1e-12, rel=0)
    assert found["states_per_k"] == local["states_per_k"]
    assert found["total_states"] == local["total_states"]
    assert found["extent_lb"] == local["extent_lb"]


@pytest.mark.parametrize("n, p, kind", SEARCHES)
def test_closest_states_equal_the_local_ones_ties_included(client, n, p, kind):
    state = target(n, p, kind)
    local_overlaps, local_states = corvex_core.closest_stabilizer_states(state, n, p, 10)
    overlaps, states = distributed.closest_stabilizer_states(state, n, p, 10, client=client)
    np.testing.assert_array_equal(overlaps, local_overlaps)
    np.testing.assert_array_equal(states, local_states)


def test_a_cap_beyond_every_state_lists_each_state_once(client):
    state = target(2, 2, "complex")
    overlaps, states = distributed.closest_stabilizer_states(state, 2, 2, 1000, client=client)
    assert len(overlaps) == 60  # the stabilizer states of 2 qubits
    local = corvex_core.closest_stabilizer_states(state, 2, 2, 1000)
    np.testing.assert_array_equal(states, local[1])


@pytest.mark.parametrize("seed", [7, 2**64 - 5])
def test_annealing_chains_equal_the_local_multi_chain_call(client, seed):
    state = target(3, 2, "complex")
    options = dict(num_chains=3, seed=seed, initial_temperature=0.1, cooling_rate=0.8, num_iterations_at_temp=30,
                   min_temperature=1e-3)
    local = corvex_core.run_sa_pauli_expansion(state, 3, 2, 3, [], **options)
    found = distributed.run_sa_pauli_expansion(state, 3, 2, 3, [], client=client, **options)
    assert found[0] == local[0] and found[4] == local[4] and found[3] == local[3]
    np.testing.assert_array_equal(found[2], local[2])
    assert len(found[1]) == len(local[1])
    for ours, theirs in zip(found[1], local[1]):
        np.testing.assert_array_equal(ours, theirs)


def test_annealing_chain_costs_equal_the_local_ones_and_threads_change_nothing(client):
    state = target(3, 2, "complex")
    options = dict(num_chains=4, seed=11, initial_temperature=0.1, cooling_rate=0.8, num_iterations_at_temp=30,
                   min_temperature=1e-3)
    local = corvex_core.run_sa_pauli_expansion(state, 3, 2, 3, [], return_chain_costs=True, **options)
    found = distributed.run_sa_pauli_expansion(state, 3, 2, 3, [], client=client, return_chain_costs=True,
                                               threads=1, **options)
    assert len(found) == 7 and found[6] == local[6]  # every chain's cost, in chain order, to the last bit
    assert (found[0], found[3], found[4]) == (local[0], local[3], local[4])
    np.testing.assert_array_equal(found[2], local[2])
    plain = distributed.run_sa_pauli_expansion(state, 3, 2, 3, [], client=client, threads=3, **options)
    assert len(plain) == 6 and plain[4] == found[4]


def test_extent_equals_the_local_one_to_its_tolerance(client):
    state, n, p = corvex.named_state("t", 3)
    local = corvex.stabilizer_extent(state, n, p, tol=1e-6)
    found = distributed.stabilizer_extent(state, n, p, client=client, tol=1e-6)
    assert found.converged and found.lower_bound <= local.upper_bound and local.lower_bound <= found.upper_bound
    assert found.value == pytest.approx(local.value, rel=1e-6)


def test_map_states_returns_the_results_in_input_order(client):
    states = [target(3, 2, "complex", seed) for seed in range(5)]
    found = distributed.map_states("max_stabilizer_fidelity", states, client=client, n=3, d=2)
    assert [r["f_max"] for r in found] == [corvex_core.max_stabilizer_fidelity(s, 3, 2)["f_max"] for s in states]
    with pytest.raises(ValueError, match="map_states runs one of"):
        distributed.map_states("least_squares_solve", states, client=client)


BAD_CALLS = [
    ("wrong length", lambda c: distributed.max_stabilizer_fidelity(np.ones(7), 3, 2, client=c), "length"),
    ("not a prime", lambda c: distributed.max_stabilizer_fidelity(np.ones(64), 3, 4, client=c), "prime"),
    ("nan", lambda c: distributed.max_stabilizer_fidelity(np.array([1, np.nan]), 1, 2, client=c), "non-finite"),
    ("count 0", lambda c: distributed.closest_stabilizer_states(np.ones(4), 2, 2, 0, client=c), "count"),
    ("min_overlap nan",
     lambda c: distributed.closest_stabilizer_states(np.ones(4), 2, 2, 1, client=c, min_overlap=math.nan), "nan"),
    ("chains", lambda c: distributed.run_sa_pauli_expansion(np.ones(4), 2, 2, 1, [], client=c, num_chains=0),
     "num_chains"),
    ("cooling", lambda c: distributed.run_sa_pauli_expansion(np.ones(4), 2, 2, 1, [], client=c, num_chains=2,
                                                             cooling_rate=1.5), "cooling_rate"),
    ("basis", lambda c: distributed.run_sa_pauli_expansion(np.ones(4), 2, 2, 1, [np.ones(3)], client=c),
     "initial_basis|length"),
    ("threads", lambda c: distributed.run_sa_pauli_expansion(np.ones(4), 2, 2, 1, [], client=c, num_chains=2,
                                                             threads=-1), "threads must be non-negative"),
]


@pytest.mark.parametrize("name, call, message", BAD_CALLS, ids=[case[0] for case in BAD_CALLS])
def test_bad_input_is_refused_before_anything_is_submitted(client, monkeypatch, name, call, message):
    def refuse(*args, **kwargs):
        raise AssertionError("submitted")

    monkeypatch.setattr(client, "submit", refuse)
    with pytest.raises(ValueError, match=message):
        call(client)


@pytest.mark.parametrize("command", [["fidelity", "--state", "ccz"], ["extent", "--state", "t", "--copies", "2"],
                                     ["decompose", "--state", "ccz", "--method", "sa", "--chains", "3"]])
def test_cli_on_a_cluster_reports_what_it_reports_locally(client, capfd, command):
    assert main(command + ["--json", "--quiet"]) == 0
    local = json.loads(capfd.readouterr().out)
    assert main(command + ["--json", "--quiet", "--scheduler", client.scheduler.address]) == 0
    remote = json.loads(capfd.readouterr().out)
    for key in ("elapsed_seconds", "history", "iterations", "exhaustive_searches"):
        local.pop(key, None), remote.pop(key, None)
    assert remote == local


def test_cli_refuses_a_cluster_for_the_decomposition_search(capfd):
    assert main(["decompose", "--state", "ccz", "--workers", "2"]) == 2
    assert "--method sa" in capfd.readouterr().err


def patch_exchange(client, make, workers=None):
    """Replaces `_SharedBounds.exchange` on the workers (all, or those named) by
    `make(exchange)`, where `exchange` is the method it replaces."""

    def patch():
        from corvex import distributed as worker_side
        shared = worker_side._SharedBounds
        shared.unpatched = getattr(shared, "unpatched", shared.exchange)
        shared.exchange = make(shared.unpatched)

    client.run(patch, workers=workers)


def restore_exchange(client):
    def restore():
        from corvex import distributed as worker_side
        shared = worker_side._SharedBounds
        shared.exchange = getattr(shared, "unpatched", shared.exchange)

    client.run(restore)


def test_a_killed_worker_changes_nothing(client, tmp_path):
    n, p = 7, 2
    state = target(n, p, "complex")
    local = corvex_core.max_stabilizer_fidelity(state, n, p)
    marker = str(tmp_path / "killed")

    # The first slice to exchange, as it starts, kills its worker process the hard
    # way (the marker file is made by one process only): the nanny starts a new one
    # and the scheduler reruns the slices that were lost.
    def killing(exchange):
        def exchange_or_die(self, found):
            try:
                os.close(os.open(marker, os.O_CREAT | os.O_EXCL))
            except FileExistsError:
                return exchange(self, found)
            os.kill(os.getpid(), signal.SIGKILL)

        return exchange_or_die

    pids = set(client.run(os.getpid).values())
    patch_exchange(client, killing)
    try:
        outcome = distributed.max_stabilizer_fidelity(state, n, p, client=client)
    finally:
        restore_exchange(client)
    assert os.path.exists(marker)
    assert outcome["f_max_per_k"] == pytest.approx(local["f_max_per_k"], abs=1e-12, rel=0)
    assert outcome["states_per_k"] == local["states_per_k"]
    client.wait_for_workers(2, timeout=120)
    assert len(pids - set(client.run(os.getpid).values())) == 1


@pytest.fixture
def one_late_worker(client):
    """Makes one worker's slices hear the shared bounds one exchange late (each
    exchange returns what the previous one read; the first returns nothing found),
    and counts the exchanges of both workers. Yields a function that returns that
    count."""

    def counted(late):
        def make(exchange):
            from corvex import distributed as worker_side
            worker_side.exchanges = 0

            def counted_exchange(self, found):
                worker_side.exchanges += 1
                heard = exchange(self, found)
                if not late:
                    return heard
                previous = getattr(self, "previous", [0.0] * len(heard) if isinstance(heard, list) else 0.0)
                self.previous = heard
                return previous

            return counted_exchange

        return make

    late, prompt = sorted(client.scheduler_info(n_workers=-1)["workers"])
    patch_exchange(client, counted(True), workers=[late])
    patch_exchange(client, counted(False), workers=[prompt])
    try:
        yield lambda: sum(client.run(lambda: __import__("corvex.distributed").distributed.exchanges).values())
    finally:
        restore_exchange(client)


# (n, p, kind): searches of qubits and of ququints, in slices long enough to exchange
# while they run on most machines; none of the checks depends on that.
LONG_SEARCHES = [(8, 2, "complex"), (4, 5, "complex")]


@pytest.mark.parametrize("n, p, kind", LONG_SEARCHES)
def test_slices_sharing_bounds_with_a_late_worker_equal_the_local_search(client, monkeypatch, one_late_worker,
                                                                         n, p, kind):
    monkeypatch.setattr(searches, "_MIN_SLICE_SECONDS", 0.3)
    state = target(n, p, kind)
    local = corvex_core.max_stabilizer_fidelity(state, n, p)
    found = distributed.max_stabilizer_fidelity(state, n, p, client=client)
    assert found["f_max_per_k"] == pytest.approx(local["f_max_per_k"], abs=1e-12, rel=0)
    assert found["states_per_k"] == local["states_per_k"]
    local_overlaps, local_states = corvex_core.closest_stabilizer_states(state, n, p, 10)
    overlaps, states = distributed.closest_stabilizer_states(state, n, p, 10, client=client)
    np.testing.assert_array_equal(overlaps, local_overlaps)
    np.testing.assert_array_equal(states, local_states)
    # Every slice exchanges as it starts, and each search has a slice per dimension at least.
    assert one_late_worker() >= 2 * (n + 1)


def hermitian(n, p, seed):
    rng = np.random.default_rng(seed)
    matrix = rng.normal(size=(p**n, p**n)) + 1j * rng.normal(size=(p**n, p**n))
    return matrix + matrix.conj().T


@pytest.mark.parametrize("n, p", [(3, 2), (4, 2), (2, 3), (1, 5)])
def test_the_cluster_pricing_finds_what_every_state_gives(client, n, p):
    w = hermitian(n, p, 10 * n + p)
    states = stabilizer_states(n, p)
    expected = np.einsum("ja,ab,jb->j", states.conj(), w, states).real
    count = 12
    largest, values, rows = distributed.largest_stabilizer_expectations(w.ravel(), n, p, count, client=client)
    assert largest == pytest.approx(np.abs(expected).max(), rel=1e-12)
    assert np.allclose(np.abs(values), np.sort(np.abs(expected))[::-1][:count], atol=1e-12)
    # Each row is a stabilizer state of the value beside it.
    assert np.allclose(np.einsum("ja,ab,jb->j", rows.conj(), w, rows).real, values, atol=1e-12)
    local = corvex_core.largest_stabilizer_expectations(w.ravel(), n, p, count)
    assert np.allclose(values, local[1], atol=1e-12)


def test_the_cluster_pricing_refuses_bad_arguments_before_submitting(client):
    with pytest.raises(ValueError, match="Hermitian"):
        distributed.largest_stabilizer_expectations(np.array([[1, 1j], [1j, 1]]).ravel(), 1, 2, client=client)


@pytest.mark.parametrize("rho, n, p", [
    (np.outer(corvex.t_state(3), corvex.t_state(3).conj()), 3, 2),
    (np.eye(9) / 18 + np.outer(corvex.strange_state(2), corvex.strange_state(2).conj()) / 2, 2, 3),
])
def test_the_robustness_on_a_cluster_equals_the_local_one(client, rho, n, p):
    local = corvex.robustness_of_magic(rho, n, p, tol=1e-9)
    found = distributed.robustness_of_magic(rho, n, p, client=client, tol=1e-9)
    assert found.converged and found.lower_bound <= local.upper_bound * (1 + 1e-9)
    assert local.lower_bound <= found.upper_bound * (1 + 1e-9)
    assert found.value == pytest.approx(local.value, rel=1e-8)
    lower, upper = found.verify()
    assert lower == pytest.approx(found.lower_bound, rel=1e-9) and upper == pytest.approx(found.upper_bound, rel=1e-12)
