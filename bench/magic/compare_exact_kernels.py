"""The exact entropies and the mana, two builds side by side, and the projection of
exact M_2 at 20 qubits from the rows measured.

Run (from the repository root, each build a folder holding corvex_core*.so), pinned
to two CPUs:
    taskset -c 7,8 python bench/magic/compare_exact_kernels.py BEFORE_DIR AFTER_DIR [--rounds R] [--cases WORD ...]

Each case runs in a fresh interpreter per build and round, the builds alternating, as
bench/compare_builds.py does (its timer: median wall and processor seconds, ratios
after / before). Cases, all on two threads: M_2 of a Haar-random qubit state, the
whole pass at 14 and 16 qubits and the last rows of the pass at 17 to 20 qubits (rows
of a large X-part, as all but a few are); the mana of a Haar-random state of 8 and 9
qutrits. Then, for the after build, the processor time of M_2 at 20 qubits projected
from each qubit case: per row, the transform's n 2^n work scaled, times 2^20 rows,
halved for two cores.
"""

import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parents[1]))
from compare_builds import median_times, parse_builds  # noqa: E402 (the shared timer)

# (qubits, rows timed: None for the whole pass).
ENTROPY_CASES = [(14, None), (16, None), (17, 8192), (18, 4096), (19, 1024), (20, 512)]
MANA_CASES = [8, 9]
TARGET_QUBITS = 20


def entropy_setup(n, rows):
    if rows is None:
        return f"""
state = corvex.haar_random_state({n}, 2, seed=1)
run = lambda: corvex.stabilizer_renyi_entropy(state, {n}, 2, 2, threads=2)
"""
    return f"""
state = corvex.haar_random_state({n}, 2, seed=1)
run = lambda: corvex_core.stabilizer_renyi_row_sums(state, {n}, 2, [2.0], {2**n - rows}, {2**n}, threads=2)
"""


def mana_setup(n):
    return f"""
state = corvex.haar_random_state({n}, 3, seed=1)
run = lambda: corvex.mana(state, {n}, 3, threads=2)
"""


def cases():
    chosen = {}
    for n, rows in ENTROPY_CASES:
        label = f"M_2, {n} qubits" + (f", last {rows} rows" if rows else "")
        chosen[label] = (entropy_setup(n, rows), n, rows or 2**n)
    for n in MANA_CASES:
        chosen[f"mana, {n} qutrits"] = (mana_setup(n), None, None)
    return chosen


def projected_minutes(n, rows, cpu):
    """Processor minutes of the whole pass at TARGET_QUBITS on two cores, from `cpu`
    seconds for `rows` rows at n qubits."""
    per_row = cpu / rows * ((TARGET_QUBITS - 1) * 2 ** (TARGET_QUBITS - 1)) / ((n - 1) * 2 ** (n - 1))
    return per_row * 2**TARGET_QUBITS / 2 / 60


def main():
    args, chosen = parse_builds(__doc__.split("\n")[0], cases())
    # Idle BLAS threads would add their busy wait to the processor time.
    os.environ["OPENBLAS_NUM_THREADS"] = "1"
    print(f"load average {' '.join(f'{value:.2f}' for value in os.getloadavg())}, {args.rounds} rounds, "
          f"CPUs {sorted(os.sched_getaffinity(0))}")
    print(f"{'case':32} {'before wall/cpu s':>18} {'after wall/cpu s':>18} {'wall ratio':>10} {'cpu ratio':>10}"
          f" {'20 qubits, 2 cores':>19}")
    for name, (setup, n, rows) in chosen.items():
        (wb, cb), (wa, ca) = median_times(args, setup)
        projection = f"{projected_minutes(n, rows, ca):>14.1f} min" if n else ""
        print(f"{name:32} {wb:>8.3f} /{cb:>8.3f} {wa:>8.3f} /{ca:>8.3f} {wa / wb:>10.3f} {ca / cb:>10.3f} "
              f"{projection}", flush=True)
    print(f"load average {' '.join(f'{value:.2f}' for value in os.getloadavg())}")


if __name__ == "__main__":
    main()
