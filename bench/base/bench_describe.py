"""Time of describe_stabilizer_state against the number of qubits, on full-support
states with a random quadratic phase (the largest work at each n).

    python bench/base/bench_describe.py [--qubits 8 10 12 14 16]

Prints one line per n: seconds (best of three) and the ratio to the previous n."""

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
        best = min(_timed(lambda: describe_stabilizer_state(state, n, 2)) for _ in range(3))
        ratio = "" if previous is None else f"  x{best / previous:.2f}"
        print(f"n={n:2d}  {best:.4f} s{ratio}")
        previous = best


def _timed(call):
    began = time.perf_counter()
    call()
    return time.perf_counter() - began


if __name__ == "__main__":
    main()
