"""Stabilizer-rank goals: the decomposition search beside the annealing search.

Run: python bench/decomposition/bench_rank_search.py [--part magic|qutrits|seven] [--seeds 4]

magic    H^m and T^m for m = 1..6 at k = 2, 2, 3, 4, 6, 7. For each case and seed, the
         decomposition search (corvex.stabilizer_decomposition, 8 replicas, 60 s
         limit; the goal is 10 s) and the annealing search (run_sa_pauli_expansion
         with two chains, complex moves, clifford_ratio 0.5, initial temperature 0.03,
         cooling 0.97, two-state weight 0.3, its schedule run to the end), one after
         the other. "in 10 s" counts the seeds found within 10 2-core seconds (below);
         the proposals to the solution (median) do not depend on the machine's load.
qutrits  corvex.rank_search on strange^m, norrell^m and qutrit-t^m for m = 1..4, and
         on planted targets (random combinations of 4 random stabilizer states of 3
         qutrits); beside it, the annealing search at the k found. For n <= 2, an
         exhaustive check over every stabilizer state says whether k - 1 states could
         do (then the k found is the rank).
products qutrit-t^4 at k = 9, the number of terms of the product of two decompositions of
         qutrit-t^2 in 3 terms (its rank search from k = 1 takes about an hour: every k
         below costs its whole budget), with the decomposition search (60 s limit) and
         the annealing search, 4 seeds.
seven    H^7: the decomposition search with Pauli-string projections (better on real
         targets) at k = 12, then 11, 10 minutes each.

--cases NAME,NAME,... limits the qutrits part to those rows ("planted", "norrell^3", ...).

Every residual is recomputed with NumPy. The machine is shared: besides wall times, the
benchmark prints the process's CPU time divided by two ("2-core s"), what the run would take
on two idle cores (both searches use two threads), and the load average at the start.
"""

from __future__ import annotations

import argparse
import itertools
import os
import sys
from pathlib import Path
import time

import numpy as np

import corvex
import corvex_core
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from bench_support import quiet_stderr  # noqa: E402
from corvex.base.catalogue import all_stabilizer_states

MAGIC_TERMS = {1: 2, 2: 2, 3: 3, 4: 4, 5: 6, 6: 7}
EXACT = 1e-9


def residual(target, basis):
    basis = np.array(basis).reshape(len(basis), -1)
    coefficients = np.linalg.lstsq(basis.T, target, rcond=None)[0]
    return float(np.linalg.norm(target - coefficients @ basis) / np.linalg.norm(target))


def timed(run):
    """(run's result, wall seconds, CPU seconds of the process / 2)."""
    wall, cpu = time.perf_counter(), time.process_time()
    result = run()
    return result, time.perf_counter() - wall, (time.process_time() - cpu) / 2


def annealing(target, n, p, k, seed):
    """The annealing search with the settings that suit it best; (found, wall s, 2-core s)."""
    with quiet_stderr():
        (_, basis, _, _, _, _), wall, cores = timed(lambda: corvex_core.run_sa_pauli_expansion(
            target, n, p, k, [], initial_temperature=0.03, cooling_rate=0.97, two_func_perturb_prob=0.3,
            clifford_ratio=0.5, seed=seed, num_chains=2))
    return residual(target, basis) <= EXACT, wall, cores


def search(target, n, p, k, seed, time_limit):
    """The decomposition search; (found, wall s, 2-core s, proposals)."""
    found, wall, cores = timed(lambda: corvex.stabilizer_decomposition(target, n, p, k, seed=seed,
                                                                        time_limit=time_limit, verbose=False))
    assert abs(residual(target, found.basis) - found.relative_residual) < 1e-12
    return found.exact, wall, cores, found.proposals


def span(values):
    return f"{min(values):6.2f}..{max(values):6.2f}" if values else " " * 14


def outcome(runs):
    """Seeds found, then the wall and 2-core seconds of the runs that found it."""
    found = [run for run in runs if run[0]]
    return f"{len(found)}/{len(runs)} {span([run[1] for run in found])} {span([run[2] for run in found])}"


def magic(seeds):
    print(f"{'state':6} {'k':>2}  {'search':>6} {'wall s':>14} {'2-core s':>14} {'in 10 s':>8} {'proposals':>10}"
          f"  {'annealing':>9} {'wall s':>14} {'2-core s':>14}")
    for name, m in itertools.product(["h", "t"], MAGIC_TERMS):
        target, n, p = corvex.named_state(name, m)
        k = MAGIC_TERMS[m]
        new = [search(target, n, p, k, seed, 60.0) for seed in range(seeds)]
        old = [annealing(target, n, p, k, seed) for seed in range(seeds)]
        in_goal = sum(found and cores <= 10 for found, _, cores, _ in new)
        proposals = int(np.median([run[3] for run in new]))
        print(f"{name}^{m:<4} {k:>2}  {outcome(new):>38} {in_goal:>6}/{seeds} {proposals:>10}  {outcome(old):>38}",
              flush=True)


