"""The canonical frame (strategy="frame"): its frames against every local frame of small
cases, its realness against an eigenvalue, and its decompositions rebuilt and verified
independently of the search."""

import dataclasses
import functools
import itertools
import os

import numpy as np
import pytest

import corvex
import corvex.decomposition.canonical_frame as canonical
from corvex.base.stabilizer import describe_stabilizer_state
from corvex.decomposition.canonical_frame import canonical_frame, qudit_cliffords, realness


def least_imaginary_share(vector):
    """min over theta of ||Im(e^(i theta) v)||^2 / ||v||^2: Im(e^(i theta) v) is
    sin(theta) Re v + cos(theta) Im v, so the least is the smallest eigenvalue of the
    Gram matrix of Re v and Im v."""
    parts = np.array([vector.real, vector.imag])
    return np.linalg.eigvalsh(parts @ parts.T)[0] / np.vdot(vector, vector).real


def generated_group(p):
    """The single-qudit Cliffords up to phase, closed from generators other than the
    module's: the inverse Fourier gate, the phase gate conjugated by it, and the clock."""
    w = np.exp(2j * np.pi / p)
    fourier = np.array([[w ** (a * b) for b in range(p)] for a in range(p)]) / np.sqrt(p)
    phase = np.diag([1j**j if p == 2 else w ** (j * j) for j in range(p)])
    generators = [fourier.conj().T, fourier.conj().T @ phase @ fourier, np.diag(w ** np.arange(p))]
    group = [np.eye(p, dtype=complex)]
    for element in group:
        for gate in generators:
            candidate = element @ gate
            # Equal up to phase exactly when |tr(A^dagger B)| = p.
            if all(abs(np.trace(known.conj().T @ candidate)) < p - 1e-6 for known in group):
                group.append(candidate)
    return np.array(group)


def weyl_images_up_to_phase(unitary, p):
    """Whether the unitary maps the shift and the clock to multiples of Weyl operators."""
    w = np.exp(2j * np.pi / p)
    shift, clock = np.roll(np.eye(p), 1, axis=0), np.diag(w ** np.arange(p))
    weyls = [np.linalg.matrix_power(shift, a) @ np.linalg.matrix_power(clock, b) for a in range(p) for b in range(p)]
    return all(any(abs(np.trace(weyl.conj().T @ unitary @ gate @ unitary.conj().T)) > p - 1e-6 for weyl in weyls)
               for gate in (shift, clock))


def random_state(rng, n, p, real=False):
    vector = rng.normal(size=p**n) + (0 if real else 1j * rng.normal(size=p**n))
    return vector / np.linalg.norm(vector)


def apply_local(vector, n, p, unitaries):
    return functools.reduce(np.kron, unitaries) @ vector


