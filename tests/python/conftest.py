import numpy as np
import pytest


@pytest.fixture
def rng():
    return np.random.default_rng(20261215)


def random_state(rng, length):
    state = rng.normal(size=length) + 1j * rng.normal(size=length)
    return state / np.linalg.norm(state)