def planted(seed, n=3, p=3, k=4):
    """A random combination of k random stabilizer states, as in the tests."""
    rng = np.random.default_rng(seed)
    states = np.array([corvex.random_stabilizer_state(n, p, 1000 * seed + j) for j in range(k)])
    target = (rng.normal(size=k) + 1j * rng.normal(size=k)) @ states
    return target / np.linalg.norm(target)


def fits_with(target, states, k):
    """Whether some k of `states` hold the target in their span: exhaustive, choosing
    states in index order and projecting each chosen one out of the target and of the
    later candidates; the last choice is tested against all candidates at once."""
    target = target / np.linalg.norm(target)

    def search(target, candidates, k):
        norms = np.linalg.norm(candidates, axis=1)
        usable = norms > 1e-9
        candidates = candidates[usable] / norms[usable, None]
        if k == 1:
            return bool(np.any(np.abs(candidates.conj() @ target) >= np.linalg.norm(target) * (1 - 1e-9)))
        for i, chosen in enumerate(candidates[: len(candidates) - k + 1]):
            rest = candidates[i + 1:]
            if search(target - chosen * np.vdot(chosen, target), rest - np.outer(rest @ chosen.conj(), chosen), k - 1):
                return True
        return False

    return search(target, states, k)


def qutrits(seeds, only):
    cases = [(name, m) for name in ("strange", "norrell", "qutrit-t") for m in range(1, 5)]
    cases += [("planted", seed) for seed in range(4)]
    cases = [(name, m) for name, m in cases if not only or name in only or f"{name}^{m}" in only]
    stabilizer_states = {n: all_stabilizer_states(n, 3) for n in (1, 2)}
    print(f"{'state':12} {'k found':>8} {'seeds':>6} {'wall s':>14} {'2-core s':>14} {'rank':>12}  "
          f"{'annealing at k':>14} {'wall s':>14} {'2-core s':>14}")
    for name, m in cases:
        target, n, p = (planted(m), 3, 3) if name == "planted" else corvex.named_state(name, m)
        runs = [timed(lambda: corvex.rank_search(target, n, p, max_terms=p**n, seed=seed, verbose=False))
                for seed in range(seeds)]
        results = [run[0] for run in runs]
        k = min(r.k for r in results if r.k is not None)
        hits = sum(r.k == k for r in results)
        proof = "?"
        if n in stabilizer_states:
            proof = "= k (proved)" if not fits_with(target, stabilizer_states[n], k - 1) else "< k"
        old = [annealing(target, n, p, k, seed) for seed in range(seeds)]
        label = f"planted {m}" if name == "planted" else f"{name}^{m}"
        print(f"{label:12} {k:>8} {hits:>3}/{seeds:<2} {span([run[1] for run in runs])} "
              f"{span([run[2] for run in runs])} {proof:>12}  {outcome(old):>44}", flush=True)


def products(seeds):
    target, n, p = corvex.named_state("qutrit-t", 4)
    k = 9
    new = [search(target, n, p, k, seed, 60.0) for seed in range(seeds)]
    old = [annealing(target, n, p, k, seed) for seed in range(seeds)]
    proposals = int(np.median([run[3] for run in new]))
    print(f"qutrit-t^4 k={k}: search {outcome(new)} (median {proposals} proposals); annealing {outcome(old)}",
          flush=True)


def seven():
    target, n, p = corvex.named_state("h", 7)
    for k in (12, 11):
        found, wall, cores = timed(lambda: corvex.stabilizer_decomposition(
            target, n, p, k, seed=0, time_limit=600.0, pauli_projections=True, verbose=False))
        print(f"h^7 k={k}: exact={found.exact} residual={found.residual:.3g} after {found.proposals} proposals, "
              f"{wall:.1f} s wall, {cores:.1f} 2-core s", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--part", choices=["magic", "qutrits", "products", "seven", "all"], default="all")
    parser.add_argument("--seeds", type=int, default=4)
    parser.add_argument("--cases", default="", help="comma-separated rows of the qutrits part (default: all)")
    args = parser.parse_args()
    print(f"load average {os.getloadavg()[0]:.2f} on {os.cpu_count()} hardware threads")
    if args.part in ("magic", "all"):
        magic(args.seeds)
    if args.part in ("qutrits", "all"):
        qutrits(args.seeds, set(filter(None, args.cases.split(","))))
    if args.part in ("products", "all"):
        products(args.seeds)
    if args.part in ("seven", "all"):
        seven()


if __name__ == "__main__":
    main()
