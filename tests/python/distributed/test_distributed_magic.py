"""The exact magic measures on a cluster: the same values as the local pass, slices
of rows that cover every row once, and bad input refused before anything is sent."""

import json

import numpy as np
import pytest

pytest.importorskip("distributed")

import corvex
import corvex_core
from corvex import distributed
from corvex.cli import main
from corvex.distributed import measures

ORDERS = (1.0, 2.0, 0.7, 1.2, 3.0, 0.3)


def state_of(n, p, kind):
    state = corvex.haar_random_state(n, p, seed=7 + n + p)
    if kind == "real":
        state = state.real / np.linalg.norm(state.real)
    if kind == "stabilizer":
        state = np.zeros(p**n, dtype=complex)
        state[0] = 1
    return state


ENTROPY_CASES = [(0, 2, "complex"), (1, 2, "complex"), (6, 2, "complex"), (7, 2, "real"), (5, 2, "stabilizer"),
                 (1, 3, "complex"), (4, 3, "complex"), (3, 3, "real"), (2, 5, "complex"), (2, 7, "real")]


@pytest.mark.parametrize("n, p, kind", ENTROPY_CASES)
def test_entropies_equal_the_local_pass(client, n, p, kind):
    state = state_of(n, p, kind)
    remote = distributed.magic_stabilizer_renyi_entropies(state, n, p, ORDERS, client=client)
    local = corvex.stabilizer_renyi_entropies(state, n, p, ORDERS)
    assert [m.alpha for m in remote] == list(ORDERS)
    for near, far in zip(local, remote):
        assert far.value == pytest.approx(near.value, abs=1e-12)
        assert far.linear_entropy == pytest.approx(near.linear_entropy, abs=1e-12)


@pytest.mark.parametrize("n, p", [(0, 3), (1, 3), (3, 3), (4, 3), (2, 5), (1, 7)])
@pytest.mark.parametrize("kind", ["complex", "stabilizer"])
def test_mana_of_states_and_density_matrices_equals_the_local_run(client, n, p, kind):
    state = state_of(n, p, kind)
    mixed = 0.7 * np.outer(state, state.conj()) + 0.3 * np.eye(p**n) / p**n
    for rho in (state, mixed):
        assert distributed.magic_mana(rho, n, p, client=client) == pytest.approx(corvex.mana(rho, n, p), abs=1e-12)


@pytest.mark.parametrize("rows, count, step", [(0, 4, 1), (1, 4, 1), (10, 3, 1), (10, 20, 1), (11, 4, 2),
                                               (9, 9, 2), (100, 7, 4)])
def test_row_slices_cover_every_row_once_in_order_and_start_on_the_step(rows, count, step):
    slices = measures.row_slices(rows, count, step)
    assert len(slices) <= count
    covered = [row for first, last in slices for row in range(first, last)]
    assert covered == list(range(rows))
    assert all(first % step == 0 and first < last for first, last in slices)


@pytest.mark.parametrize("n, p", [(5, 2), (3, 3), (2, 5)])
def test_row_sums_of_slices_added_in_row_order_are_the_totals_of_the_whole_pass(n, p):
    state = state_of(n, p, "complex")
    rows = corvex_core.stabilizer_renyi_row_count(n, p)
    assert rows == (p**n if p == 2 else (p**n + 1) // 2)
    pieces = [corvex_core.stabilizer_renyi_row_sums(state, n, p, list(ORDERS), first, last)
              for first, last in measures.row_slices(rows, 4)]
    sums = np.concatenate(pieces).reshape(rows, len(ORDERS) + 1)
    # The rows of one slice do not depend on where the slice starts.
    whole = corvex_core.stabilizer_renyi_row_sums(state, n, p, list(ORDERS), 0, rows).reshape(rows, -1)
    assert np.array_equal(sums, whole)
    totals = corvex_core.stabilizer_renyi_from_totals(list(sums.sum(axis=0)), list(ORDERS), n, p)
    local = corvex_core.stabilizer_renyi_entropies(state, n, p, list(ORDERS))
    assert totals["entropies"] == pytest.approx(local["entropies"], abs=1e-12)
    assert totals["linear_entropy"] == pytest.approx(local["linear_entropy"], abs=1e-12)


BAD_CALLS = [
    ("alpha 0", lambda c: distributed.magic_stabilizer_renyi_entropies(np.ones(4), 2, 2, (0.0,), client=c), "alpha"),
    ("wrong length", lambda c: distributed.magic_stabilizer_renyi_entropy(np.ones(7), 3, 2, client=c), "length"),
    ("zero state", lambda c: distributed.magic_stabilizer_renyi_entropy(np.zeros(4), 2, 2, client=c), "zero"),
    ("mana of qubits", lambda c: distributed.magic_mana(np.ones(4), 2, 2, client=c), "odd prime"),
    ("not a density matrix", lambda c: distributed.magic_mana(np.ones((3, 3)), 1, 3, client=c), "trace"),
]


@pytest.mark.parametrize("name, call, message", BAD_CALLS, ids=[case[0] for case in BAD_CALLS])
def test_bad_input_is_refused_before_anything_is_submitted(client, monkeypatch, name, call, message):
    def refuse(*args, **kwargs):
        raise AssertionError("submitted")

    monkeypatch.setattr(client, "submit", refuse)
    monkeypatch.setattr(client, "scatter", refuse)
    with pytest.raises(ValueError, match=message):
        call(client)


@pytest.mark.parametrize("first, last, message", [(3, 2, "first <= last"), (0, 99, "last <="),
                                                  (1, 3, "first even")])
def test_a_bad_slice_is_refused(first, last, message):
    state = state_of(2, 3, "complex")
    with pytest.raises(ValueError, match=message):
        if message == "first even":
            corvex_core.mana_row_sums(state, 2, 3, first, last)
        else:
            corvex_core.stabilizer_renyi_row_sums(state, 2, 3, [2.0], first, last)


@pytest.mark.parametrize("state", ["strange", "t"])
def test_the_magic_command_on_a_cluster_reports_what_it_reports_locally(client, capfd, state):
    command = ["magic", "--state", state, "--json", "--quiet"]
    assert main(command) == 0
    local = json.loads(capfd.readouterr().out)
    assert main(command + ["--scheduler", client.scheduler.address]) == 0
    remote = json.loads(capfd.readouterr().out)
    assert remote.keys() == local.keys()
    for key, value in local.items():
        if isinstance(value, float):
            assert remote[key] == pytest.approx(value, rel=1e-9, abs=1e-12), key
        else:
            assert remote[key] == value, key