@pytest.mark.parametrize("p, size", [(2, 24), (3, 216), (5, 3000)])
def test_the_cliffords_are_the_whole_group_up_to_phase(p, size):
    matrices, words = qudit_cliffords(p)
    assert len(matrices) == len(set(words)) == size
    for matrix in matrices[:: max(1, size // 60)]:
        assert np.allclose(matrix @ matrix.conj().T, np.eye(p)) and weyl_images_up_to_phase(matrix, p)
    if p < 5:
        others = generated_group(p)
        assert len(others) == size
        overlaps = np.abs(np.einsum("aij,bij->ab", matrices.conj(), others))
        # Each of the module's is one of the others up to phase, and no two are.
        assert np.all(np.sum(overlaps > p - 1e-6, axis=1) == 1)


@pytest.mark.parametrize("seed", range(4))
def test_realness_is_the_least_imaginary_share(seed):
    rng = np.random.default_rng(seed)
    vector = random_state(rng, 3, 2) * (1 + seed)
    assert realness(vector) == pytest.approx(least_imaginary_share(vector), abs=1e-12)
    assert realness(np.exp(0.7j) * random_state(rng, 3, 2, real=True)) == pytest.approx(0, abs=1e-12)


@pytest.mark.parametrize("n, p, states", [(1, 2, 6), (2, 2, 4), (3, 2, 2), (1, 3, 6), (2, 3, 2), (1, 5, 2)])
def test_the_frame_is_the_best_of_every_local_frame(n, p, states):
    group = generated_group(p) if p < 5 else qudit_cliffords(p)[0]
    frames = np.array([functools.reduce(np.kron, combo) for combo in itertools.product(group, repeat=n)])
    rng = np.random.default_rng(10 * n + p)
    for _ in range(states):
        vector = random_state(rng, n, p)
        images = frames @ vector
        least = min(least_imaginary_share(image) for image in images)
        frame = canonical_frame(vector, n, p, seed=3)
        assert frame.exhaustive and frame.realness == pytest.approx(least, abs=1e-9)
        moved = apply_local(vector, n, p, canonical.frame_matrices(frame))
        assert least_imaginary_share(moved) == pytest.approx(least, abs=1e-9)


@pytest.mark.parametrize("n, p", [(4, 2), (7, 2), (3, 3), (2, 5)])
def test_a_real_state_in_a_random_local_frame_is_brought_back_to_realness_0(n, p):
    rng = np.random.default_rng(n + p)
    matrices, _ = qudit_cliffords(p)
    real = random_state(rng, n, p, real=True)
    target = apply_local(real, n, p, [matrices[c] for c in rng.integers(len(matrices), size=n)])
    assert least_imaginary_share(target) > 0.01
    frame = canonical_frame(target, n, p, seed=0)
    assert frame.realness < 1e-12
    assert least_imaginary_share(apply_local(target, n, p, canonical.frame_matrices(frame))) < 1e-12


@pytest.mark.parametrize("n, p", [(7, 2), (5, 3)])
def test_the_descent_finds_the_real_frame_of_a_product_state(n, p, monkeypatch):
    monkeypatch.setattr(canonical, "EXHAUSTIVE_AMPLITUDES", 0)
    rng = np.random.default_rng(n)
    matrices, _ = qudit_cliffords(p)
    factors = [matrices[rng.integers(len(matrices))] @ random_state(rng, 1, p, real=True) for _ in range(n)]
    target = functools.reduce(np.kron, factors)
    frame = canonical_frame(target, n, p, seed=1)
    assert not frame.exhaustive and frame.starts >= 1 and frame.realness < 1e-12


@pytest.mark.parametrize("name, copies, k, frame_seed", [("t", 4, 4, 0), ("h", 4, 4, 2), ("qutrit-t", 2, 3, 0),
                                                         ("norrell", 3, 4, 1)])
def test_the_frame_decomposition_rebuilds_the_target(name, copies, k, frame_seed, tmp_path):
    state, n, p = corvex.named_state(name, copies)
    matrices, _ = qudit_cliffords(p)
    rng = np.random.default_rng(frame_seed)
    target = state if frame_seed == 0 else apply_local(state, n, p, [matrices[c] for c in
                                                                     rng.integers(len(matrices), size=n)])
    found = corvex.stabilizer_decomposition(target, n, p, k, strategy="frame", seed=1, max_proposals=4_000_000,
                                            threads=1, verbose=False)
    assert found.exact and found.method == "canonical frame" and found.settings["pauli_projections"]
    assert found.settings["frame_realness"] < 1e-12
    # Real qubit targets are searched among real states, with the frame's longer cycles.
    assert found.settings.get("real_states", False) == (p == 2)
    assert found.settings["cycle_length"] == canonical.CYCLE_PER_AMPLITUDE_AND_STATE * p**n * k
    # Each term is a stabilizer state of the original frame, and they span the target.
    for row in found.basis:
        assert describe_stabilizer_state(row, n, p, atol=1e-9) is not None
    coefficients = np.linalg.lstsq(np.array(found.basis).T, target, rcond=None)[0]
    assert np.linalg.norm(target - coefficients @ found.basis) < 1e-9
    path = os.path.join(tmp_path, "frame.json")
    if frame_seed == 0:
        found.save(path, name, copies)
        assert corvex.verify_decomposition(path).verified
        assert corvex.load_decomposition(path).settings["frame"] == found.settings["frame"]


def test_the_rank_search_finds_its_frame_once_and_says_so(capsys):
    target = corvex.t_state(3)
    found = corvex.rank_search(target, 3, 2, max_terms=3, strategy="frame", pair_states=0, max_proposals=200_000,
                               threads=1)
    assert found.k == 3 and found.decomposition.method == "canonical frame"
    frames = {tuple(attempt.settings["frame"]) for attempt in found.attempts}
    lines = [line for line in capsys.readouterr().err.splitlines() if line.startswith("canonical frame:")]
    assert len(frames) == 1 and len(lines) == len(found.attempts) == 2
    assert lines[0] == "canonical frame: H S | H S | H S (realness 0.323 -> 0)"


@pytest.mark.parametrize("options, message", [
    ({"strategy": "frame", "initial": corvex.known_decompositions()["t^3"]}, "initial is a decomposition of n=3"),
    ({"strategy": "frame", "split_by": "+ Z Z"}, "split_by is the Weyl operator"),
])
def test_the_frame_strategy_refuses_what_it_does_not_take(options, message):
    with pytest.raises(ValueError, match=message):
        corvex.stabilizer_decomposition(corvex.t_state(2), 2, 2, 2, verbose=False, **options)


@pytest.mark.parametrize("arguments, message", [
    ((np.ones(3), 1, 2), "p \\*\\* n = 2 amplitudes"),
    ((np.zeros(4), 2, 2), "must not be zero"),
    ((np.ones(4), 2, 2, 0, 0), "starts must be"),
])
def test_canonical_frame_refuses_bad_input(arguments, message):
    with pytest.raises(ValueError, match=message):
        canonical_frame(*arguments)


@pytest.mark.parametrize("name, copies", [("h", 5), ("t", 5), ("qutrit-t", 3), ("norrell", 3)])
def test_every_local_frame_of_a_power_reaches_one_state(name, copies):
    state, n, p = corvex.named_state(name, copies)
    matrices, _ = qudit_cliffords(p)
    rng = np.random.default_rng(copies)
    reached = []
    for _ in range(3):
        target = apply_local(state, n, p, [matrices[c] for c in rng.integers(len(matrices), size=n)])
        moved = apply_local(target, n, p, canonical.frame_matrices(canonical_frame(target, n, p)))
        # Up to its global phase, which the strategy fixes by the same rule.
        moved = moved / np.sqrt(np.dot(moved, moved) / abs(np.dot(moved, moved)))
        reached.append(moved * np.sign(moved[np.argmax(np.abs(moved).round(9))].real))
    assert all(np.allclose(image, reached[0], atol=1e-12) for image in reached[1:])


@pytest.mark.parametrize("name, copies, k", [("h", 4, 4), ("qutrit-t", 2, 3)])
def test_the_strategy_searches_every_local_frame_of_a_power_alike(name, copies, k):
    state, n, p = corvex.named_state(name, copies)
    matrices, _ = qudit_cliffords(p)
    rng = np.random.default_rng(7)
    runs = []
    for _ in range(2):
        target = apply_local(state, n, p, [matrices[c] for c in rng.integers(len(matrices), size=n)])
        runs.append(corvex.stabilizer_decomposition(target, n, p, k, strategy="frame", seed=2,
                                                    max_proposals=4_000_000, threads=1, verbose=False))
    assert runs[0].exact and runs[1].exact and runs[0].proposals == runs[1].proposals


def test_the_frame_search_starts_from_an_initial_decomposition_moved_into_its_frame():
    state, n, p = corvex.named_state("t", 4)
    matrices, _ = qudit_cliffords(p)
    local = [matrices[c] for c in np.random.default_rng(4).integers(len(matrices), size=n)]
    target = apply_local(state, n, p, local)
    record = corvex.load_decomposition(corvex.known_decompositions()["t^4"])
    rows = np.array([apply_local(row, n, p, local) for row in record.basis])
    initial = dataclasses.replace(record, basis=rows)
    found = corvex.stabilizer_decomposition(target, n, p, 4, strategy="frame", initial=initial, max_proposals=1000,
                                            threads=1, verbose=False)
    # Exact from its first fit: the initial terms, moved to the frame and back.
    assert found.exact and found.proposals == 0 and found.settings["initial"]
    coefficients = np.linalg.lstsq(np.array(found.basis).T, target, rcond=None)[0]
    assert np.linalg.norm(target - coefficients @ found.basis) < 1e-9
    for row in found.basis:
        assert describe_stabilizer_state(row, n, p, atol=1e-9) is not None
    # The rank search descends from it in the frame, each k seeded from the one above.
    ranked = corvex.rank_search(target, n, p, max_terms=4, strategy="frame", initial=initial, pair_states=0,
                                max_proposals=20_000, threads=1, verbose=False)
    searched = [attempt for attempt in ranked.attempts if attempt.stop != "initial"]
    assert [attempt.k for attempt in searched] == [3, 2]
    assert all(a.method == "canonical frame" and a.settings["seeded_from"] == 4 for a in searched)
    assert ranked.k == 4 and ranked.decomposition.stop == "initial"
