"""Proposals per second of one annealing chain, and the speed-up of two chains.

Run: python bench/decomposition/bench_annealing.py
Each search runs a fixed number of proposals (no early exit: the targets are
random states, and the threshold is 0), with the chains' log lines discarded.
"""

import os
import sys
import time
from pathlib import Path

import numpy as np

import corvex_core

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from bench_support import quiet_stderr  # noqa: E402

LEVELS = 10  # 1, 0.5, ..., 2^-9 are above min_temperature = 1e-3
SCHEDULE = dict(initial_temperature=1.0, cooling_rate=0.5, min_temperature=1e-3, early_exit_threshold=0.0)


def timed_search(p, n, k, iterations, num_chains):
    rng = np.random.default_rng(1)
    target = rng.normal(size=p**n) + 1j * rng.normal(size=p**n)
    target /= np.linalg.norm(target)
    with quiet_stderr():
        start = time.perf_counter()
        corvex_core.run_sa_pauli_expansion(target, n, p, k, [], num_iterations_at_temp=iterations,
                                           num_chains=num_chains, seed=7, **SCHEDULE)
        return time.perf_counter() - start


def main():
    print(f"{'p':>2} {'n':>2} {'k':>2} {'proposals':>10} {'1 chain/s':>12} {'2 chains/s':>12} {'speed-up':>9}")
    for p, n, k, iterations in [(2, 6, 7, 10000), (3, 4, 6, 10000), (3, 6, 8, 1000), (2, 10, 8, 500)]:
        proposals = LEVELS * iterations
        one = timed_search(p, n, k, iterations, 1)
        two = timed_search(p, n, k, iterations, 2)
        print(f"{p:>2} {n:>2} {k:>2} {proposals:>10} {proposals / one:>12.0f} {2 * proposals / two:>12.0f} "
              f"{2 * one / two:>9.2f}")


if __name__ == "__main__":
    main()
