"""Robustness of magic: corvex.robustness_of_magic against the full linear program
over every stabilizer state, and the time of its exhaustive pricing search.

Run: PYTHONPATH=build/dev:python nice -n 10 python bench/magic/bench_robustness.py [--limit S] [CASE ...]

CASE is one of t1 t2 t3 t4 t5 mixed4 strange norrell strange2 norrell2 pricing
(all by default). Each row gives our value with its certified bracket, the wall and
processor time, the iterations, and, where the full program is small enough (every
stabilizer state of up to 4 qubits or 2 qutrits, in the basis of matrix entries),
its value and time and the difference. --limit S is the time limit of each
column generation (default 600). `pricing` times one exhaustive search of
max |tr(W sigma)| for a random Hermitian W on 5 and 6 qubits and 4 qutrits. The
load average is printed before and after: the machine is shared, so compare rows of
one run.
"""

import os
import sys
import time

import numpy as np
import scipy.optimize as optimize
import scipy.sparse as sparse

import corvex
import corvex_core
from corvex import robustness_of_magic


def every_stabilizer_state(n, p):
    """Every stabilizer state, from the pricing search with a count above their number."""
    count = int(corvex.stabilizer_state_count(n, p))
    return corvex_core.largest_stabilizer_expectations(np.eye(p**n).ravel(), n, p, count=count)[2]


def full_program(rho, n, p):
    """R from the linear program over every stabilizer state, in matrix entries."""
    states = every_stabilizer_state(n, p)
    projectors = np.einsum("ja,jb->jab", states, states.conj()).reshape(len(states), -1)
    columns = sparse.csc_matrix(np.vstack([projectors.real.T, projectors.imag.T]))
    solution = optimize.linprog(np.ones(2 * len(states)), A_eq=sparse.hstack([columns, -columns]).tocsc(),
                                b_eq=np.concatenate([rho.real.ravel(), rho.imag.ravel()]), bounds=(0, None),
                                method="highs")
    assert solution.status == 0, solution.message
    return solution.fun, len(states)


def projector(state):
    return np.outer(state, state.conj())


def cases():
    rng = np.random.default_rng(4)
    vectors = rng.normal(size=(16, 2)) + 1j * rng.normal(size=(16, 2))
    mixed = vectors @ vectors.conj().T
    return {
        "t1": (projector(corvex.t_state()), 1, 2, True),
        "t2": (projector(corvex.t_state(2)), 2, 2, True),
        "t3": (projector(corvex.t_state(3)), 3, 2, True),
        "t4": (projector(corvex.t_state(4)), 4, 2, True),
        "t5": (projector(corvex.t_state(5)), 5, 2, False),
        "mixed4": (mixed / np.trace(mixed).real, 4, 2, True),
        "strange": (projector(corvex.strange_state()), 1, 3, True),
        "norrell": (projector(corvex.norrell_state()), 1, 3, True),
        "strange2": (projector(corvex.strange_state(2)), 2, 3, True),
        "norrell2": (projector(corvex.norrell_state(2)), 2, 3, True),
    }


def timed(call):
    wall, cpu = time.monotonic(), time.process_time()
    value = call()
    return value, time.monotonic() - wall, time.process_time() - cpu


def pricing_times():
    rng = np.random.default_rng(1)
    for n, p in ((5, 2), (6, 2), (4, 3)):
        a = rng.normal(size=(p**n, p**n)) + 1j * rng.normal(size=(p**n, p**n))
        w = a + a.conj().T
        (largest, _, _), wall, cpu = timed(lambda: corvex_core.largest_stabilizer_expectations(w.ravel(), n, p, 64))
        print(f"pricing n={n} p={p}: {corvex.stabilizer_state_count(n, p)} states, {wall:.2f} s wall, "
              f"{cpu:.2f} s processor", flush=True)


def main(argv):
    limit = 600.0
    if argv[:1] == ["--limit"]:
        limit, argv = float(argv[1]), argv[2:]
    chosen = argv or [*cases(), "pricing"]
    print(f"load average before: {os.getloadavg()}", flush=True)
    table = cases()
    for name in chosen:
        if name == "pricing":
            pricing_times()
            continue
        rho, n, p, compare = table[name]
        result, wall, cpu = timed(lambda: robustness_of_magic(rho, n, p, tol=1e-9, time_limit=limit, verbose=False))
        line = (f"{name:9s} n={n} p={p}: R = {result.value:.10f} in [{result.lower_bound:.10f}, "
                f"{result.upper_bound:.10f}] converged={result.converged}, {wall:.1f} s wall, {cpu:.1f} s processor, "
                f"{result.iterations} iterations (pricing {result.pricing_seconds:.1f} s, "
                f"programs {result.solver_seconds:.1f} s)")
        if compare:
            (full, columns), full_wall, _ = timed(lambda: full_program(rho, n, p))
            line += f"; full program over {columns} states: {full:.10f} in {full_wall:.1f} s, difference {result.value - full:.1e}"
        print(line, flush=True)
    print(f"load average after: {os.getloadavg()}", flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
