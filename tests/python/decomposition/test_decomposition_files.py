"""Decomposition files: save, load, verify, and a search started from a file."""

import json

import numpy as np
import pytest

import corvex
from corvex.decomposition.files import target_sha256

# One target per prime, with a k at which the search or the exhaustive checks find it fast.
TARGETS = [("t", 3, 3), ("norrell", 2, 3), ("ququint-t", 1, 3)]


@pytest.fixture(scope="module", params=TARGETS, ids=[f"{name}^{copies}" for name, copies, _ in TARGETS])
def found(request):
    name, copies, k = request.param
    target, n, p = corvex.named_state(name, copies)
    decomposition = corvex.stabilizer_decomposition(target, n, p, k, seed=1, verbose=False)
    assert decomposition.exact
    return name, copies, target, decomposition


def same_up_to_phase(a, b):
    return abs(abs(np.vdot(a, b)) - np.linalg.norm(a) * np.linalg.norm(b)) < 1e-9


def test_save_load_verify_round_trip(found, tmp_path):
    name, copies, target, decomposition = found
    path = tmp_path / "found.json"
    decomposition.save(path, name, copies)
    document = json.loads(path.read_text(encoding="utf-8"))
    assert document["format"] == 1 and document["target"] == {
        "state": name, "copies": copies, "sha256": target_sha256(target)}
    assert "amplitudes" not in path.read_text() and document["seed"] == 1 and document["method"] == "search"
    loaded = corvex.load_decomposition(path)
    assert (loaded.n, loaded.p, loaded.k, loaded.exact) == (decomposition.n, decomposition.p, decomposition.k, True)
    # The rebuilt states are the found ones, up to phase, and the coefficients follow them.
    assert all(same_up_to_phase(a, b) for a, b in zip(loaded.basis, decomposition.basis))
    assert np.allclose(loaded.coefficients @ loaded.basis, target)
    verdict = corvex.verify_decomposition(path)
    assert verdict.verified, verdict.reason
    assert verdict.relative_residual < 1e-40 and verdict.coefficient_error < 1e-12


def test_a_target_named_only_by_its_digest_is_checked_against_it(found, tmp_path):
    _, _, target, decomposition = found
    path = tmp_path / "anonymous.json"
    decomposition.save(path)
    assert json.loads(path.read_text())["target"]["state"] is None
    verdict = corvex.verify_decomposition(path, target)
    assert verdict.verified and verdict.relative_residual < 1e-12
    assert not corvex.verify_decomposition(path).verified  # no target to compare with
    other = np.roll(target, 1)
    assert "SHA-256" in corvex.verify_decomposition(path, other).reason
    with pytest.raises(ValueError, match="SHA-256"):
        corvex.load_decomposition(path, other)


def test_saving_under_the_wrong_name_is_refused(found, tmp_path):
    _, copies, _, decomposition = found
    with pytest.raises(ValueError, match="not the catalogue state"):
        decomposition.save(tmp_path / "wrong.json", "strange", copies)


def test_generators_are_listed_and_fix_their_states(found):
    _, _, _, decomposition = found
    from corvex.base.weyl_strings import parse_weyl
    n, p = decomposition.n, decomposition.p
    w = np.exp(2j * np.pi / p)
    for state, generators in zip(decomposition.basis, decomposition.generators):
        assert len(generators) == n
        for text in generators:
            x, z, phase = parse_weyl(text, p, n)
            matrix = np.eye(1)
            for a, b in zip(x, z):
                matrix = np.kron(matrix, np.linalg.matrix_power(np.roll(np.eye(p), 1, axis=0), a)
                                 @ np.diag(w ** (b * np.arange(p))))
            operator = (1j**phase if p == 2 else w**phase) * matrix
            assert np.allclose(operator @ state, state)


def test_a_search_can_start_from_a_saved_decomposition(tmp_path):
    target, n, p = corvex.named_state("norrell", 3)
    start = corvex.stabilizer_decomposition(target, n, p, 4, seed=2, verbose=False)
    path = tmp_path / "norrell3.json"
    start.save(path, "norrell", 3)
    # Started from an exact decomposition, the first round already holds it.
    again = corvex.stabilizer_decomposition(target, n, p, 4, seed=9, max_proposals=10, replicas=1,
                                            initial=path, verbose=False)
    assert again.exact and again.proposals <= 200
    # With more terms than k, the heaviest k start the search.
    larger = corvex.stabilizer_decomposition(target, n, p, 3, seed=9, max_proposals=10, replicas=1,
                                             initial=start, verbose=False)
    assert larger.k == 3 and larger.settings["initial"]
    with pytest.raises(ValueError, match="n=3, p=3 qudits, not n=2"):
        corvex.stabilizer_decomposition(corvex.t_state(2), 2, 2, 2, initial=path, verbose=False)


@pytest.mark.parametrize("label", sorted(corvex.known_decompositions()))
def test_every_shipped_decomposition_verifies(label):
    verdict = corvex.verify_decomposition(corvex.known_decompositions()[label])
    assert verdict.verified, f"{label}: {verdict.reason}"
    assert verdict.relative_residual < 1e-40


@pytest.mark.parametrize("page", ["README.md", "docs/results.md"])
def test_the_pages_show_the_table_of_the_shipped_files(page):
    from pathlib import Path
    from corvex.decomposition.records import TABLE_END, TABLE_START, records_table
    text = (Path(__file__).resolve().parents[3] / page).read_text(encoding="utf-8")
    shown = text[text.index(TABLE_START) + len(TABLE_START):text.index(TABLE_END)].strip()
    assert shown == records_table(), "regenerate the table with corvex.records_table()"


def test_a_qubit_generator_without_eigenvalue_one_is_refused():
    document = json.loads(open(corvex.known_decompositions()["h^2"], encoding="utf-8").read())
    first = document["terms"][0]["generators"][0]
    document["terms"][0]["generators"][0] = "+i" + first[1:]  # i X X squares to -I
    verdict = corvex.verify_decomposition(document)
    assert not verdict.verified and "has no eigenvalue 1 (g^2 = u^2 I)" in verdict.reason
    with pytest.raises(ValueError, match="fix no state|no common"):
        from corvex.decomposition.files import rebuild_term
        rebuild_term(document["terms"][0]["generators"], 2, 2)
