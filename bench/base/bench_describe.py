"""Time of describe_stabilizer_state against the number of qubits, on full-support
states with a random quadratic phase (the largest work at each n).

    python bench/base/bench_describe.py [--qubits 8 10 12 14 16]

Prints one line per n: processor seconds of the process (best of three; NumPy may use
several threads, whose time counts too), the wall seconds, and the ratio of processor
times to the previous n. On a shared machine the processor time is the steadier figure."""

import argparse
import time

import numpy as np

from corvex import describe_stabilizer_state


def full_support_state(n, rng):
    digits = np.array(np.unravel_index(np.arange(2**n), (2,) * n), dtype=np.int64).T
    linear = rng.integers(0, 4, size=n)
    cross = np.triu(rng.integers(0, 2, size=(n, n)), 1) * 2
    exponents = digits @ linear + np.einsum("ai,ij,aj->a", digits, cross, digits)
    return 1j ** (exponents % 4) / np.sqrt(2**n)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--qubits", type=int, nargs="+", default=[8, 10, 12, 14, 16])
    args = parser.parse_args()
    rng = np.random.default_rng(1)
    previous = None
    for n in args.qubits:
        state = full_support_state(n, rng)
        cpu, wall = min(_timed(lambda: describe_stabilizer_state(state, n, 2)) for _ in range(3))
        ratio = "" if previous is None else f"  x{cpu / previous:.2f}"
        print(f"n={n:2d}  {cpu:.4f} s processor, {wall:.4f} s wall{ratio}")
        previous = cpu


def _timed(call):
    began, began_cpu = time.perf_counter(), time.process_time()
    call()
    return time.process_time() - began_cpu, time.perf_counter() - began


if __name__ == "__main__":
    main()
