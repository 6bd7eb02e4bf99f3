"""The rows of the exact entropies at sizes where their transform is streamed (formed
and transformed in cache blocks, the high stages on columns): each row's sums against
a NumPy Walsh-Hadamard transform of the whole row, for complex and real states, rows
whose X-part has its highest bit within the first block and above it."""

import numpy as np
import pytest

import corvex_core
from conftest import random_state

ALPHAS = [0.5, 1.0, 2.0, 3.0]


def numpy_walsh_hadamard(values):
    n = values.size.bit_length() - 1
    values = values.copy()
    for q in range(n):
        pairs = values.reshape(-1, 2, 1 << q)
        low, high = pairs[:, 0, :].copy(), pairs[:, 1, :].copy()
        pairs[:, 0, :] = low + high
        pairs[:, 1, :] = low - high
    return values


def numpy_row_sums(state, a, alphas):
    """sum_z e^alpha (alpha = 1: sum e log e) and sum e^2 over e(a, z) =
    |<psi|X^a Z^z|psi>|^2, from f(u) = conj(psi(u)) psi(u ^ a)."""
    indices = np.arange(state.size)
    e = np.abs(numpy_walsh_hadamard(np.conj(state) * state[indices ^ a])) ** 2
    e = e[e > 1e-28]
    sums = [np.sum(e * np.log(e)) if alpha == 1.0 else np.sum(e**alpha) for alpha in alphas]
    return np.array(sums + [np.sum(e**2)])


# 17 qubits: 2^16 complex values a row, two cache blocks; 18 qubits four. A real
# state's rows are half as long (one lane): two blocks at 18 qubits.
@pytest.mark.parametrize("n, real", [(17, False), (18, False), (18, True)])
def test_streamed_rows_match_a_whole_numpy_transform(n, real, rng):
    state = random_state(rng, 2**n)
    if real:
        state = state.real / np.linalg.norm(state.real)
    # X-parts with the highest bit low (within a block of the row), at the block's
    # edge, above it, and every bit set.
    x_parts = [0, 1, 5, (1 << 15) - 1, 1 << 15, (1 << 16) + 3, (1 << (n - 1)) | 0x2A5A, (1 << n) - 1]
    for a in x_parts:
        sums = corvex_core.stabilizer_renyi_row_sums(state, n, 2, ALPHAS, a, a + 1, threads=1)
        np.testing.assert_allclose(sums, numpy_row_sums(state, a, ALPHAS), rtol=1e-11, err_msg=f"a = {a}")


def test_streamed_rows_do_not_depend_on_the_thread_count(rng):
    n = 17
    state = random_state(rng, 2**n)
    first, last = (1 << n) - 6, 1 << n
    one = corvex_core.stabilizer_renyi_row_sums(state, n, 2, ALPHAS, first, last, threads=1)
    three = corvex_core.stabilizer_renyi_row_sums(state, n, 2, ALPHAS, first, last, threads=3)
    assert one.tobytes() == three.tobytes()
