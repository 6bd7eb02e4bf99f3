"""`corvex rank`: the smallest number of stabilizer states found to sum to a state,
an upper bound on its stabilizer rank."""

from __future__ import annotations

import argparse
from typing import Any

from ..decomposition.rank import DEFAULT_RANK_PROPOSALS, EVERY_STRATEGY, rank_search
from ..decomposition.search import STRATEGIES
from ..plots.figures import plot_decomposition_trace
from ..plots.style import close, state_label
from .checks import INT32_MAX, POSITIVE_INT32, require_flags
from .decomposition import (SEARCH_OPTION_DEFAULTS, add_replica_options, add_save_option, add_start_option,
                            check_start, print_terms, replica_rules, save, search_run, seed_rule, terms_report)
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
    check_start(args)


def rank_report(target: Target, args: argparse.Namespace) -> dict[str, Any]:
    """Runs the rank search on the target, saves the decomposition found if asked and
    returns the JSON-ready report."""
    # No k beyond p^n is tried: the computational basis holds any target.
    length = len(target.vector)
    max_terms = min(length if args.max_terms is None else args.max_terms, length)
    require_search_memory(f"a rank search up to {max_terms} states with {args.replicas} replicas on {target.label}",
                          target.n, target.p, max_terms, args.replicas)
    with search_output_per_part(args, lambda k: f"rank search, k = {k}") as progress_per_k:
        found = rank_search(target.vector if target.source is None else target.source, target.n, target.p, max_terms=max_terms, seed=args.seed,
                            time_limit=args.time_limit, max_proposals=args.max_proposals, replicas=args.replicas,
                            threads=args.threads, progress_per_k=progress_per_k, initial=args.start,
                            strategy=args.strategy, split_by=args.split_by)
    if args.plot is not None and (found.attempts or found.excluded):
        close(plot_decomposition_trace(found, path=args.plot, title=f"Rank search: {state_label(target.label)} "
                                                                    f"($n={target.n}$, $p={target.p}$)"))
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
        "excluded": list(found.excluded),
        "outcomes": [{"k": k, "outcome": said} for k, said in found.outcomes],
        "attempts": [{"k": attempt.k, **search_run(attempt)} for attempt in found.attempts],
    }
    if best is None:
        return {**report, "coefficients": [], "support_sizes": [], "generators": [], "saved": None}
    settings = {**best.settings, "max_terms": max_terms, "excluded": list(found.excluded)}
    run = {"stop": best.stop, "proposals": best.proposals, "seconds": best.seconds}
    return {**report, "residual": best.residual, **terms_report(best.basis, best.coefficients, target.n, target.p),
            "saved": save(args, target, best.basis, best.coefficients, best.residual, f"rank search: {best.method}",
                          settings, run)}


def _settled_up_to(report: dict[str, Any]) -> int:
    """The largest k of the report's outcomes (0 when none was settled or tried)."""
    return max((outcome["k"] for outcome in report["outcomes"]), default=0)


def print_rank(report: dict[str, Any]) -> None:
    print(f"Stabilizer rank search for {report['state']} (n={report['n']}, p={report['p']}), "
          f"k = 1..{report['max_terms']}")
    searched = {attempt["k"]: attempt for attempt in report["attempts"] if attempt["stop"] != "exhaustive"}
    print("     k     residual   proposals    seconds  outcome")
    for outcome in report["outcomes"]:
        attempt = searched.get(outcome["k"])
        if attempt is None:
            print(f"  {outcome['k']:4d}  {'':11s}  {'':10s}  {'':9s}  {outcome['outcome']}")
        else:
            print(f"  {attempt['k']:4d}  {attempt['residual']:11.4g}  {attempt['proposals']:10d}  "
                  f"{attempt['seconds']:9.3g}  {outcome['outcome']}")
    last = _settled_up_to(report)
    if report["k"] is None:
        if last == 0:
            print("  no k was tried")
        else:
            print(f"  no exact decomposition into at most {last} state{'s' if last > 1 else ''} was found")
        if last < report["max_terms"]:
            print(f"  k = {last + 1}..{report['max_terms']} not tried: the time limit ran out")
        return
    print(f"  smallest k found: {report['k']} (an upper bound on the stabilizer rank"
          f"{'; k - 1 is excluded, so it is the rank' if report['k'] - 1 in report['excluded'] else ''})")
    print_terms(report)


def add_parser(add_command: AddCommand) -> None:
    rank = add_report_command(
        add_command, "rank", rank_report, print_rank,
        "Tries k = 1, 2, ... stabilizer states with the decomposition search "
        "(corvex.rank_search) and prints, for each k, what is known: \"excluded (exhaustive)\" "
        "when no k states can do (k = 1 unless the state is a stabilizer state; k = 2 by trying every "
        "pair of stabilizer states, where there are at most 4000), \"found\", or \"not found within "
        "N proposals\", which proves nothing; then the smallest k whose decomposition is exact with "
        "its coefficients and each state's generators. That k is an upper bound on the stabilizer rank "
        "of the state, and the rank itself when k - 1 is excluded. A circuit (--qasm, --qiskit-circuit) of "
        "Clifford, T, CS and CCZ gates, a catalogue state with a shipped record, or an exact --start gives a "
        "decomposition to begin with: no k from its count on is searched, and the search goes down from it, each "
        "k seeded from the one above with a term dropped, until two k in a row are not found.",
        f"Each k is limited to --max-proposals proposals (default {DEFAULT_RANK_PROPOSALS}); "
        "--time-limit limits the whole search, each k getting an equal share of what remains. "
        "The same arguments give the same result unless the time limit ends an attempt.",
        threads="worker threads of the search", check_options=check_options, cluster=False,
        plot="the best relative residual against the proposals for each k searched (log scale), or the "
             "residual of each k tried with the k excluded shaded when no k needed a search")
    options = rank.add_argument_group("search")
    options.add_argument("--max-terms", type=int, metavar="K",
                         help="the largest k tried (default p^n, the number of amplitudes)")
    options.add_argument("--seed", type=int, default=0, metavar="S", help="seed of the search")
    add_replica_options(options)
    options.add_argument("--strategy", choices=(*STRATEGIES, EVERY_STRATEGY), default="search",
                         help="search: the search of the target (default); split: the symmetry split, the "
                              "target's components in the eigenspaces of a Weyl operator searched apart (an even "
                              "share of each k and of the budget each) and fitted together; frame: the search in "
                              "the canonical frame, local Cliffords that make the target as real as they can, with "
                              "the real moves, the terms mapped back; all: each of them on each k in turn, "
                              "with a third of its budget each, until one is exact")
    options.add_argument("--split-by", metavar="WEYL",
                         help="the Weyl operator of --strategy split, as \"+ Y Y Y\" (default: the P^n with "
                              "the smallest |<t|P^n|t>|, Y^n for H^n, Z^n for T^n)")
    add_start_option(options)
    add_save_option(options)
