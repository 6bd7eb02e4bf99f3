"""The symmetry split (strategy="split" of stabilizer_decomposition and rank_search):
its components against explicit matrices, and the ranks it finds against the
exhaustive checks of small cases."""

import functools
import os

import numpy as np
import pytest

import corvex
from corvex.decomposition.symmetry_split import balanced_split, split_components
from corvex.decomposition.small_ranks import best_stabilizer_pair, single_stabilizer_state


def weyl_matrix(factors, p):
    """The tensor product of one-qudit matrices X^a Z^b (Z first), with Y = i X Z."""
    w = np.exp(2j * np.pi / p)
    shift = np.roll(np.eye(p), 1, axis=0)
    clock = np.diag(w ** np.arange(p))
    matrices = [np.array([[0, -1j], [1j, 0]]) if f == "Y" else
                np.linalg.matrix_power(shift, f.count("X")) @ np.linalg.matrix_power(clock, f.count("Z"))
                for f in factors]
    return functools.reduce(np.kron, matrices)


@pytest.mark.parametrize("name, copies, factor", [
    ("h", 3, "Y"), ("t", 4, "Z"), ("qutrit-t", 2, "Z"), ("norrell", 2, "Z"), ("h", 2, "X"),
])
def test_the_components_are_eigenvectors_that_sum_to_the_target(name, copies, factor):
    target, n, p = corvex.named_state(name, copies)
    operator = weyl_matrix([factor] * n, p)
    parts = split_components(target, n, p, "+ " + " ".join([factor] * n))
    assert np.allclose(sum(component for _, component in parts), target)
    root = -1 if p == 2 else np.exp(2j * np.pi / p)
    for j, component in parts:
        assert np.allclose(operator @ component, root**j * component)


@pytest.mark.parametrize("name, copies, expected", [("h", 6, "+ Y Y Y Y Y Y"), ("t", 3, "+ Z Z Z")])
def test_the_balanced_split_is_the_orthogonal_partner(name, copies, expected):
    target, n, p = corvex.named_state(name, copies)
    assert balanced_split(target, n, p) == expected


def exhaustive_rank(target, n, p):
    """1 or 2 by the exhaustive checks, else 3 when k = 2 is excluded too (small cases)."""
    if single_stabilizer_state(target, n, p, 1e-9) is not None:
        return 1
    return 2 if best_stabilizer_pair(target, n, p, 1e-9)[0] is not None else 3


@pytest.mark.parametrize("name, copies, rank", [
    ("h", 2, 2), ("t", 2, 2), ("qutrit-t", 2, 3),
])
def test_the_split_finds_small_cases_at_their_exhaustive_rank(name, copies, rank):
    target, n, p = corvex.named_state(name, copies)
    assert exhaustive_rank(target, n, p) == rank
    found = corvex.stabilizer_decomposition(target, n, p, rank, strategy="split", max_proposals=200_000,
                                            threads=1, verbose=False)
    assert found.exact and found.method == "symmetry split"
    assert [c["exact"] for c in found.settings["components"]] == [True] * len(found.settings["components"])


def test_the_rank_search_with_the_split_finds_h6_at_6(tmp_path):
    found = corvex.rank_search(corvex.h_state(6), 6, 2, max_terms=6, strategy="split", max_proposals=4_000_000,
                               threads=1, verbose=False)
    assert found.k == 6 and found.decomposition.settings["split_by"] == "+ Y Y Y Y Y Y"
    path = os.path.join(tmp_path, "h6.json")
    found.decomposition.save(path, "h", 6)
    assert corvex.verify_exactly(path).verified


@pytest.mark.parametrize("options, message", [
    ({"strategy": "frames"}, "strategy must be one of search, split"),
    ({"split_by": "+ Y Y"}, "split_by is the Weyl operator"),
    ({"strategy": "split", "initial": corvex.known_decompositions()["h^2"]}, "initial seeds strategies"),
    ({"strategy": "split", "split_by": "+i X X"}, "not of order p"),
    ({"strategy": "split", "split_by": "+ Y"}, "has 1 factors, not n = 2"),
])
def test_bad_strategy_options_are_refused(options, message):
    with pytest.raises(ValueError, match=message):
        corvex.stabilizer_decomposition(corvex.h_state(2), 2, 2, 2, verbose=False, **options)


def test_the_command_runs_the_split(tmp_path, capfd):
    from corvex.cli import main
    path = tmp_path / "t4.json"
    assert main(["rank", "--state", "t", "--copies", "4", "--strategy", "split", "--max-proposals", "200000",
                 "--threads", "1", "--quiet", "--save", str(path)]) == 0
    capfd.readouterr()
    assert corvex.verify_exactly(path).verified
    assert corvex.load_decomposition(path).settings["split_by"] == "+ Z Z Z Z"


HADAMARD = np.array([[1, 1], [1, -1]]) / np.sqrt(2)
PHASE = np.diag([1, 1j])


@pytest.mark.parametrize("frame", [HADAMARD, PHASE, PHASE @ HADAMARD, HADAMARD @ PHASE])
@pytest.mark.parametrize("name", ["h", "t"])
def test_in_a_local_frame_the_split_still_maps_the_target_to_an_orthogonal_state(name, frame):
    one = frame @ corvex.named_state(name, 1)[0]
    target = functools.reduce(np.kron, [one] * 3)
    weyl = balanced_split(target, 3, 2)
    assert abs(np.vdot(target, weyl_matrix(weyl.split()[1:], 2) @ target)) < 1e-12
    assert corvex.stabilizer_decomposition(target, 3, 2, 4, strategy="split", threads=1, verbose=False).exact
