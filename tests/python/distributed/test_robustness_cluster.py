import numpy as np
import pytest

distributed_package = pytest.importorskip("distributed")

import corvex
import corvex_core
from conftest import stabilizer_states
from corvex import distributed


@pytest.fixture(scope="module")
def client():
    cluster = distributed_package.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                               dashboard_address=None)
    client = distributed_package.Client(cluster)
    yield client
    client.close()
    cluster.close()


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
