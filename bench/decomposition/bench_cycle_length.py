"""The decomposition search's cycle length against its success: H^7 at k = 11 or 10 with
the Pauli-string projections (or among real states), one search per seed and length.

Run: python bench/decomposition/bench_cycle_length.py [--k 11] [--lengths 140800,563200]
         [--seeds 5-11] [--budget 20000000] [--real] [--jobs 7]

Each search runs corvex_core.run_decomposition_search on H^7 with 8 replicas, the given
cycle_length (0: the default, 100 p^n k) and --budget proposals, on one thread in a
process of its own; --jobs of them at a time, each pinned to one CPU of those this
process may use (a CPU is handed to one search at a time). One line per search as it ends (found or not, proposals, processor
seconds), then one row per length: the seeds found and the median proposals.
"""

from __future__ import annotations

import argparse
import json
import os
import statistics
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from queue import Queue

ROOT = Path(__file__).resolve().parents[2]

ONE_SEARCH = """
import json, sys, time
import numpy as np
import corvex, corvex_core
k, seed, length, budget, real = (int(a) for a in sys.argv[1:])
target = np.asarray(corvex.h_state(7), complex)
start = time.process_time()
found = corvex_core.run_decomposition_search(target, 7, 2, k, seed=seed, max_proposals=budget, num_threads=1,
                                             cycle_length=length, pauli_string_projections=not real,
                                             real_states=bool(real), verbose=False)
print(json.dumps({"exact": found["stop"] == "exact", "proposals": found["proposals"],
                  "cpu": time.process_time() - start}))
"""


def seeds_of(text: str) -> list[int]:
    low, _, high = text.partition("-")
    return list(range(int(low), int(high or low) + 1))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--k", type=int, default=11)
    parser.add_argument("--lengths", default="0,281600,563200,2252800")
    parser.add_argument("--seeds", default="5-11")
    parser.add_argument("--budget", type=int, default=20_000_000)
    parser.add_argument("--real", action="store_true", help="among real states instead of with the projections")
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    args = parser.parse_args()
    cpus = sorted(os.sched_getaffinity(0))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(ROOT / "build" / "dev"), str(ROOT / "python"),
                                                       os.environ.get("PYTHONPATH", "")]))
    runs = [(length, seed) for length in (int(x) for x in args.lengths.split(",")) for seed in seeds_of(args.seeds)]
    print(f"load average {os.getloadavg()[0]:.2f}; H^7 at k = {args.k}, {args.budget:,} proposals, "
          f"{'real states' if args.real else 'Pauli-string projections'}")

    free: Queue[int] = Queue()
    for cpu in cpus[:args.jobs]:
        free.put(cpu)

    def search(length: int, seed: int) -> dict:
        cpu = free.get()
        try:
            out = subprocess.run(["taskset", "-c", str(cpu), sys.executable, "-c", ONE_SEARCH, str(args.k),
                                  str(seed), str(length), str(args.budget), str(int(args.real))],
                                 env=env, check=True, capture_output=True, text=True).stdout
        finally:
            free.put(cpu)
        result = json.loads(out)
        print(f"  length {length:,} seed {seed}: {'found' if result['exact'] else 'not found'}, "
              f"{result['proposals']:,} proposals, {result['cpu']:.1f} processor s", flush=True)
        return result

    with ThreadPoolExecutor(max_workers=min(args.jobs, len(cpus))) as pool:
        results = list(pool.map(lambda run: search(*run), runs))
    print("| cycle_length | found | median proposals |")
    print("|---|---|---|")
    for length in dict.fromkeys(length for length, _ in runs):
        mine = [r for (each, _), r in zip(runs, results) if each == length]
        print(f"| {length:,} | {sum(r['exact'] for r in mine)}/{len(mine)} | "
              f"{int(statistics.median(r['proposals'] for r in mine)):,} |")


if __name__ == "__main__":
    main()
