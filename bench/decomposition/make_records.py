"""Searches for the decompositions shipped with the package and saves each one found
exact into python/corvex/decomposition/records/ (LABEL.json, e.g. h^6.json), where
corvex.known_decompositions() lists them and the tests verify them.

Run: nice -n 10 python bench/decomposition/make_records.py LABEL:K [LABEL:K ...]
         [--seeds 0,1,2,3] [--max-proposals 5000000 | --time-limit 120] [--pauli-projections]
         [--start FILE.json | --strategy split [--split-by "- Y Y Y Y Y Y Y Y"] | --strategy frame]
         [--threads 2]
     python bench/decomposition/make_records.py --tables

LABEL is a catalogue state with its copies (h^6, norrell^4, qutrit-t^3); K the number
of terms. --strategy split searches the target's components in the eigenspaces of
--split-by (by default the Weyl operator that maps the target to an orthogonal state,
as Y^n for H^n), each at its share of K, the larger share to the +1 eigenspace when K
is odd: negate the operator (a "-" sign) to give it to the -1 eigenspace. --strategy
frame searches in the target's canonical frame (corvex.decomposition.canonical_frame). The file
says which strategy found it (its method and settings). --tables rewrites the table of the shipped files (corvex.records_table()) in
README.md and docs/results.md, between their marker lines. Seeds are tried in turn until one finds the decomposition; a file is only
replaced by one with fewer terms. Prints, per label, the seed, proposals, wall and
2-core seconds (the process's CPU time over two) of the search that found it.
"""

from __future__ import annotations

import argparse
import os
import sys
import time
from pathlib import Path

import corvex
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from bench_support import quiet_stderr  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
RECORDS = ROOT / "python" / "corvex" / "decomposition" / "records"


def write_tables() -> None:
    from corvex.decomposition.records import TABLE_END, TABLE_START, records_table
    table = records_table()
    for page in (ROOT / "README.md", ROOT / "docs" / "results.md"):
        text = page.read_text(encoding="utf-8")
        start, end = text.index(TABLE_START) + len(TABLE_START), text.index(TABLE_END)
        page.write_text(text[:start] + "\n" + table + "\n" + text[end:], encoding="utf-8")
        print(f"wrote the table into {page.relative_to(ROOT)}")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("cases", nargs="*", metavar="LABEL:K")
    parser.add_argument("--tables", action="store_true")
    parser.add_argument("--seeds", default="0,1,2,3")
    parser.add_argument("--time-limit", type=float, default=None)
    parser.add_argument("--max-proposals", type=int, default=None, help="default 5,000,000 without --time-limit")
    parser.add_argument("--pauli-projections", action="store_true")
    parser.add_argument("--start", default=None)
    parser.add_argument("--strategy", choices=("search", "split", "frame"), default="search")
    parser.add_argument("--split-by", default=None, help="a Weyl string, as '- Y Y Y' (strategy split)")
    parser.add_argument("--threads", type=int, default=None)
    args = parser.parse_args()
    if args.tables:
        write_tables()
        return
    with open("/proc/loadavg") as load:
        print(f"load average at start: {load.read().split()[0]}")
    RECORDS.mkdir(exist_ok=True)
    for case in args.cases:
        label, k = case.split(":")
        name, _, copies = label.partition("^")
        copies = int(copies or 1)
        target, n, p = corvex.named_state(name, copies)
        path = RECORDS / f"{name}^{copies}.json"
        if path.exists() and corvex.load_decomposition(path).k <= int(k):
            print(f"{label}: already {corvex.load_decomposition(path).k} terms, skipped", flush=True)
            continue
        for seed in map(int, args.seeds.split(",")):
            wall, cpu = time.perf_counter(), time.process_time()
            with quiet_stderr():
                found = corvex.stabilizer_decomposition(target, n, p, int(k), seed=seed, time_limit=args.time_limit,
                                                        max_proposals=args.max_proposals,
                                                        pauli_projections=args.pauli_projections,
                                                        initial=args.start, strategy=args.strategy,
                                                        split_by=args.split_by, threads=args.threads,
                                                        verbose=False)
            wall, cpu = time.perf_counter() - wall, (time.process_time() - cpu) / 2
            print(f"{label} k={k} {args.strategy} seed {seed}: {'exact' if found.exact else 'not found'}, "
                  f"{found.proposals:,} proposals, relative residual {found.relative_residual:.3g}, "
                  f"{wall:.1f} s wall, {cpu:.1f} 2-core s", flush=True)
            for part in found.settings.get("components", []):
                print(f"  component {part['eigenvalue_power']} at {part['k']}: "
                      f"{'exact' if part['exact'] else 'not found'}, {part['proposals']:,} proposals", flush=True)
            if found.exact:
                found.save(path, name, copies)
                verdict = corvex.verify_decomposition(path)
                print(f"  saved {os.path.relpath(path)}: {'verified' if verdict.verified else verdict.reason}, "
                      f"residual {verdict.residual:.3g}", flush=True)
                break


if __name__ == "__main__":
    main()
