"""Time of corvex.stabilizer_extent over several seeded states per size (median and
slowest), optionally side by side with another copy of the package.

Run: PYTHONPATH=build/dev:python python bench/extent/bench_extent_seeds.py [options] CASE ...

CASE is n,p or n,p,real (a real target: normal entries without imaginary part),
otherwise a Haar-random state; the seeds are 1..--seeds (5 by default). Each run is
a process of its own, so its processor time (both threads of the searches, the cone
programs) is measured whole. --against DIR runs each state also with the package in
DIR (a checkout's `python` folder, with the same corvex_core), right before this
one, and prints the ratios. --time-limit S passes a time limit to every run.
The load average is printed before and after: the machine is shared.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
from pathlib import Path

RUN = r"""
import json, sys, time
import numpy as np
import corvex
n, p, real, seed, limit, pool = json.loads(sys.argv[1])
if real:
    target = np.random.default_rng(seed).normal(size=p**n).astype(np.complex128)
else:
    target = corvex.haar_random_state(n, p, seed=seed)
began = time.process_time()
result = corvex.stabilizer_extent(target, n, p, verbose=False, time_limit=limit, pool=pool)
print(json.dumps({"wall": result.seconds, "cpu": time.process_time() - began, "searches": result.oracle_calls,
                  "search_s": result.oracle_seconds, "cone_s": result.solver_seconds, "gap": result.gap,
                  "xi": result.value, "converged": result.converged}))
"""


def load() -> str:
    return "load average " + " ".join(f"{value:.2f}" for value in os.getloadavg())


def run(package: str, case: tuple[int, int, bool], seed: int, limit: float | None, pool: int | None) -> dict:
    build = str(Path(__file__).resolve().parents[2] / "build" / "dev")
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join([build, package]))
    with open(os.devnull, "w") as devnull:
        finished = subprocess.run([sys.executable, "-c", RUN, json.dumps([*case, seed, limit, pool])], env=environment,
                                  check=True, stdout=subprocess.PIPE, stderr=devnull, text=True)
    return json.loads(finished.stdout)


def row(label: str, result: dict) -> str:
    return (f"{label:<22} {result['wall']:8.1f} {result['cpu'] / 2:8.1f} {result['searches']:4d} "
            f"{result['search_s']:9.1f} {result['cone_s']:7.1f} {result['gap']:8.1e}  {result['xi']:.10g}"
            + ("" if result["converged"] else "  (not converged)"))


def summary(label: str, results: list[dict]) -> str:
    halves = [result["cpu"] / 2 for result in results]
    walls = [result["wall"] for result in results]
    return (f"{label}: 2-core s median {statistics.median(halves):.1f}, slowest {max(halves):.1f}; "
            f"wall s median {statistics.median(walls):.1f}, slowest {max(walls):.1f}")


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("cases", nargs="+")
    parser.add_argument("--seeds", type=int, default=5)
    parser.add_argument("--against")
    parser.add_argument("--time-limit", type=float)
    parser.add_argument("--pool", type=int)
    arguments = parser.parse_args()
    here = str(Path(__file__).resolve().parents[2] / "python")
    print(load(), flush=True)
    print(f"{'state':<22} {'wall s':>8} {'2-core s':>8} {'exh':>4} {'search s':>9} {'cone s':>7} {'gap':>8}  xi")
    for text in arguments.cases:
        fields = text.split(",")
        case = (int(fields[0]), int(fields[1]), fields[2:] == ["real"])
        name = f"n={case[0]} p={case[1]}{' real' if case[2] else ''}"
        ours, theirs = [], []
        for seed in range(1, arguments.seeds + 1):
            if arguments.against:
                theirs.append(run(arguments.against, case, seed, arguments.time_limit, arguments.pool))
                print(row(f"{name} s={seed} before", theirs[-1]), flush=True)
            ours.append(run(here, case, seed, arguments.time_limit, arguments.pool))
            print(row(f"{name} s={seed}", ours[-1]), flush=True)
        print(summary(name, ours), flush=True)
        if theirs:
            print(summary(name + " before", theirs), flush=True)
            ratios = [a["cpu"] / b["cpu"] for a, b in zip(ours, theirs)]
            print(f"{name}: processor-time ratio now/before median {statistics.median(ratios):.2f}, "
                  f"each {', '.join(f'{r:.2f}' for r in ratios)}", flush=True)
    print(load(), flush=True)


if __name__ == "__main__":
    main()
