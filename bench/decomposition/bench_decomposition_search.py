"""Proposals per second of the decomposition search beside the annealing search.

Run: python bench/decomposition/bench_decomposition_search.py
One replica and one chain on one thread, the same moves, no early exit (tolerance and
threshold 0), 200,000 proposals each, in one run: the ratio is what counts, since the
machine is shared.
"""

import os
import sys
from pathlib import Path
import time

import corvex
import corvex_core
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from bench_support import quiet_stderr  # noqa: E402

PROPOSALS = 200_000
# One level of PROPOSALS proposals: the annealing search stops when it cools below the floor.
ONE_LEVEL = dict(initial_temperature=0.03, cooling_rate=0.5, num_iterations_at_temp=PROPOSALS,
                 min_temperature=0.02, early_exit_threshold=0.0)


def main():
    print(f"load average {os.getloadavg()[0]:.2f}")
    print(f"{'state':12} {'k':>3} {'search/s':>10} {'annealing/s':>12} {'ratio':>6}")
    for name, copies, k in [("h", 6, 7), ("h", 7, 12), ("norrell", 4, 6), ("strange", 5, 8)]:
        target, n, p = corvex.named_state(name, copies)
        start = time.perf_counter()
        corvex_core.run_decomposition_search(target, n, p, k, num_replicas=1, num_threads=1, tolerance=0.0,
                                             max_proposals=PROPOSALS, verbose=False)
        search = PROPOSALS / (time.perf_counter() - start)
        start = time.perf_counter()
        with quiet_stderr():
            corvex_core.run_sa_pauli_expansion(target, n, p, k, [], clifford_ratio=0.5, two_func_perturb_prob=0.3,
                                               **ONE_LEVEL)
        annealing = PROPOSALS / (time.perf_counter() - start)
        label = f"{name}^{copies}"
        print(f"{label:12} {k:>3} {search:>10.0f} {annealing:>12.0f} {search / annealing:>6.2f}", flush=True)


if __name__ == "__main__":
    main()
