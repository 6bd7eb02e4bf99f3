"""Rank searches that start from what is known: downward from the product of shipped
records, each k seeded from the decomposition one term larger with a term dropped.

Run: taskset -c A,B python bench/decomposition/bench_known_seeds.py [--part powers|seeding|circuit]
         [--seeds 0,1,2,3] [--budget 20000000] [--strategy search|frame] [--frame F]
     taskset -c A python bench/decomposition/bench_known_seeds.py --part cut --record LABEL:K [--seeds ...]

powers   H^7 and T^7 from the 12 terms of H^6 (x) H (T^6 (x) T), given as `initial`
         (the shipped h^7 and t^7 would give 10 at once): corvex.rank_search with
         max_terms=11 on two threads, each k limited to --budget proposals; one row per
         target and seed with the outcome of k = 11 and 10 (--projections: with the
         Pauli-string projections, which suit the real H^7; --strategy frame: the
         descent in the canonical frame; --frame F: target and start in the random
         local frame F of bench_frames.in_random_frame), and the wall seconds of the
         attempts down to k = 10.
seeding  the same circuit at k = 8, 7, 6: one search with every replica seeded from the
         records' decomposition cut down to k (the module's `initial`), beside a fresh
         one, 5,000,000 proposals each; the proposals to an exact fit.
cut      below a shipped record of a real qubit state (as h^8:11): the module's search
         with every replica starting from the record cut down to K terms (each
         dropped term the one whose removal leaves the least residual), among real
         states with the frame's cycles, --budget proposals, one thread; one row per
         seed with the cut's and the best relative residual.
circuit  the 5-qubit circuit of 3 T and 2 CCZ gates (Qiskit) with rank_search(max_terms=16)
         at its defaults (1,000,000 proposals per k): k = 1, 2 exhaustive, then down from
         the records' bound; one row per seed.

Times are the process's CPU time divided by two ("2-core s"), what the run would take on
two idle cores, with the load average at the start.
"""

from __future__ import annotations

import argparse
import dataclasses
import os
import sys
import time
from pathlib import Path

import numpy as np

import corvex
from corvex.decomposition.catalogue_products import product_decomposition
sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench_frames import in_random_frame  # noqa: E402


def circuit():
    import qiskit
    qc = qiskit.QuantumCircuit(5)
    qc.h(range(5))
    qc.t(0)
    qc.cx(0, 1)
    qc.t(1)
    qc.ccz(1, 2, 3)
    qc.s(2)
    qc.t(2)
    qc.ccz(0, 3, 4)
    qc.cx(4, 0)
    return qc


def run(target, **options):
    cpu = time.process_time()
    found = corvex.rank_search(target, threads=2, verbose=False, **options)
    return found, (time.process_time() - cpu) / 2


def said(found, k):
    return dict(found.outcomes).get(k, "not tried")


def powers(seeds, budget, names, projections, strategy, frame):
    print(f"{'target':8s} {'seed':>4s} {'k':>3s} {'2-core s':>9s}  k = 11 / k = 10; wall s to k = 10  "
          f"(projections {projections}, strategy {strategy}, frame {frame or 'own'})")
    for name in names:
        target = corvex.named_state(name, 7)[0]
        start = product_decomposition(((name, 6), (name, 1)), target, 7, 2)
        assert start.k == 12 and start.exact
        if frame:
            target = in_random_frame(target, 7, 2, frame)
            start = dataclasses.replace(start, basis=np.array([in_random_frame(row, 7, 2, frame)
                                                               for row in start.basis]))
        for seed in seeds:
            found, seconds = run(target, max_terms=11, seed=seed, max_proposals=budget, initial=start,
                                 pauli_projections=projections, strategy=strategy)
            to_ten = sum(attempt.seconds for attempt in found.attempts if attempt.k >= 10 and attempt.proposals)
            print(f"{name}^7{'':4s} {seed:4d} {found.k:3d} {seconds:9.1f}  {said(found, 11)} / {said(found, 10)}; "
                  f"{to_ten:.1f}", flush=True)


