"""Times corvex_core.least_squares_solve against numpy.linalg.lstsq on the same
random complex systems and prints both with their ratio (a few seconds in all).

Run against a build with: PYTHONPATH=build/dev python bench/decomposition/bench_least_squares.py
"""

import timeit

import numpy as np

import corvex_core

SIZES = [3**6, 2**10]
COLUMN_COUNTS = [2, 8, 32]
REPEATS = 5


def best_time_per_call(call, budget_seconds=0.03):
    """Best of REPEATS loops, each sized from one warm-up call to last about budget_seconds."""
    timer = timeit.Timer(call)
    once = timer.timeit(number=1)
    number = max(1, int(budget_seconds / max(once, 1e-7)))
    return min(timer.repeat(repeat=REPEATS, number=number)) / number


def main():
    rng = np.random.default_rng(2024)
    print(f"{'N':>6} {'k':>4} {'corvex (us)':>12} {'numpy (us)':>12} {'numpy/corvex':>13}")
    for rows in SIZES:
        for k in COLUMN_COUNTS:
            matrix = rng.normal(size=(rows, k)) + 1j * rng.normal(size=(rows, k))
            target = rng.normal(size=rows) + 1j * rng.normal(size=rows)
            basis = [np.ascontiguousarray(matrix[:, j]) for j in range(k)]
            ours = best_time_per_call(lambda: corvex_core.least_squares_solve(target, basis))
            numpy = best_time_per_call(lambda: np.linalg.lstsq(matrix, target, rcond=None))
            print(f"{rows:>6} {k:>4} {ours * 1e6:>12.1f} {numpy * 1e6:>12.1f} {numpy / ours:>13.2f}")


if __name__ == "__main__":
    main()
