import os
import signal
import subprocess
import sys
import time
from functools import lru_cache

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


def _single_qudit_gates(p):
    omega = np.exp(2j * np.pi / p)
    j = np.arange(p)
    fourier = omega ** np.outer(j, j) / np.sqrt(p)
    phase = np.diag(1j ** (j * j)) if p == 2 else np.diag(omega ** (j * j))
    shift = np.roll(np.eye(p), 1, axis=0)
    clock = np.diag(omega**j)
    return [fourier, phase, shift, clock]


def _gate_matrices(n, p):
    """Fourier, phase, X and Z on every qudit and SUM on every ordered pair, as
    p^n x p^n matrices (qudit 0 is the most significant digit)."""
    gates = []
    for q in range(n):
        for gate in _single_qudit_gates(p):
            gates.append(np.kron(np.kron(np.eye(p**q), gate), np.eye(p ** (n - 1 - q))))
    digits = np.array(list(np.ndindex(*([p] * n)))).reshape(-1, n)
    weights = p ** np.arange(n - 1, -1, -1)
    for control in range(n):
        for target in range(n):
            if control != target:
                image = digits.copy()
                image[:, target] = (image[:, target] + image[:, control]) % p
                matrix = np.zeros((p**n, p**n))
                matrix[image @ weights, np.arange(p**n)] = 1
                gates.append(matrix)
    return gates


def phase_free_key(state):
    lead = state[np.argmax(np.abs(state) > 1e-9)]
    fixed = state * np.conj(lead) / abs(lead)
    return (np.round(fixed.view(float), 8) + 0.0).tobytes()  # + 0.0 folds -0.0 into 0.0


@lru_cache(maxsize=None)
def stabilizer_states(n, p):
    """Every stabilizer state of n qudits, as rows: the orbit of |0...0> under
    Clifford gates, found breadth first, one representative per global phase."""
    length = p**n
    start = np.zeros((1, length), complex)
    start[0, 0] = 1
    gates = np.array(_gate_matrices(n, p), dtype=complex)
    # A random integer hash of the phase-free amplitudes (8 decimals) tells states
    # apart: integer arithmetic gives equal rows equal hashes whatever the order.
    weights = np.random.default_rng(0).integers(-2**62, 2**62, size=2 * length)

    def fingerprints(states):
        lead = states[np.arange(len(states)), np.argmax(np.abs(states) > 1e-9, axis=1)]
        fixed = states * (np.conj(lead) / np.abs(lead))[:, None]
        return np.rint(fixed.view(float) * 1e8).astype(np.int64) @ weights

    seen = fingerprints(start)
    found = [start]
    frontier = start
    while len(frontier):
        images = (frontier @ gates.transpose(0, 2, 1)).reshape(-1, length)
        prints, first = np.unique(fingerprints(images), return_index=True)
        fresh = ~np.isin(prints, seen)
        frontier = images[first[fresh]]
        seen = np.concatenate([seen, prints[fresh]])
        found.append(frontier)
    return np.vstack(found)


def qudit_digits(n, p):
    """The base-p digits of every index 0..p^n-1, qudit 0 most significant (p^n x n)."""
    return np.array(list(np.ndindex(*([p] * n))), dtype=np.int64).reshape(p**n, n)


def apply_weyl(state, n, p, x, z, phase=0):
    """u^phase X^x Z^z applied to `state` (Z first: Z^z|y> = w^(z.y)|y>, X^x|y> = |y + x>),
    with u = i for p = 2 and u = w = exp(2 pi i / p) otherwise."""
    digits = qudit_digits(n, p)
    weights = p ** np.arange(n - 1, -1, -1)
    w = np.exp(2j * np.pi / p)
    unit = 1j if p == 2 else w
    result = np.zeros_like(state)
    result[((digits + np.asarray(x)) % p) @ weights] = w ** ((digits @ np.asarray(z)) % p) * state
    return unit**phase * result


def stabilizing_weyl_count(state, n, p):
    """How many Weyl operators X^a Z^b have `state` as an eigenvector: p^n exactly for
    stabilizer states, fewer for every other state."""
    norm = np.vdot(state, state).real
    count = 0
    for a in qudit_digits(n, p):
        for b in qudit_digits(n, p):
            count += abs(np.vdot(state, apply_weyl(state, n, p, a, b))) > (1 - 1e-9) * norm
    return count


def planted_target(seed, n, p, k):
    """A random combination of k random stabilizer states (corvex.random_stabilizer_state
    with seeds 1000 seed + j), normalised."""
    rng = np.random.default_rng(seed)
    states = np.array([corvex.random_stabilizer_state(n, p, 1000 * seed + j) for j in range(k)])
    target = (rng.normal(size=k) + 1j * rng.normal(size=k)) @ states
    return target / np.linalg.norm(target)
