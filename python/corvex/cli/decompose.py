"""`corvex decompose`: a few stabilizer states whose span fits a state, found by the
decomposition search (--method search) or by the annealing search (--method sa)."""

from __future__ import annotations

import argparse
import math
from typing import Any

import corvex_core

from .. import distributed
from ..decomposition.search import DEFAULT_PROPOSALS, stabilizer_decomposition
from ..plots.figures import plot_decomposition_trace, plot_trace
from ..plots.style import close, state_label
from .checks import INT32_MAX, POSITIVE_INT32, CommandError, require_flags
from .cluster import cluster, run_search
from .decomposition import (SEARCH_OPTION_DEFAULTS, add_replica_options, add_save_option, add_start_option,
                            check_start, print_terms, replica_rules, save, search_run, seed_rule, terms_report)
from .memory import annealing_vectors, require_memory, require_search_memory
from .module_log import search_output
from .parsing import AddCommand, number_text
from .report import add_report_command
from .target import Target
from .threads import thread_count

# Options that belong to one method, with the value each takes there when it is not
# given (their parser default is None, so that a given one is seen).
# The command's own schedule for --method sa is short; the rest are the module's.
_ANNEALING = corvex_core.annealing_defaults()
_SEARCH = corvex_core.decomposition_search_defaults()
SA_OPTION_DEFAULTS: dict[str, Any] = {"chains": 2, "initial_temperature": 0.1, "cooling_rate": 0.9, "iterations": 200,
                      "min_temperature": 1e-4, "early_exit": _ANNEALING["early_exit_threshold"],
                      "real_qubit_moves": _ANNEALING["use_real_qubit_moves"],
                      "fixed_dimension": _ANNEALING["fixed_dimension"]}
MOVE_DEFAULTS = {method: {"two_state_prob": module["two_func_perturb_prob"],
                          "replace_prob": module["random_replace_prob"], "clifford_ratio": module["clifford_ratio"]}
                 for method, module in (("sa", _ANNEALING), ("search", _SEARCH))}


def _check_method_options(args: argparse.Namespace) -> None:
    """Refuses options of the other method, naming the flag, then gives the options
    that were not given the value of the chosen method."""
    own, other = (SA_OPTION_DEFAULTS, SEARCH_OPTION_DEFAULTS) if args.method == "sa" else (
        SEARCH_OPTION_DEFAULTS, SA_OPTION_DEFAULTS)
    for name in other:
        if getattr(args, name) not in (None, False):
            flag = "--" + name.replace("_", "-")
            raise CommandError(f"{flag} applies only to --method {'search' if args.method == 'sa' else 'sa'}.")
    for name, value in {**own, **MOVE_DEFAULTS[args.method]}.items():
        if getattr(args, name) is None:
            setattr(args, name, value)


def _probability(x: float) -> bool:
    return math.isfinite(x) and 0 <= x <= 1


def check_options(args: argparse.Namespace) -> None:
    """Refuses out-of-range options of the chosen method, naming the flag (the
    module's own messages name its parameters), a --save directory that does not
    exist."""
    _check_method_options(args)
    finite = math.isfinite
    rules = [seed_rule(args), ("--terms", 1 <= args.terms <= INT32_MAX, POSITIVE_INT32)]
    if args.method == "search":
        rules += replica_rules(args)
    else:
        rules += [
            ("--chains", 1 <= args.chains <= INT32_MAX, POSITIVE_INT32),
            ("--initial-temperature", finite(args.initial_temperature) and args.initial_temperature > 0, "positive"),
            ("--cooling-rate", finite(args.cooling_rate) and 0 < args.cooling_rate < 1, "in the open interval (0, 1)"),
            ("--iterations", 1 <= args.iterations <= INT32_MAX, POSITIVE_INT32),
            ("--min-temperature", finite(args.min_temperature) and args.min_temperature >= 0, "non-negative"),
            ("--early-exit", finite(args.early_exit) and args.early_exit >= 0, "non-negative"),
        ]
    rules += [
        ("--two-state-prob", _probability(args.two_state_prob), "in [0, 1]"),
        ("--replace-prob", _probability(args.replace_prob), "in [0, 1]"),
        ("--two-state-prob and --replace-prob", args.two_state_prob + args.replace_prob <= 1, "at most 1 together"),
        ("--clifford-ratio", _probability(args.clifford_ratio), "in [0, 1]"),
    ]
    if args.method == "search":
        rules.append(("--scheduler and --workers", args.scheduler is None and args.workers is None,
                      "used with --method sa only (the decomposition search runs on this machine)"))
    require_flags(rules)
    check_start(args)


