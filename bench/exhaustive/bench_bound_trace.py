"""How the running best bound of each subspace dimension k evolves over an exhaustive
fidelity search, and what weak early bounds cost.

The search is replayed one slice at a time (`corvex_core.plan_slices`, in the
scrambled order the local search takes its work items), each slice pruning at the
best fidelities of the slices before it; the same slices are then searched from the
final maxima, the best a first bound could give. Per k it prints the slices, the
slice after which the running bound reached the maximum, and the processor seconds
of both replays; a large gap means that a better first bound pays.

Run (from the repository root, on Haar-random states seeded as `corvex fidelity
--state haar --random-seed S`):
    PYTHONPATH=build/dev:python python bench/exhaustive/bench_bound_trace.py 8 2 0,1,3
"""

import math
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

import corvex  # noqa: E402
import corvex_core  # noqa: E402
from bench_support import quiet_stderr  # noqa: E402


def scrambled(count):
    """0..count-1 in the order of a step coprime with count, near its golden section."""
    step = max(1, int(0.6180339887 * count))
    while math.gcd(step, count) != 1:
        step += 1
    return [i * step % count for i in range(count)]


def trace(n, p, seed, slices=256):
    target = corvex.haar_random_state(n, p, seed)
    with quiet_stderr():
        maxima = list(corvex_core.max_stabilizer_fidelity(target, n, p)["f_max_per_k"])
    plan = corvex_core.plan_slices(n, p, slices)
    running = [0.0] * (n + 1)
    cpu_running, cpu_final = [0.0] * (n + 1), [0.0] * (n + 1)
    taken, reached = [0] * (n + 1), [None] * (n + 1)
    for index in scrambled(len(plan)):
        piece = plan[index]
        k = piece[0]
        taken[k] += 1
        found = corvex_core.search_slice(target, n, p, piece, running)
        cpu_running[k] += found["cpu_seconds"]
        running = [max(a, b) for a, b in zip(running, found["f_max_per_k"])]
        if reached[k] is None and running[k] >= maxima[k] * (1 - 1e-9):
            reached[k] = taken[k]
        cpu_final[k] += corvex_core.search_slice(target, n, p, piece, maxima)["cpu_seconds"]
    print(f"n={n} p={p} seed {seed}: {sum(cpu_running):.2f} s from the running bounds, "
          f"{sum(cpu_final):.2f} s from the final maxima")
    print(f"  {'k':>3} {'slices':>6} {'max at':>7} {'F_max_k':>9} {'running s':>10} {'final s':>8}")
    for k in range(n + 1):
        print(f"  {k:3d} {taken[k]:6d} {reached[k]:7d} {maxima[k]:9.6f} {cpu_running[k]:10.2f} {cpu_final[k]:8.2f}")
    sys.stdout.flush()


def main():
    n, p = int(sys.argv[1]), int(sys.argv[2])
    for seed in (int(s) for s in sys.argv[3].split(",")):
        trace(n, p, seed)


if __name__ == "__main__":
    main()
