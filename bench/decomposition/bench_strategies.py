"""The strategies of the decomposition search side by side: one row per target, frame
and strategy, so that a gap shows.

Run: taskset -c 13,14 nice -n 10 python bench/decomposition/bench_strategies.py [--seeds 5-12]
         [--budget 20000000] [--seconds 120] [--frames 3] [--frame-list 0,2] [--only "h^6,t^6"]
         [--strategies search,search+projections,split,frame] [--threads 2] [--each]

Targets: H^6 and T^6 at k = 6, H^7 and T^7 at k = 11, H^7 at k = 10, H^8 at k = 12; each
in its own frame and in --frames random local frames (bench_frames.in_random_frame, frame
seeds 1, 2, ...). Strategies: those of stabilizer_decomposition, and
"search+projections", the search with pauli_projections=True. Each run stops at the
budget of proposals or after --seconds of wall time (on two cores of their own, about
as many 2-core seconds). Each row: the seeds found exact, and the median and largest
processor seconds per seed over two (the process's CPU time, all threads, over two:
what a seed takes on two idle cores), with the median proposals.
"""

from __future__ import annotations

import argparse
import statistics
import sys
import time
from pathlib import Path

import corvex
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench_frames import in_random_frame  # noqa: E402
from bench_support import quiet_stderr  # noqa: E402

CASES = [("h", 6, 6), ("t", 6, 6), ("h", 7, 11), ("t", 7, 11), ("h", 7, 10), ("h", 8, 12)]


def seeds_of(text: str) -> list[int]:
    low, _, high = text.partition("-")
    return list(range(int(low), int(high or low) + 1))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seeds", default="5-12")
    parser.add_argument("--budget", type=int, default=20_000_000)
    parser.add_argument("--frames", type=int, default=3)
    parser.add_argument("--frame-list", default=None, help='frames to run, as "0,2" (0: the own frame)')
    parser.add_argument("--only", default=None, help='labels as "h^6,t^7:11"')
    parser.add_argument("--seconds", type=float, default=120.0, help="wall seconds per run at most")
    parser.add_argument("--strategies", default="search,search+projections,split,frame")
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--each", action="store_true", help="also a line per seed, as it ends")
    args = parser.parse_args()
    only = None if args.only is None else set(args.only.split(","))
    with open("/proc/loadavg") as load:
        print(f"load average at start: {load.read().split()[0]}; budget {args.budget:,} proposals or "
              f"{args.seconds:g} s per run")
    print("| target | k | frame | strategy | found | median 2-core s | slowest 2-core s | median proposals |")
    print("|---|---|---|---|---|---|---|---|")
    for name, copies, k in CASES:
        label = f"{name}^{copies}"
        if only is not None and label not in only and f"{label}:{k}" not in only:
            continue
        state, n, p = corvex.named_state(name, copies)
        frames = range(args.frames + 1) if args.frame_list is None else [int(f) for f in args.frame_list.split(",")]
        for frame in frames:
            target = state if frame == 0 else in_random_frame(state, n, p, frame)
            for strategy in args.strategies.split(","):
                seconds, proposals, found = [], [], 0
                for seed in seeds_of(args.seeds):
                    start = time.process_time()
                    with quiet_stderr():
                        result = corvex.stabilizer_decomposition(
                            target, n, p, k, seed=seed, strategy=strategy.split("+")[0],
                            pauli_projections=strategy.endswith("+projections"), max_proposals=args.budget,
                            time_limit=args.seconds, threads=args.threads, verbose=False)
                    seconds.append((time.process_time() - start) / 2)
                    proposals.append(result.proposals)
                    found += result.exact
                    if args.each:
                        print(f"  {label} k={k} {'own' if frame == 0 else f'random {frame}'} {strategy} seed {seed}: "
                              f"{'found' if result.exact else 'not found'}, {seconds[-1]:.1f} 2-core s, "
                              f"{result.proposals:,} proposals", flush=True)
                print(f"| {label} | {k} | {'own' if frame == 0 else f'random {frame}'} | {strategy} | "
                      f"{found}/{len(seconds)} | {statistics.median(seconds):.1f} | {max(seconds):.1f} | "
                      f"{int(statistics.median(proposals)):,} |", flush=True)


if __name__ == "__main__":
    main()
