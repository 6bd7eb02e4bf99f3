"""Frame independence of the decomposition search: a target and its images under
local Cliffords, searched at the same k with the same seeds.

Run: nice -n 10 python bench/decomposition/bench_frames.py [--part qubits|six|qutrits|seven]
         [--seeds 8] [--budget 5000000] [--only "t^6,h^6 frame 1"]

qubits   H^4 (k = 4) and H^5 (k = 6): H^m, T^m and three images of H^m under random
         local Cliffords (seeds 1, 2, 3).
six      H^6 (k = 7), the same five frames.
qutrits  Strange^2 (k = 2) and Norrell^3 (k = 4): the state and three random local frames.
seven    H^7 at k = 11, seeds 0..3, with a 120 2-core-second goal.

One row per frame: the seeds found exact within the proposal budget, those found within
10 2-core seconds (the process's CPU time over two: what the run takes on two idle
cores), the 2-core seconds of each seed, the median proposals to the solution (which
do not depend on the load), and the worst window of 4 consecutive seeds (seeds found
within 10 2-core s). The searches are corvex.stabilizer_decomposition with its defaults
(8 replicas, two threads); the same script runs against an older build by putting that
build first on PYTHONPATH, for a side-by-side comparison.
"""

from __future__ import annotations

import argparse
import statistics
import sys
import time
from pathlib import Path

import numpy as np

import corvex
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from bench_support import quiet_stderr  # noqa: E402

GOAL_SECONDS = 10.0


def local_clifford(p: int, rng: np.random.Generator, gates: int = 40) -> np.ndarray:
    """A random word of `gates` single-qudit Clifford generators (Fourier, phase, shift)."""
    w = np.exp(2j * np.pi / p)
    fourier = np.array([[w ** (a * b) for b in range(p)] for a in range(p)]) / np.sqrt(p)
    phase = np.diag([1j**j if p == 2 else w ** (j * j) for j in range(p)])
    shift = np.roll(np.eye(p), 1, axis=0)
    word = np.eye(p, dtype=complex)
    for choice in rng.integers(3, size=gates):
        word = (fourier, phase, shift)[choice] @ word
    return word


def in_random_frame(state: np.ndarray, n: int, p: int, seed: int) -> np.ndarray:
    rng = np.random.default_rng(seed)
    tensor = state.reshape((p,) * n)
    for q in range(n):
        tensor = np.moveaxis(np.tensordot(local_clifford(p, rng), tensor, axes=([1], [q])), 0, q)
    return tensor.reshape(-1)


def frames(name: str, copies: int, with_t: bool) -> list[tuple[str, np.ndarray, int, int]]:
    state, n, p = corvex.named_state(name, copies)
    rows = [(f"{name}^{copies}", state, n, p)]
    if with_t:
        rows.append((f"t^{copies}", corvex.t_state(copies), n, p))
    rows += [(f"{name}^{copies} frame {s}", in_random_frame(state, n, p, s), n, p) for s in (1, 2, 3)]
    return rows


def run_row(label: str, target: np.ndarray, n: int, p: int, k: int, seeds: int, budget: int,
            goal: float) -> None:
    seconds, proposals, found = [], [], []
    for seed in range(seeds):
        cpu = time.process_time()
        with quiet_stderr():
            result = corvex.stabilizer_decomposition(target, n, p, k, seed=seed, max_proposals=budget, verbose=False)
        spent = (time.process_time() - cpu) / 2
        seconds.append(spent)
        found.append(result.exact)
        if result.exact:
            proposals.append(result.proposals)
    within = [f and s <= goal for f, s in zip(found, seconds)]
    windows = [sum(within[i:i + 4]) for i in range(0, max(1, seeds - 3))]
    median = f"{statistics.median(proposals):,.0f}" if proposals else "-"
    spread = " ".join(f"{s:.1f}{'' if f else 'x'}" for s, f in zip(seconds, found))
    print(f"| {label} | {k} | {sum(found)}/{seeds} | {sum(within)}/{seeds} | {min(windows)}/4 | {median} | "
          f"{spread} |", flush=True)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--part", choices=["qubits", "six", "qutrits", "seven"], default="qubits")
    parser.add_argument("--seeds", type=int, default=8)
    parser.add_argument("--budget", type=int, default=5_000_000)
    parser.add_argument("--only", default=None, help="comma-separated frame labels to run (default: all)")
    args = parser.parse_args()
    with open("/proc/loadavg") as load:
        print(f"load average at start: {load.read().split()[0]}; module {corvex.__file__}")
    print("| frame | k | exact | within 10 2-core s | worst 4-seed window | median proposals | "
          "2-core s per seed (x: not found) |")
    print("|---|---|---|---|---|---|---|")
    if args.part == "qubits":
        cases = [("h", 4, 4, True), ("h", 5, 6, True)]
    elif args.part == "six":
        cases = [("h", 6, 7, True)]
    elif args.part == "qutrits":
        cases = [("strange", 2, 2, False), ("norrell", 3, 4, False)]
    else:
        state, n, p = corvex.named_state("h", 7)
        run_row("h^7", state, n, p, 11, min(args.seeds, 4), args.budget, 120.0)
        return
    for name, copies, k, with_t in cases:
        for label, target, n, p in frames(name, copies, with_t):
            if args.only is not None and label not in args.only.split(","):
                continue
            run_row(label, target, n, p, k, args.seeds, args.budget, GOAL_SECONDS)


if __name__ == "__main__":
    main()