def circuit_part(seeds):
    qc = circuit()
    for seed in seeds:
        found, seconds = run(qc, max_terms=16, seed=seed)
        print(f"circuit seed {seed}: k = {found.k} in {seconds:.1f} 2-core s; "
              + "; ".join(f"{k}: {text}" for k, text in found.outcomes), flush=True)


def seeding(seeds):
    from corvex.decomposition.circuit_records import records_decomposition
    from corvex.decomposition.descent import without_one_term
    qc = circuit()
    vector = corvex.as_state(qc).amplitudes
    fields = dict(n=5, p=2, seed=0, stop="dropped", proposals=0, cycles=0, seconds=0.0, method="search", settings={})
    for seed in seeds:
        cut = without_one_term(vector, records_decomposition(qc, vector), **fields)
        for k in (8, 7, 6):
            row = []
            for initial in (cut, None):
                cpu = time.process_time()
                found = corvex.stabilizer_decomposition(vector, 5, 2, k, seed=seed, max_proposals=5_000_000, threads=2,
                                                        verbose=False, initial=initial)
                row.append(f"{'seeded' if initial is not None else 'fresh'} {found.exact} {found.proposals:>9,} "
                           f"{(time.process_time() - cpu) / 2:5.1f} s")
            print(f"seed {seed} k = {k}: " + " | ".join(row), flush=True)
            cut = without_one_term(vector, cut, **fields)


def cut_part(seeds, budget, record):
    import corvex_core
    from corvex.decomposition.canonical_frame import CYCLE_PER_AMPLITUDE_AND_STATE
    from corvex.decomposition.descent import without_one_term
    label, k = record.split(":")
    name, copies = label.split("^")
    vector, n, p = corvex.named_state(name, int(copies))
    cut = corvex.load_decomposition(corvex.known_decompositions()[label])
    fields = dict(n=n, p=p, seed=0, stop="dropped", proposals=0, cycles=0, seconds=0.0, method="search", settings={})
    while cut.k > int(k):
        cut = without_one_term(vector, cut, **fields)
    for seed in seeds:
        cpu = time.process_time()
        found = corvex_core.run_decomposition_search(
            np.asarray(vector, complex), n, p, cut.k, seed=seed, max_proposals=budget, real_states=True,
            cycle_length=CYCLE_PER_AMPLITUDE_AND_STATE * p**n * cut.k, num_threads=1, verbose=False,
            initial_basis=list(np.array(cut.basis)))
        print(f"{record} seed {seed}: {found['stop']}, cut {cut.relative_residual:.4g}, best "
              f"{found['relative_residual']:.4g}, {found['proposals']:,} proposals, "
              f"{(time.process_time() - cpu) / 2:.1f} 2-core s", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--part", choices=["powers", "seeding", "circuit", "cut"], default="powers")
    parser.add_argument("--record", default="h^8:11", help="cut: LABEL:K")
    parser.add_argument("--seeds", default="0,1,2,3")
    parser.add_argument("--budget", type=int, default=20_000_000)
    parser.add_argument("--targets", default="h,t", help="powers: h, t or both")
    parser.add_argument("--projections", action="store_true", help="powers: the Pauli-string projections")
    parser.add_argument("--strategy", choices=["search", "frame"], default="search", help="powers")
    parser.add_argument("--frame", type=int, default=0, help="powers: a random local frame (0: the own)")
    args = parser.parse_args()
    seeds = [int(s) for s in args.seeds.split(",")]
    print(f"load average {os.getloadavg()[0]:.2f}; CPUs {sorted(os.sched_getaffinity(0))}; budget {args.budget:,}")
    np.seterr(all="ignore")
    if args.part == "powers":
        powers(seeds, args.budget, args.targets.split(","), args.projections, args.strategy, args.frame)
    elif args.part == "seeding":
        seeding(seeds)
    elif args.part == "cut":
        cut_part(seeds, args.budget, args.record)
    else:
        circuit_part(seeds)


if __name__ == "__main__":
    main()
