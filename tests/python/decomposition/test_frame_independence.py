"""The decomposition search finds a target in every local Clifford frame alike."""

import numpy as np
import pytest

import corvex


def random_local_clifford(p, rng, gates=40):
    w = np.exp(2j * np.pi / p)
    fourier = np.array([[w ** (a * b) for b in range(p)] for a in range(p)]) / np.sqrt(p)
    phase = np.diag([1j**j if p == 2 else w ** (j * j) for j in range(p)])
    shift = np.roll(np.eye(p), 1, axis=0)
    word = np.eye(p, dtype=complex)
    for choice in rng.integers(3, size=gates):
        word = (fourier, phase, shift)[choice] @ word
    return word


def in_frame(state, n, p, seed):
    rng = np.random.default_rng(seed)
    tensor = state.reshape((p,) * n)
    for q in range(n):
        tensor = np.moveaxis(np.tensordot(random_local_clifford(p, rng), tensor, axes=([1], [q])), 0, q)
    return tensor.reshape(-1)


FRAMES = [("h^3", corvex.h_state(3)), ("t^3", corvex.t_state(3)),
          ("h^3 frame 1", in_frame(corvex.h_state(3), 3, 2, 1)), ("h^3 frame 2", in_frame(corvex.h_state(3), 3, 2, 2))]


@pytest.mark.parametrize("label, target", FRAMES, ids=[label for label, _ in FRAMES])
def test_h3_is_found_in_every_frame_with_the_same_seed(label, target):
    found = corvex.stabilizer_decomposition(target, 3, 2, 3, seed=0, max_proposals=200_000, verbose=False)
    assert found.exact
    assert np.allclose(found.coefficients @ found.basis, target)


@pytest.mark.parametrize("seed", [1, 2])
def test_norrell_squared_is_found_in_random_qutrit_frames(seed):
    target = in_frame(corvex.norrell_state(2), 2, 3, seed)
    found = corvex.stabilizer_decomposition(target, 2, 3, 3, seed=0, max_proposals=200_000, verbose=False)
    assert found.exact