def _decompose_by_annealing(target: Target, args: argparse.Namespace) -> dict[str, Any]:
    if not -1 <= args.fixed_dimension <= target.n:
        raise CommandError(f"--fixed-dimension must be -1 or between 0 and n = {target.n}.")
    require_memory(f"a search for {args.terms} states with {args.chains} chains on {target.label}",
                   target.n * math.log2(target.p), annealing_vectors(args.terms, args.chains, thread_count(args)))
    options = dict(initial_temperature=args.initial_temperature, cooling_rate=args.cooling_rate,
                   num_iterations_at_temp=args.iterations, min_temperature=args.min_temperature,
                   two_func_perturb_prob=args.two_state_prob, random_replace_prob=args.replace_prob,
                   use_real_qubit_moves=args.real_qubit_moves, clifford_ratio=args.clifford_ratio,
                   early_exit_threshold=args.early_exit, seed=args.seed, num_chains=args.chains,
                   fixed_dimension=args.fixed_dimension, enable_tracing=args.plot is not None,
                   return_chain_costs=True)
    with cluster(args) as client:
        terms, basis, coefficients, _, cost, trace, chain_costs = run_search(
            args, client, "annealing", corvex_core.run_sa_pauli_expansion, distributed.run_sa_pauli_expansion,
            target.vector, target.n, target.p, args.terms, [], **options)
    if args.plot is not None:
        close(plot_trace(trace, path=args.plot, title=f"Annealing trace: {state_label(target.label)} "
                                                       f"($n={target.n}$, $p={target.p}$, $k={terms}$)"))
    return {
        "state": target.label,
        "n": target.n,
        "p": target.p,
        "terms": terms,
        "method": "sa",
        "chains": args.chains,
        "seed": args.seed,
        "chain_costs": chain_costs,
        "residual": cost,
        **terms_report(basis, coefficients, target.n, target.p),
        "saved": save(args, target, basis, coefficients, cost, "sa",
                      {name: value for name, value in options.items() if name not in ("seed", "return_chain_costs")},
                      {"chain_costs": chain_costs}),
    }


def _decompose_by_search(target: Target, args: argparse.Namespace) -> dict[str, Any]:
    # Beyond p^n the module refuses the search itself, saying why; below, its count
    # of every term is checked here, to name the command's options.
    if args.terms <= len(target.vector):
        require_search_memory(f"a search for {args.terms} states with {args.replicas} replicas on {target.label}",
                              target.n, target.p, args.terms, args.replicas)
    with search_output(args, "decomposition search") as progress:
        found = stabilizer_decomposition(
            target.vector, target.n, target.p, args.terms, seed=args.seed, time_limit=args.time_limit,
            max_proposals=args.max_proposals, replicas=args.replicas, threads=args.threads, progress=progress,
            initial=args.start)
    if args.plot is not None:
        close(plot_decomposition_trace(found, path=args.plot,
                                       title=f"Decomposition search: {state_label(target.label)} "
                                             f"($n={target.n}$, $p={target.p}$, $k={args.terms}$)"))
    return {
        "state": target.label,
        "n": target.n,
        "p": target.p,
        "terms": found.k,
        "method": "search",
        "replicas": args.replicas,
        "seed": args.seed,
        **search_run(found),
        **terms_report(found.basis, found.coefficients, target.n, target.p),
        "saved": save(args, target, found.basis, found.coefficients, found.residual, "search", dict(found.settings),
                      {"stop": found.stop, "proposals": found.proposals, "seconds": found.seconds}),
    }


def decompose_report(target: Target, args: argparse.Namespace) -> dict[str, Any]:
    """Runs the chosen search on the target, saves the result if asked and returns
    the JSON-ready report."""
    if args.method == "search":
        return _decompose_by_search(target, args)
    return _decompose_by_annealing(target, args)


def print_decomposition(report: dict[str, Any]) -> None:
    print(f"Stabilizer decomposition of {report['state']} (n={report['n']}, p={report['p']}) "
          f"into {report['terms']} states")
    if report["method"] == "sa":
        for chain, cost in enumerate(report["chain_costs"]):
            print(f"  chain {chain}: best cost {cost:.6g}")
        print(f"  residual ||target - sum_j c_j phi_j|| = {report['residual']:.6g}")
    else:
        print(f"  search: {report['replicas']} replicas, {report['proposals']} proposals in "
              f"{report['seconds']:.3g} s, ended by: {report['stop']}")
        print(f"  residual ||target - sum_j c_j phi_j|| = {report['residual']:.6g}"
              f"{' (exact)' if report['exact'] else ''}")
    print_terms(report)


