"""Two builds of the module side by side: the goal searches timed in turn.

Run (from the repository root, each build a folder holding corvex_core*.so):
    python bench/compare_builds.py BEFORE_DIR AFTER_DIR [--rounds R] [--cases WORD ...]

Each case runs in a fresh interpreter per build and round, the builds alternating
(A B A B ...), so that the machine's load falls on both alike. Per case it prints the
median wall and processor seconds of each build and their ratios (after / before);
the ratios are what counts on a shared machine.

Cases: the largest-fidelity search of a Haar-random complex state of 8 qubits and of
5 qutrits (both threads); 200,000 proposals of the decomposition search on H^6 at
k = 7, and 500,000 on H^7 at k = 11 with the Pauli-string projections (one replica, one
thread); 100,000 proposals of one annealing chain on a random
6-qubit state at k = 7; the stabilizer extent of a Haar-random state of 7 qubits, the
robustness of magic of T^(x3) and M_2 of a Haar-random state of 14 qubits (four
threads each). --cases keeps the cases whose name holds one of the words (all by
default).
"""

import argparse
import os
import statistics
import subprocess
import sys
from pathlib import Path

CASES = {
    "fidelity, 8 qubits": """
rng = np.random.default_rng(8)
state = rng.normal(size=2**8) + 1j * rng.normal(size=2**8)
state /= np.linalg.norm(state)
run = lambda: corvex_core.max_stabilizer_fidelity(state, 8, 2)
""",
    "fidelity, 5 qutrits": """
rng = np.random.default_rng(5)
state = rng.normal(size=3**5) + 1j * rng.normal(size=3**5)
state /= np.linalg.norm(state)
run = lambda: corvex_core.max_stabilizer_fidelity(state, 5, 3)
""",
    "decomposition search, H^6 k=7": """
target, n, p = corvex.named_state("h", 6)
run = lambda: corvex_core.run_decomposition_search(target, n, p, 7, num_replicas=1, num_threads=1, tolerance=0.0,
                                                   max_proposals=200_000, verbose=False)
""",
    "decomposition search, H^7 k=11, projections": """
target, n, p = corvex.named_state("h", 7)
run = lambda: corvex_core.run_decomposition_search(target, n, p, 11, num_replicas=1, num_threads=1, tolerance=0.0,
                                                   max_proposals=500_000, pauli_string_projections=True,
                                                   verbose=False)
""",
    "annealing chain, 6 qubits k=7": """
rng = np.random.default_rng(1)
state = rng.normal(size=2**6) + 1j * rng.normal(size=2**6)
state /= np.linalg.norm(state)
run = lambda: corvex_core.run_sa_pauli_expansion(state, 6, 2, 7, [], num_iterations_at_temp=10_000, seed=7,
                                                 initial_temperature=1.0, cooling_rate=0.5, min_temperature=1e-3,
                                                 early_exit_threshold=0.0)
""",
    "extent, 7 qubits": """
state = corvex.haar_random_state(7, 2, seed=1)
run = lambda: corvex.stabilizer_extent(state, 7, 2, verbose=False, threads=4)
""",
    "robustness, T^3": """
t = corvex.t_state(3)
run = lambda: corvex.robustness_of_magic(np.outer(t, t.conj()), 3, 2, tol=1e-9, verbose=False, threads=4)
""",
    "M_2, 14 qubits": """
state = corvex.haar_random_state(14, 2, seed=1)
run = lambda: corvex.stabilizer_renyi_entropy(state, 14, 2, 2, threads=4)
""",
}

TIMER = """
import os, resource, time
import numpy as np
import corvex, corvex_core
{setup}
devnull = os.open(os.devnull, os.O_WRONLY)
os.dup2(devnull, 2)  # the searches' log lines
before = resource.getrusage(resource.RUSAGE_SELF)
start = time.perf_counter()
run()
wall = time.perf_counter() - start
after = resource.getrusage(resource.RUSAGE_SELF)
print(wall, after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime)
"""


def time_case(build, setup):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(build), str(Path(__file__).parents[1] / "python")]))
    out = subprocess.run([sys.executable, "-c", TIMER.format(setup=setup)], env=env, check=True,
                         capture_output=True, text=True).stdout
    wall, cpu = map(float, out.split())
    return wall, cpu


def parse_builds(description, cases):
    """The command line of a side-by-side run: the two builds, the rounds and the
    chosen `cases` (a dict by name)."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("before", type=Path)
    parser.add_argument("after", type=Path)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cases", nargs="+", metavar="WORD", help="only the cases whose name holds one of these")
    args = parser.parse_args()
    chosen = {name: case for name, case in cases.items() if not args.cases or any(word in name for word in args.cases)}
    return args, chosen


def median_times(args, setup):
    """(wall, cpu) medians of the before and the after build, alternating per round."""
    times = {args.before: [], args.after: []}
    for _ in range(args.rounds):
        for build in (args.before, args.after):
            times[build].append(time_case(build, setup))
    return [tuple(statistics.median(t[i] for t in times[b]) for i in (0, 1)) for b in (args.before, args.after)]


def main():
    args, chosen = parse_builds(__doc__.split("\n")[0], CASES)
    print(f"load average {os.getloadavg()[0]:.2f}, {args.rounds} rounds")
    print(f"{'case':32} {'before wall/cpu s':>18} {'after wall/cpu s':>18} {'wall ratio':>10} {'cpu ratio':>10}")
    for name, setup in chosen.items():
        (wb, cb), (wa, ca) = median_times(args, setup)
        print(f"{name:32} {wb:>8.3f} /{cb:>8.3f} {wa:>8.3f} /{ca:>8.3f} {wa / wb:>10.3f} {ca / cb:>10.3f}", flush=True)
    print(f"load average {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
