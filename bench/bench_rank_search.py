"""Stabilizer-rank goals: the decomposition search beside the annealing search.

Run: python bench/bench_rank_search.py [--part magic|qutrits|seven] [--seeds 4]

magic    H^m and T^m for m = 1..6 at k = 2, 2, 3, 4, 6, 7. For each case and seed, the
         decomposition search (corvex.stabilizer_decomposition, 8 replicas, 60 s
         limit; the goal is 10 s) and the annealing search (run_sa_pauli_expansion
         with two chains, complex moves, clifford_ratio 0.5, initial temperature 0.03,
         cooling 0.97, two-state weight 0.3, its schedule run to the end), one after
         the other. Proposals to the solution do not depend on the machine's load.
qutrits  corvex.rank_search on strange^m, norrell^m and qutrit-t^m for m = 1..4, and
         on planted targets (random combinations of 4 random stabilizer states of 3
         qutrits); beside it, the annealing search at the k found. For n <= 2, an
         exhaustive check over every stabilizer state says whether k - 1 states could
         do (then the k found is the rank).
seven    H^7: the decomposition search at k = 12, then 11, 10 minutes each.

Every residual is recomputed with NumPy. The machine is shared: read the times as
ratios between the two searches of the same run, and note the load printed first.
"""

from __future__ import annotations

import argparse
import itertools
import os
import time

import numpy as np

import corvex
import corvex_core
from bench_annealing import quiet_stderr
from corvex.catalogue import all_stabilizer_states

MAGIC_TERMS = {1: 2, 2: 2, 3: 3, 4: 4, 5: 6, 6: 7}
EXACT = 1e-9


def residual(target, basis):
    basis = np.array(basis).reshape(len(basis), -1)
    coefficients = np.linalg.lstsq(basis.T, target, rcond=None)[0]
    return float(np.linalg.norm(target - coefficients @ basis) / np.linalg.norm(target))


def annealing(target, n, p, k, seed):
    """The annealing search with the settings that suit it best; (found, seconds)."""
    start = time.perf_counter()
    with quiet_stderr():
        _, basis, _, _, _, _ = corvex_core.run_sa_pauli_expansion(
            target, n, p, k, [], initial_temperature=0.03, cooling_rate=0.97, two_func_perturb_prob=0.3,
            clifford_ratio=0.5, seed=seed, num_chains=2)
    return residual(target, basis) <= EXACT, time.perf_counter() - start


def search(target, n, p, k, seed, time_limit):
    """The decomposition search; (found, seconds, proposals)."""
    found = corvex.stabilizer_decomposition(target, n, p, k, seed=seed, time_limit=time_limit, verbose=False)
    assert abs(residual(target, found.basis) - found.relative_residual) < 1e-12
    return found.exact, found.seconds, found.proposals


def outcome(runs):
    times = [run[1] for run in runs if run[0]]
    text = f"{len(times)}/{len(runs)}"
    return text + (f" {min(times):6.2f}..{max(times):6.2f} s" if times else " " * 17)


def magic(seeds):
    print(f"{'state':6} {'k':>2}  {'search: in 10 s':>15} {'in 60 s, times':>24} {'proposals (median)':>19}"
          f"  {'annealing':>23}")
    for name, m in itertools.product(["h", "t"], MAGIC_TERMS):
        target, n, p = corvex.named_state(name, m)
        k = MAGIC_TERMS[m]
        new = [search(target, n, p, k, seed, 60.0) for seed in range(seeds)]
        old = [annealing(target, n, p, k, seed) for seed in range(seeds)]
        in_goal = sum(found and seconds <= 10 for found, seconds, _ in new)
        proposals = int(np.median([run[2] for run in new]))
        print(f"{name}^{m:<4} {k:>2}  {in_goal:>13}/{seeds} {outcome(new):>24} {proposals:>19}  {outcome(old):>23}",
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


def qutrits(seeds):
    cases = [(name, m) for name in ("strange", "norrell", "qutrit-t") for m in range(1, 5)]
    cases += [("planted", seed) for seed in range(4)]
    stabilizer_states = {n: all_stabilizer_states(n, 3) for n in (1, 2)}
    print(f"{'state':12} {'k found':>8} {'seeds':>6} {'seconds per seed':>22} {'rank':>12}  {'annealing at k':>26}")
    for name, m in cases:
        target, n, p = (planted(m), 3, 3) if name == "planted" else corvex.named_state(name, m)
        results = [corvex.rank_search(target, n, p, max_terms=p**n, seed=seed, verbose=False) for seed in range(seeds)]
        found = [r.k for r in results if r.k is not None]
        k = min(found)
        hits = sum(r.k == k for r in results)
        seconds = [r.seconds for r in results]
        proof = "?"
        if n in stabilizer_states:
            proof = "= k (proved)" if not fits_with(target, stabilizer_states[n], k - 1) else "< k"
        old = [annealing(target, n, p, k, seed) for seed in range(seeds)]
        label = f"planted {m}" if name == "planted" else f"{name}^{m}"
        times = f"{min(seconds):6.2f}..{max(seconds):6.2f} s"
        print(f"{label:12} {k:>8} {hits:>3}/{seeds:<2} {times:>22} {proof:>12}  {outcome(old):>26}", flush=True)


def seven():
    target, n, p = corvex.named_state("h", 7)
    for k in (12, 11):
        found = corvex.stabilizer_decomposition(target, n, p, k, seed=0, time_limit=600.0, verbose=False)
        print(f"h^7 k={k}: exact={found.exact} residual={found.residual:.3g} after {found.proposals} proposals, "
              f"{found.seconds:.1f} s", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--part", choices=["magic", "qutrits", "seven", "all"], default="all")
    parser.add_argument("--seeds", type=int, default=4)
    args = parser.parse_args()
    print(f"load average {os.getloadavg()[0]:.2f} on {os.cpu_count()} hardware threads")
    if args.part in ("magic", "all"):
        magic(args.seeds)
    if args.part in ("qutrits", "all"):
        qutrits(args.seeds)
    if args.part in ("seven", "all"):
        seven()


if __name__ == "__main__":
    main()
