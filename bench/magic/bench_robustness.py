"""Robustness of magic: corvex.robustness_of_magic against the full linear program
over every stabilizer state, and the time of its exhaustive pricing search; or, with
--against, against another build of the module.

Run: PYTHONPATH=build/dev:python nice -n 10 python bench/magic/bench_robustness.py [--limit S] [CASE ...]
     PYTHONPATH=build/dev:python taskset -c 2,3 python bench/magic/bench_robustness.py --against DIR
         [--rounds R] [--limit S] [CASE ...]

CASE is one of t1 t2 t3 t4 t5 mixed4 haar4 haar5 mixed5 haar6 mixed6 strange norrell
strange2 norrell2 pricing (all but haar5, mixed5, haar6 and mixed6 by default; with
--against t3 t4 haar4 mixed4 haar5 mixed5 by default). Every run uses two threads.
--against DIR runs each case in a fresh interpreter per build and round, the build in
DIR (a folder with corvex_core*.so and corvex, put first on PYTHONPATH) and this one
alternating, R rounds (default 3), and prints per case each build's median processor
time, bracket and iterations, and the ratio after / before.

Without --against, each row gives our value with its certified bracket, the wall and
processor time, the iterations, and, where the full program is small enough (every
stabilizer state of up to 4 qubits or 2 qutrits, in the basis of matrix entries),
its value and time and the difference. --limit S is the time limit of each
column generation (default 600). `pricing` times one exhaustive search of
max |tr(W sigma)| for a random Hermitian W on 5 and 6 qubits and 4 qutrits. The
load average is printed before and after: the machine is shared, so compare rows of
one run.
"""

import json
import os
import statistics
import subprocess
import sys
import time
import warnings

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


def haar(n, seed):
    rng = np.random.default_rng(seed)
    state = rng.normal(size=2**n) + 1j * rng.normal(size=2**n)
    return projector(state / np.linalg.norm(state))


def mixed_state(n, seed, rank=2):
    rng = np.random.default_rng(seed)
    vectors = rng.normal(size=(2**n, rank)) + 1j * rng.normal(size=(2**n, rank))
    matrix = vectors @ vectors.conj().T
    return matrix / np.trace(matrix).real


def cases():
    mixed = mixed_state(4, 4)
    return {
        "t1": (projector(corvex.t_state()), 1, 2, True),
        "t2": (projector(corvex.t_state(2)), 2, 2, True),
        "t3": (projector(corvex.t_state(3)), 3, 2, True),
        "t4": (projector(corvex.t_state(4)), 4, 2, True),
        "t5": (projector(corvex.t_state(5)), 5, 2, False),
        "mixed4": (mixed, 4, 2, True),
        "haar4": (haar(4, 1), 4, 2, True),
        "haar5": (haar(5, 1), 5, 2, False),
        "mixed5": (mixed_state(5, 5), 5, 2, False),
        "haar6": (haar(6, 1), 6, 2, False),
        "mixed6": (mixed_state(6, 6), 6, 2, False),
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
        (largest, _, _), wall, cpu = timed(lambda: corvex_core.largest_stabilizer_expectations(w.ravel(), n, p, 64,
                                                                                                threads=2))
        print(f"pricing n={n} p={p}: {corvex.stabilizer_state_count(n, p)} states, {wall:.2f} s wall, "
              f"{cpu:.2f} s processor", flush=True)


def run_case(name, limit):
    rho, n, p, _ = cases()[name]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # an open bracket is reported, not warned about
        return timed(lambda: robustness_of_magic(rho, n, p, tol=1e-9, time_limit=limit, threads=2, verbose=False))


def one_case(name, limit):
    """The line a fresh interpreter of --against prints for one case."""
    result, wall, cpu = run_case(name, limit)
    print(json.dumps({"lower": result.lower_bound, "upper": result.upper_bound, "converged": bool(result.converged),
                      "iterations": result.iterations, "wall": wall, "cpu": cpu, "programs": result.solver_seconds,
                      "pricing": result.pricing_seconds}), flush=True)


def against(before, chosen, rounds, limit):
    here = os.environ.get("PYTHONPATH", "")
    builds = {"before": f"{before}:{here}", "after": here}
    print(f"load average before: {os.getloadavg()}", flush=True)
    for name in chosen:
        runs = {build: [] for build in builds}
        for _ in range(rounds):
            for build, path in builds.items():
                output = subprocess.run([sys.executable, __file__, "--one", name, "--limit", str(limit)], check=True,
                                        capture_output=True, text=True, env=dict(os.environ, PYTHONPATH=path))
                runs[build].append(json.loads(output.stdout.strip().splitlines()[-1]))
        medians = {build: statistics.median(run["cpu"] for run in found) for build, found in runs.items()}
        for build, found in runs.items():
            last = found[-1]
            times = " ".join(f"{run['cpu']:.2f}" for run in found)
            print(f"{name:7s} {build:6s}: processor s {times} (median "
                  f"{medians[build]:.2f}), wall s median {statistics.median(run['wall'] for run in found):.2f}, "
                  f"[{last['lower']:.10f}, {last['upper']:.10f}] converged={last['converged']}, "
                  f"{last['iterations']} iterations, programs {last['programs']:.1f} s, "
                  f"pricing {last['pricing']:.2f} s",
                  flush=True)
        print(f"{name:7s} after / before: {medians['after'] / medians['before']:.3f}", flush=True)
    print(f"load average after: {os.getloadavg()}", flush=True)


def main(argv):
    limit = 600.0
    if "--limit" in argv:
        at = argv.index("--limit")
        limit, argv = float(argv[at + 1]), argv[:at] + argv[at + 2:]
    if argv[:1] == ["--one"]:
        one_case(argv[1], limit)
        return
    if argv[:1] == ["--against"]:
        rounds = 3
        before, argv = argv[1], argv[2:]
        if argv[:1] == ["--rounds"]:
            rounds, argv = int(argv[1]), argv[2:]
        against(before, argv or ["t3", "t4", "haar4", "mixed4", "haar5", "mixed5"], rounds, limit)
        return
    chosen = argv or [*(name for name in cases() if name[-1] not in "56" or name == "t5"), "pricing"]
    print(f"load average before: {os.getloadavg()}", flush=True)
    table = cases()
    for name in chosen:
        if name == "pricing":
            pricing_times()
            continue
        rho, n, p, compare = table[name]
        result, wall, cpu = run_case(name, limit)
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
