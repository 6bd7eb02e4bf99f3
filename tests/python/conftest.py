import os
import signal
import subprocess
import sys
import threading
from functools import lru_cache

import numpy as np
import pytest

import corvex
import corvex_core


@pytest.fixture
def rng():
    return np.random.default_rng(20261215)


def random_state(rng, length):
    state = rng.normal(size=length) + 1j * rng.normal(size=length)
    return state / np.linalg.norm(state)


# Prepended to the code interrupt_python runs: `announce`, a progress callback for
# the call to interrupt, says once that the call is running.
ANNOUNCE = """
def announce(fraction, seconds_left, said=[]):
    if not said:
        said.append(fraction)
        print("running", flush=True)
"""


def interrupt_python(code):
    """Runs `code` in a new interpreter, waits for the first call of its progress
    callback `announce` (so the call to interrupt is running), and sends SIGINT.
    Returns (return code, stdout after the announcement, stderr). The call must be
    one no machine finishes within the moment the signal takes; the timeout only
    guards against a hang."""
    child = subprocess.Popen([sys.executable, "-c", ANNOUNCE + code], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    try:
        line = child.stdout.readline()
        assert line == "running\n", line + child.communicate(timeout=300)[1]
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=300)
        return child.returncode, out, err
    finally:
        child.kill()


class _Enough(Exception):
    pass


def assert_python_runs_during(search):
    """Runs `search(progress)`, a native search no machine ends within a test, on
    this thread while another one counts in Python. Between two progress calls the
    search is in native code: had it kept the interpreter lock there, the count
    could not move from the end of one call to the start of the next. The callback
    ends the search once it has moved, and fails if it never does."""
    count = [0]
    done = threading.Event()

    def counting():
        while not done.is_set():
            count[0] += 1

    left_at = []

    def progress(fraction, seconds_left):
        if left_at and count[0] > left_at[-1]:
            raise _Enough
        assert len(left_at) < 300, "no other Python thread ran between two progress calls"
        left_at.append(count[0])

    counter = threading.Thread(target=counting)
    counter.start()
    try:
        with pytest.raises(_Enough):
            search(progress)
    finally:
        done.set()
        counter.join()


# An annealing schedule of about 1.6e16 proposals per chain (no temperature floor,
# 2^31 - 1 proposals per level, no early exit).
ENDLESS_ANNEALING = dict(cooling_rate=0.9999, min_temperature=0.0, num_iterations_at_temp=2**31 - 1,
                         early_exit_threshold=0.0)


def _haar(n, p):
    return corvex.haar_random_state(n, p, seed=11)


def _extent(progress):
    pytest.importorskip("clarabel")
    corvex.stabilizer_extent(_haar(8, 2), 8, 2, verbose=False, progress=progress)


# Searches, called as search(progress), that no machine ends within a test (complex
# targets of 4e19 parameterisations, endless schedules, ten-minute time limits on
# targets they cannot fit): only an exception of the callback ends them.
LONG_SEARCHES = {
    "max_stabilizer_fidelity": lambda progress: corvex_core.max_stabilizer_fidelity(
        _haar(9, 2), 9, 2, progress=progress),
    "closest_stabilizer_states": lambda progress: corvex_core.closest_stabilizer_states(
        _haar(9, 2), 9, 2, 3, progress=progress),
    "run_sa_pauli_expansion": lambda progress: corvex_core.run_sa_pauli_expansion(
        corvex.t_state(4), 4, 2, 3, [], num_chains=2, progress=progress, **ENDLESS_ANNEALING),
    "run_sa_pauli_expansion one chain": lambda progress: corvex_core.run_sa_pauli_expansion(
        corvex.t_state(4), 4, 2, 3, [], progress=progress, **ENDLESS_ANNEALING),
    "run_decomposition_search": lambda progress: corvex_core.run_decomposition_search(
        corvex.t_state(4), 4, 2, 1, max_proposals=0, time_limit=600, verbose=False, progress=progress),
    "stabilizer_decomposition": lambda progress: corvex.stabilizer_decomposition(
        corvex.t_state(4), 4, 2, 1, time_limit=600, verbose=False, progress=progress),
    "rank_search": lambda progress: corvex.rank_search(
        corvex.t_state(4), 4, 2, max_terms=2, time_limit=600, verbose=False, progress=progress),
    "stabilizer_extent": _extent,
}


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


def set_field(*keys, value):
    """A change to a parsed decomposition file: the field at the path `keys` (keys of
    objects, indices of lists) set to `value`."""
    def change(document):
        place = document
        for key in keys[:-1]:
            place = place[key]
        place[keys[-1]] = value
    return change


@pytest.fixture(scope="module")
def client():
    """A local Dask cluster of two worker processes, one per test module that asks."""
    distributed_package = pytest.importorskip("distributed")
    cluster = distributed_package.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                               dashboard_address=None)
    client = distributed_package.Client(cluster)
    yield client
    client.close()
    cluster.close()


def execute_notebook(path, monkeypatch):
    """Runs the notebook at `path` from top to bottom in a new kernel, in its own
    folder, and returns it with its outputs. The kernel is a new process: it finds
    the module and the package as this one does."""
    nbformat = pytest.importorskip("nbformat")
    nbclient = pytest.importorskip("nbclient")
    pytest.importorskip("ipykernel")
    paths = [os.path.dirname(os.path.dirname(corvex.__file__)), os.path.dirname(corvex_core.__file__)]
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join([*paths, os.environ.get("PYTHONPATH", "")]))
    notebook = nbformat.read(path, as_version=4)
    nbclient.NotebookClient(notebook, timeout=120, kernel_name="python3",
                            resources={"metadata": {"path": str(path.parent)}}).execute()
    return notebook


def notebook_outputs(notebook):
    """The outputs of the notebook's code cells, in order."""
    return [output for cell in notebook.cells if cell.cell_type == "code" for output in cell.outputs]
