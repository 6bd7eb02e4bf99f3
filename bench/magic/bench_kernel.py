"""The exact kernel side by side: M_2 of a seeded Haar qubit state by a plain C
program (one textbook radix-2 Walsh-Hadamard transform of 2^n complex values per
X-part, compiled here with -O3 -march=native), by a NumPy butterfly, and by
corvex_core, each on one thread, in processor time, with the ratios to the plain C
program. Then, for odd p, the mana of a seeded Haar state on one thread.

Run: PYTHONPATH=build/dev:python nice -n 10 python bench/magic/bench_kernel.py [N ...]

N is the number of qubits (12 14 16 by default). The NumPy butterfly is timed on
`NUMPY_ROWS` X-parts and scaled to all 2^n of them. The load average is printed
before and after: the machine is shared, so compare rows of one run.
"""

import os
import pathlib
import subprocess
import sys
import tempfile
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np  # noqa: E402 (after the BLAS setting)

import corvex  # noqa: E402
import corvex_core  # noqa: E402

NUMPY_ROWS = 64
PLAIN_SOURCE = pathlib.Path(__file__).with_name("plain_walsh_hadamard.c")


def load() -> str:
    return "load average " + " ".join(f"{value:.2f}" for value in os.getloadavg())


def plain_program(folder: pathlib.Path) -> pathlib.Path:
    binary = folder / "plain_walsh_hadamard"
    compiler = os.environ.get("CC", "cc")
    subprocess.run([compiler, "-O3", "-march=native", str(PLAIN_SOURCE), "-o", str(binary), "-lm"], check=True)
    return binary


def plain_m2(binary: pathlib.Path, state: np.ndarray, n: int, folder: pathlib.Path) -> tuple[float, float]:
    path = folder / "state.bin"
    np.ascontiguousarray(state, dtype=np.complex128).tofile(path)
    output = subprocess.run([str(binary), str(n), str(path)], check=True, capture_output=True, text=True).stdout
    value, seconds = output.split()
    return float(value), float(seconds)


def numpy_walsh_hadamard(values: np.ndarray, n: int) -> np.ndarray:
    for q in range(n):
        pairs = values.reshape(-1, 2, 1 << q)
        low, high = pairs[:, 0, :].copy(), pairs[:, 1, :]
        pairs[:, 0, :] += high
        pairs[:, 1, :] = low - high
    return values


def numpy_m2_seconds(state: np.ndarray, n: int) -> float:
    """Processor time of the NumPy butterfly over all 2^n X-parts, from NUMPY_ROWS of them."""
    indices = np.arange(1 << n)
    rows = min(NUMPY_ROWS, 1 << n)
    start = time.process_time()
    for a in range(rows):
        numpy_walsh_hadamard(np.conj(state) * state[indices ^ a], n)
    return (time.process_time() - start) * (1 << n) / rows


def ours(state: np.ndarray, n: int, p: int) -> tuple[float, float]:
    start = time.process_time()
    values = corvex_core.stabilizer_renyi_entropies(state, n, p, [2.0], 1, None)
    return values["entropies"][0], time.process_time() - start


def main(arguments: list[str]) -> None:
    sizes = [int(argument) for argument in arguments] or [12, 14, 16]
    print(load())
    print(f"{'n':>3}  {'plain C s':>10}  {'NumPy s':>10}  {'ours s':>8}  {'ours/C':>7}  {'NumPy/C':>8}  agree")
    with tempfile.TemporaryDirectory() as name:
        folder = pathlib.Path(name)
        binary = plain_program(folder)
        for n in sizes:
            state = corvex.haar_random_state(n, 2, seed=1)
            plain_value, plain_seconds = plain_m2(binary, state, n, folder)
            numpy_seconds = numpy_m2_seconds(state, n)
            value, seconds = ours(state, n, 2)
            print(f"{n:>3}  {plain_seconds:10.3f}  {numpy_seconds:10.3f}  {seconds:8.3f}  "
                  f"{seconds / plain_seconds:7.3f}  {numpy_seconds / plain_seconds:8.3f}  "
                  f"{abs(value - plain_value) < 1e-9}")
    for n in (7, 8, 9):
        state = corvex.haar_random_state(n, 3, seed=1)
        start = time.process_time()
        value = corvex.mana(state, n, 3, threads=1)
        print(f"mana of {n} qutrits: {value:.9f}, {time.process_time() - start:.3f} s on one thread")
    print(load())


if __name__ == "__main__":
    main(sys.argv[1:])
