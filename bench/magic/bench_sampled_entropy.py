"""Sampled M_2 of Haar-random qubit states: processor time, the standard error, the
samples a standard error of 0.01 needs (N (se / 0.01)^2, the error falling as
1/sqrt(N)) and the peak memory against the state's own size.

    PYTHONPATH=build/dev:python taskset -c 0,1 python3 bench/magic/bench_sampled_entropy.py 20 24
"""

import argparse
import resource
import time

import corvex


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("qubits", type=int, nargs="+")
    parser.add_argument("--samples", type=int, default=100)
    parser.add_argument("--threads", type=int, default=2)
    args = parser.parse_args()
    print(f"{'n':>3} {'samples':>8} {'M_2':>12} {'std err':>9} {'for +-0.01':>10} {'cpu s':>8} "
          f"{'peak MB':>8} {'state MB':>8}")
    for n in args.qubits:
        state = corvex.haar_random_state(n, 2, seed=n)
        start = time.process_time()
        estimate = corvex.stabilizer_renyi_entropy(state, n, 2, 2, samples=args.samples, seed=1,
                                                   threads=args.threads)
        seconds = time.process_time() - start
        needed = max(2, round(args.samples * (estimate.standard_error / 0.01) ** 2))
        peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
        print(f"{n:>3} {estimate.samples:>8} {estimate.value:>12.6f} {estimate.standard_error:>9.2e} {needed:>10} "
              f"{seconds:>8.1f} {peak:>8.0f} {state.nbytes / 2**20:>8.0f}")


if __name__ == "__main__":
    main()
