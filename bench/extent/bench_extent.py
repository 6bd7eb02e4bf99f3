"""Time of corvex.stabilizer_extent on seeded Haar-random states, against the goals.

Run: PYTHONPATH=build/dev:python python bench/extent/bench_extent.py [CASE ...]
     PYTHONPATH=build/dev:python python bench/extent/bench_extent.py --catalogue
     PYTHONPATH=build/dev:python python bench/extent/bench_extent.py --brute-force

CASE is n,p (6,2 7,2 8,2 4,3 5,3 3,5 by default, about an hour in all on two
cores). Each row gives the wall time, the processor time over two (what the run
takes on two idle cores), the iterations, the exhaustive searches and
where the time went (the searches, the cone programs, the rest), the relative width
of the certified bracket and the number of stabilizer states in the decomposition.
The machine's load average is printed before and after: the machine is shared, so
compare rows of one run.

--catalogue prints the extents of the catalogue states and their small tensor
powers (the table of the README), with 1/F_max beside them.

--brute-force compares the extent with the full cone program over every stabilizer
state of 4 qubits and of 3 qutrits (listed by the Clifford orbit of the tests),
too slow for the test run.
"""

import os
import sys
import time
from pathlib import Path

import numpy as np

import corvex
import corvex_core

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from bench_support import quiet_stderr  # drops the searches' progress lines on long runs

GOALS = {(6, 2): 10, (7, 2): 60, (8, 2): 600, (4, 3): 60, (5, 3): 1800, (3, 5): 60}


def load() -> str:
    return "load average " + " ".join(f"{value:.2f}" for value in os.getloadavg())


def run_goals(cases):
    print(load())
    print(f"{'case':>9} {'seconds':>8} {'2-core s':>8} {'goal':>6} {'iter':>5} {'exh':>4} {'search s':>9} {'cone s':>7} "
          f"{'other s':>8} {'gap':>8} {'states':>6}  xi")
    for n, p in cases:
        target = corvex.haar_random_state(n, p, seed=1)
        processor = time.process_time()
        with quiet_stderr():
            result = corvex.stabilizer_extent(target, n, p, verbose=False)
        two_cores = (time.process_time() - processor) / 2
        other = result.seconds - result.oracle_seconds - result.solver_seconds
        goal = GOALS.get((n, p))
        print(f"n={n:<2} p={p:<2} {result.seconds:8.1f} {two_cores:8.1f} {goal if goal else '-':>6} {result.iterations:5d} "
              f"{result.oracle_calls:4d} {result.oracle_seconds:9.1f} {result.solver_seconds:7.1f} {other:8.1f} "
              f"{result.gap:8.1e} {len(result.states):6d}  {result.value:.10g}"
              + ("" if result.converged else "  (not converged)"), flush=True)
    print(load())


def run_brute_force():
    tests = os.path.join(os.path.dirname(__file__), "..", "..", "tests", "python")
    sys.path[:0] = [tests, os.path.join(tests, "extent")]
    from conftest import stabilizer_states  # noqa: E402  (the orbit helper of the tests)
    from test_stabilizer_extent import extent_over_every_state  # noqa: E402

    print(load())
    for n, p in [(4, 2), (3, 3)]:
        target = corvex.haar_random_state(n, p, seed=1)
        started = time.monotonic()
        states = stabilizer_states(n, p)
        full = extent_over_every_state(n, p, np.round(target, 12).tobytes())
        full_seconds = time.monotonic() - started
        result = corvex.stabilizer_extent(target, n, p, verbose=False)
        print(f"{n} qudits p={p}: {len(states)} states, full program {full:.10f} ({full_seconds:.1f} s), "
              f"column generation {result.value:.10f} in [{result.lower_bound:.10f}, {result.upper_bound:.10f}] "
              f"({result.seconds:.1f} s), relative difference {abs(result.value - full) / full:.1e}", flush=True)
    print(load())


CATALOGUE_POWERS = {"t": 7, "h": 7, "ccz": 2, "cs": 3, "toffoli": 2, "strange": 5, "norrell": 5, "qutrit-t": 5,
                    "qutrit-ccz": 1, "ququint-t": 3, "qusept-t": 3}


def run_catalogue():
    print(load())
    print("| state | copies | n | p | xi | xi(one copy)^copies | 1/F_max | bracket width | iterations | seconds |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for name, most in CATALOGUE_POWERS.items():
        single = None
        for copies in range(1, most + 1):
            target, n, p = corvex.named_state(name, copies)
            result = corvex.stabilizer_extent(target, n, p, verbose=False)
            single = single or result.value
            f_max = corvex_core.closest_stabilizer_states(target, n, p)[0][0]
            print(f"| {name} | {copies} | {n} | {p} | {result.value:.10f} | {single**copies:.10f} | {1 / f_max:.10f} | "
                  f"{result.upper_bound - result.lower_bound:.1e} | {result.iterations} | {result.seconds:.1f} |",
                  flush=True)
    print(load())


if __name__ == "__main__":
    if sys.argv[1:] == ["--brute-force"]:
        run_brute_force()
    elif sys.argv[1:] == ["--catalogue"]:
        run_catalogue()
    else:
        chosen = [tuple(int(v) for v in arg.split(",")) for arg in sys.argv[1:]] or list(GOALS)
        run_goals(chosen)
