import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import corvex


@pytest.fixture
def rng():
    return np.random.default_rng(20261215)


def random_state(rng, length):
    state = rng.normal(size=length) + 1j * rng.normal(size=length)
    return state / np.linalg.norm(state)


def interrupt_python(code, ready_line, delay):
    """Runs `code` in a new interpreter, waits for it to print `ready_line`, then
    `delay` seconds more, and sends SIGINT. Returns (return code, stdout after the
    ready line, stderr, seconds from the signal to the exit)."""
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    try:
        assert child.stdout.readline() == ready_line
        time.sleep(delay)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=10)
        return child.returncode, out, err, time.monotonic() - sent
    finally:
        child.kill()


def stabilizing_weyl_count(state, n, p):
    """Number of Weyl operators X^a Z^b (a, b in F_p^n) having `state` as an eigenvector:
    at most p^n, and exactly p^n for stabilizer states and only for them. For each
    shift a, the expectations of all X^a Z^b are the discrete Fourier transform of
    conj(state[j + a]) state[j] over j."""
    digits = np.array(np.unravel_index(np.arange(p**n), (p,) * n)).T
    squared_norm = np.vdot(state, state).real
    count = 0
    for shift in digits:
        shifted = np.ravel_multi_index(((digits + shift) % p).T, (p,) * n)
        products = (np.conj(state[shifted]) * state).reshape((p,) * n)
        count += int(np.count_nonzero(np.abs(np.fft.fftn(products)) > (1 - 1e-9) * squared_norm))
    return count


def planted_target(seed, n, p, k):
    """A random combination of k random stabilizer states (corvex.random_stabilizer_state
    with seeds 1000 seed + j), normalised."""
    rng = np.random.default_rng(seed)
    states = np.array([corvex.random_stabilizer_state(n, p, 1000 * seed + j) for j in range(k)])
    target = (rng.normal(size=k) + 1j * rng.normal(size=k)) @ states
    return target / np.linalg.norm(target)