def add_parser(add_command: AddCommand) -> None:
    decompose = add_report_command(
        add_command, "decompose", decompose_report, print_decomposition,
        "Searches for --terms stabilizer states whose span fits the state best in the "
        "least-squares sense and prints the residual of the fit and the coefficients with the "
        "support size of each state. A residual near 0 shows the state is a sum of that many "
        "stabilizer states; the search is heuristic, so a larger residual proves nothing.",
        "--method search (the default) runs corvex.stabilizer_decomposition: replicas of "
        "restarted annealing on all cores, until the fit is exact or --max-proposals (default "
        f"{DEFAULT_PROPOSALS}) or --time-limit ends it. The same arguments give the same result "
        "unless the time limit ends the run.",
        "--method sa runs the annealing search corvex_core.run_sa_pauli_expansion with its own "
        "options (--chains, --initial-temperature, ...), and prints each chain's best cost. Its "
        "defaults are a short schedule; the module's own defaults (temperature "
        f"{_ANNEALING['initial_temperature']:g}, cooling {_ANNEALING['cooling_rate']:g}, "
        f"{_ANNEALING['num_iterations_at_temp']} proposals per level) run about a hundred times longer.",
        threads="worker threads of the search; with --method sa, the most chains run at once",
        check_options=check_options,
        plot="the search's trace: with --method search the best relative residual against the proposals, per "
             "replica and overall (log scale); with --method sa the current and best cost and the temperature")
    search = decompose.add_argument_group("search")
    search.add_argument("--method", choices=["search", "sa"], default="search",
                        help="the decomposition search, or the older annealing search")
    search.add_argument("--terms", type=int, default=2, metavar="K", help="number of stabilizer states k")
    search.add_argument("--seed", type=int, default=42, metavar="S",
                        help="seed of the search (with --method sa, chain c uses seed + c * 1000003)")
    search.add_argument("--two-state-prob", type=float, metavar="P",
                        help="probability weight of the proposal that perturbs two states (default "
                             f"{MOVE_DEFAULTS['search']['two_state_prob']:g}; {MOVE_DEFAULTS['sa']['two_state_prob']:g} "
                             "with --method sa)")
    search.add_argument("--replace-prob", type=float, metavar="P",
                        help="probability that a proposal replaces a state by a fresh random one (default "
                             f"{MOVE_DEFAULTS['search']['replace_prob']:g})")
    search.add_argument("--clifford-ratio", type=float, metavar="R",
                        help="share of the perturbations that apply a random single-gate Clifford instead "
                             f"of a projection (default {MOVE_DEFAULTS['search']['clifford_ratio']:g}; "
                             f"{MOVE_DEFAULTS['sa']['clifford_ratio']:g} with --method sa)")
    add_replica_options(search)
    add_start_option(search)
    annealing = decompose.add_argument_group("options of --method sa")
    annealing.add_argument("--chains", type=int, metavar="C", help="independent chains run in parallel "
                           f"(default {SA_OPTION_DEFAULTS['chains']})")
    annealing.add_argument("--initial-temperature", type=float, metavar="T", help="first temperature "
                           f"(default {SA_OPTION_DEFAULTS['initial_temperature']:g})")
    annealing.add_argument("--cooling-rate", type=float, metavar="R",
                           help=f"temperature factor per level, in (0, 1) (default {SA_OPTION_DEFAULTS['cooling_rate']:g})")
    annealing.add_argument("--iterations", type=int, metavar="M", help="proposals per temperature level "
                           f"(default {SA_OPTION_DEFAULTS['iterations']})")
    annealing.add_argument("--min-temperature", type=float, metavar="T",
                           help=f"the search stops below this (default {number_text(SA_OPTION_DEFAULTS['min_temperature'])})")
    annealing.add_argument("--early-exit", type=float, metavar="E",
                           help=f"stop once the best cost is at most this (default {number_text(SA_OPTION_DEFAULTS['early_exit'])})")
    annealing.add_argument("--real-qubit-moves", action="store_true",
                           help="draw only Pauli strings with an even number of Y (keeps qubit states real)")
    annealing.add_argument("--fixed-dimension", type=int, metavar="D",
                           help="-1 lets perturbations change the support of a state; 0..n keeps every state "
                                f"on an affine subspace of that dimension (default {SA_OPTION_DEFAULTS['fixed_dimension']})")
    # Added last, so that the usage line lists it after the options of --method sa.
    add_save_option(search)
