"""`corvex rank`: the smallest number of stabilizer states found to sum to a state,
an upper bound on its stabilizer rank."""

from __future__ import annotations

import argparse
from typing import Any

from ..plots import plot_decomposition_trace
from ..rank import DEFAULT_RANK_PROPOSALS, rank_search
from .checks import INT32_MAX, POSITIVE_INT32, require_flags
from .decomposition import (SEARCH_OPTION_DEFAULTS, add_replica_options, add_save_option, print_terms,
                            replica_rules, save, search_run, seed_rule, terms_report)
from .memory import require_search_memory
from .module_log import search_output_per_part
from .parsing import AddCommand
from .report import add_report_command
from .target import Target


def check_options(args: argparse.Namespace) -> None:
    """Gives the options of the search that were not given their value, then refuses
    out-of-range ones, naming the flag."""
    for name, value in SEARCH_OPTION_DEFAULTS.items():
        if getattr(args, name) is None:
            setattr(args, name, value)
    require_flags([
        seed_rule(args),
        ("--max-terms", args.max_terms is None or 1 <= args.max_terms <= INT32_MAX, POSITIVE_INT32),
        *replica_rules(args),
    ])


def rank_report(target: Target, args: argparse.Namespace) -> dict[str, Any]:
    """Runs the rank search on the target, saves the decomposition found if asked and
    returns the JSON-ready report."""
    # No k beyond p^n is tried: the computational basis holds any target.
    length = len(target.vector)
    max_terms = min(length if args.max_terms is None else args.max_terms, length)
    require_search_memory(f"a rank search up to {max_terms} states with {args.replicas} replicas on {target.label}",
                          target.n, target.p, max_terms, args.replicas)
    with search_output_per_part(args, lambda k: f"rank search, k = {k}") as progress_per_k:
        found = rank_search(target.vector, target.n, target.p, max_terms=max_terms, seed=args.seed,
                            time_limit=args.time_limit, max_proposals=args.max_proposals, replicas=args.replicas,
                            threads=args.threads, progress_per_k=progress_per_k)
    if args.plot is not None and found.attempts:
        plot_decomposition_trace(found, path=args.plot, title=f"Rank search: {target.label} "
                                                              f"(n={target.n}, p={target.p})")
    best = found.decomposition
    report: dict[str, Any] = {
        "state": target.label,
        "n": target.n,
        "p": target.p,
        "max_terms": max_terms,
        "replicas": args.replicas,
        "seed": args.seed,
        "k": found.k,
        "seconds": found.seconds,
        "attempts": [{"k": attempt.k, **search_run(attempt)} for attempt in found.attempts],
    }
    if best is None:
        return {**report, "coefficients": [], "support_sizes": [], "saved": None}
    return {**report, "residual": best.residual, **terms_report(best.basis, best.coefficients),
            "saved": save(args, target, best.basis, best.coefficients)}


def print_rank(report: dict[str, Any]) -> None:
    print(f"Stabilizer rank search for {report['state']} (n={report['n']}, p={report['p']}), "
          f"k = 1..{report['max_terms']}")
    print("     k     residual   proposals    seconds  ended by")
    for attempt in report["attempts"]:
        print(f"  {attempt['k']:4d}  {attempt['residual']:11.4g}  {attempt['proposals']:10d}  "
              f"{attempt['seconds']:9.3g}  {attempt['stop']}")
    if report["k"] is None:
        print(f"  no exact decomposition found with at most {report['max_terms']} states")
        return
    print(f"  smallest k found: {report['k']} (an upper bound on the stabilizer rank)")
    print_terms(report)


def add_parser(add_command: AddCommand) -> None:
    rank = add_report_command(
        add_command, "rank", rank_report, print_rank,
        "the smallest number of stabilizer states found to sum to the state",
        "Tries k = 1, 2, ... stabilizer states with the decomposition search "
        "(corvex.rank_search) and prints, for each k tried, the residual, the proposals and the "
        "time, then the smallest k whose decomposition is exact with its coefficients. That k is "
        "an upper bound on the stabilizer rank of the state; a k that was not found proves nothing.",
        f"Each k is limited to --max-proposals proposals (default {DEFAULT_RANK_PROPOSALS}); "
        "--time-limit limits the whole search, each k getting an equal share of what remains. "
        "The same arguments give the same result unless the time limit ends an attempt.",
        threads="worker threads of the search", check_options=check_options, cluster=False,
        plot="the best relative residual against the proposals for each k tried (log scale)")
    options = rank.add_argument_group("search")
    options.add_argument("--max-terms", type=int, metavar="K",
                         help="the largest k tried (default p^n, the number of amplitudes)")
    options.add_argument("--seed", type=int, default=0, metavar="S", help="seed of the search")
    add_replica_options(options)
    add_save_option(options)
