"""Time of the stabilizer Renyi entropy M_2 and of the mana on seeded Haar-random
states, against the goals, and the speed-up over the straightforward evaluation.

Run: PYTHONPATH=build/dev:python nice -n 10 python bench/magic/bench_magic.py [CASE ...]
     PYTHONPATH=build/dev:python nice -n 10 python bench/magic/bench_magic.py --straightforward N ...

CASE is n,p (10,2 12,2 14,2 7,3 8,3 9,3 by default; 16,2 takes minutes). Each row
gives the wall time on two threads and the processor time over two (what the run
takes on two idle cores); for odd p the mana of the same state follows. The load
average is printed before and after: the machine is shared, so compare rows of one
run.

--straightforward N ... times the straightforward evaluation of M_2 on qubits, one
2^n x 2^n Pauli matrix (a Kronecker product) and one product with the state per
Pauli operator, at each N given (5 6 7: seconds to minutes), checks it against
corvex.stabilizer_renyi_entropy, and extrapolates it from the last N to 10 qubits by
16^n (4^n matrices of 4^n entries) for the ratio at 10 qubits.
"""

import functools
import os
import sys
import time

# One BLAS thread: idle BLAS threads that spin would count as the straightforward
# evaluation's processor time.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np  # noqa: E402 (after the BLAS setting)

import corvex  # noqa: E402
import corvex_core  # noqa: E402

GOALS = {(14, 2): 60, (16, 2): 900, (9, 3): 60}
DEFAULT_CASES = [(10, 2), (12, 2), (14, 2), (7, 3), (8, 3), (9, 3)]
PAULIS = [np.eye(2), np.array([[0, 1], [1, 0]]), np.array([[0, -1j], [1j, 0]]), np.diag([1, -1])]


def load() -> str:
    return "load average " + " ".join(f"{value:.2f}" for value in os.getloadavg())


def timed(function, *arguments, **options):
    wall, cpu = time.perf_counter(), time.process_time()
    value = function(*arguments, **options)
    return value, time.perf_counter() - wall, time.process_time() - cpu


def fast(cases) -> dict:
    print(f"{'case':>8}  {'M_2':>12}  {'wall s':>8}  {'cpu/2 s':>8}  {'goal s':>6}  {'mana':>10}  {'wall s':>8}  "
          f"{'cpu/2 s':>8}")
    walls = {}
    for n, p in cases:
        state = corvex.haar_random_state(n, p, seed=1)
        m2, wall, cpu = timed(corvex.stabilizer_renyi_entropy, state, n, p, 2, threads=2)
        walls[(n, p)] = wall
        goal = GOALS.get((n, p))
        row = f"{n:>5},{p:<2}  {m2.value:12.6f}  {wall:8.2f}  {cpu / 2:8.2f}  {goal if goal else '':>6}"
        if p != 2:
            value, mana_wall, mana_cpu = timed(corvex.mana, state, n, p, threads=2)
            row += f"  {value:10.5f}  {mana_wall:8.2f}  {mana_cpu / 2:8.2f}"
        print(row, flush=True)
    return walls


def straightforward_m2(state, n):
    """sum_P <psi|P|psi>^4 over the 4^n Pauli matrices, each built in full."""
    total = 0.0
    for letters in np.ndindex(*(4,) * n):
        matrix = functools.reduce(np.kron, (PAULIS[letter] for letter in letters))
        total += abs(np.vdot(state, matrix @ state)) ** 4
    return -np.log(total / 2**n)


def straightforward(sizes) -> None:
    """Processor times (the machine is shared: wall times say little); ours on two
    threads, so its processor time is the work of both."""
    print(f"{'n':>3}  {'straightforward cpu s':>21}  {'ours cpu s':>10}  {'ratio':>8}")
    times = {}
    for n in sizes:
        state = corvex.haar_random_state(n, 2, seed=1)
        value, _, cpu = timed(straightforward_m2, state, n)
        ours, _, ours_cpu = timed(corvex.stabilizer_renyi_entropy, state, n, 2, 2, threads=2)
        assert abs(value - ours.value) < 1e-9, (value, ours.value)
        times[n] = cpu
        print(f"{n:>3}  {cpu:21.2f}  {ours_cpu:10.4f}  {cpu / ours_cpu:8.0f}", flush=True)
    last = sizes[-1]
    # 4^n Pauli operators, each a 2^n x 2^n matrix built and applied: 16^n.
    projected = times[last] * 16.0 ** (10 - last)
    state = corvex.haar_random_state(10, 2, seed=1)
    _, _, ours10 = timed(corvex.stabilizer_renyi_entropy, state, 10, 2, 2, threads=2)
    print(f" 10  {projected:21.0f}  {ours10:10.4f}  {projected / ours10:8.0f}   (straightforward projected from "
          f"n={last} by 16^n)")


def main(argv) -> None:
    print(load(), f"(corvex_core {corvex_core.__version__}, {corvex_core.usable_cpu_count()} usable CPUs)")
    if argv and argv[0] == "--straightforward":
        straightforward([int(n) for n in argv[1:]] or [5, 6, 7])
    else:
        cases = [tuple(int(x) for x in case.split(",")) for case in argv] or DEFAULT_CASES
        fast(cases)
    print(load())


if __name__ == "__main__":
    main(sys.argv[1:])
