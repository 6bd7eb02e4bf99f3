"""The `corvex` command: stabilizer fidelity and stabilizer decompositions of a state
from the shell. Run without arguments for a short demonstration."""

from __future__ import annotations

import argparse
import contextlib
import json
import math
import os
import re
import sys
import tempfile
import textwrap
import threading
from dataclasses import dataclass
from functools import partial
from typing import Any, Callable, Iterator, Mapping, Sequence

import numpy as np

import corvex_core

from .catalogue import CATALOGUE, State, haar_random_state, named_state
from .extent import stabilizer_extent
from .stabilizer import StabilizerDescription, describe_stabilizer_state

EXTENT_NOTE = (
    "extent_lb is ceil(1/F_max), the value the module returns. The bound that holds "
    "for the stabilizer extent xi is xi >= 1/F_max, not its ceiling, since the extent "
    "need not be an integer: for the qubit T state xi = 4 - 2 sqrt 2 = 1.17 while "
    "ceil(1/F_max) = 2. corvex prints 1/F_max beside extent_lb."
)

COST_NOTE = (
    "The states checked are counted as parameterisations of the straightforward enumeration "
    "(7560 for 3 qubits, 575504 for 4; 41580 for 3 qutrits), a number that grows like "
    "p^(n^2/2). The search itself visits each distinct stabilizer state once and skips those "
    "that cannot beat the best found: on two cores 7 qubits take about 0.1 s, 8 qubits about "
    "5 s, 5 qutrits about 0.15 s, and each further qudit multiplies the time by roughly 2 p^n. "
    "Finding the closest state takes a second search of about the same length."
)

CHAIN_LINE = re.compile(r"^  Chain (\d+) finished: cost=(\S+), error=")


class _HelpFormatter(argparse.ArgumentDefaultsHelpFormatter, argparse.RawDescriptionHelpFormatter):
    """Shows the default of every option that has one and keeps the paragraphs of
    the descriptions (filled by _paragraphs)."""

    def _get_help_string(self, action: argparse.Action) -> str | None:
        if action.default is None or action.default is False:
            return action.help
        return super()._get_help_string(action)


def _paragraphs(*texts: str) -> str:
    return "\n\n".join(textwrap.fill(text, 79) for text in texts)


@dataclass
class Target:
    label: str
    vector: State
    n: int
    p: int


def _prime_power(length: int) -> tuple[int, int] | None:
    """(p, n) with p prime and p^n = length, or None when there are none."""
    if length < 2:
        return None
    # The smallest factor is prime; without one up to the square root, length is prime.
    p = next((d for d in range(2, math.isqrt(length) + 1) if length % d == 0), length)
    n = 0
    while length % p == 0:
        length //= p
        n += 1
    return (p, n) if length == 1 else None


def _load_target(args: argparse.Namespace) -> Target:
    if args.file is not None:
        vector = np.load(args.file).astype(np.complex128)
        if vector.ndim != 1:
            raise ValueError(f"{args.file} holds an array of shape {vector.shape}; a state is one-dimensional.")
        shape = _prime_power(len(vector))
        if shape is None:
            raise ValueError(f"{args.file} holds {len(vector)} amplitudes; a state of n qudits of prime "
                             "dimension p has p^n (n >= 1).")
        norm = np.linalg.norm(vector)
        if not np.isfinite(norm) or norm == 0:
            raise ValueError(f"{args.file} holds a zero or non-finite vector.")
        p, n = shape
        return Target(str(args.file), vector / norm, n, p)
    if args.state == "haar":
        vector = haar_random_state(args.qudits, args.dimension, args.random_seed)
        return Target(f"haar (seed {args.random_seed})", vector, args.qudits, args.dimension)
    vector, n, p = named_state(args.state, args.copies)
    label = args.state if args.copies == 1 else f"{args.state}^{args.copies}"
    return Target(label, vector, n, p)


@contextlib.contextmanager
def _native_stderr(echo: bool) -> Iterator[list[str]]:
    """Sends what the module writes to standard error into a file for the length of
    the block, copying it on to the real standard error as it comes when `echo`.
    The yielded list receives the lines once the block has ended."""
    lines: list[str] = []
    sys.stderr.flush()
    saved = os.dup(2)
    with tempfile.TemporaryFile() as log:
        os.dup2(log.fileno(), 2)
        stop = threading.Event()

        def forward() -> None:
            position = 0
            while True:
                finished = stop.wait(0.1)
                while chunk := os.pread(log.fileno(), 1 << 16, position):
                    position += len(chunk)
                    if echo:
                        os.write(saved, chunk)
                if finished:
                    return

        pump = threading.Thread(target=forward, daemon=True)
        pump.start()
        try:
            yield lines
        finally:
            stop.set()
            pump.join()
            os.dup2(saved, 2)
            os.close(saved)
            log.seek(0)
            lines.extend(log.read().decode(errors="replace").splitlines())


def _fidelity_searches(target: Target) -> tuple[Mapping[str, Any], float, StabilizerDescription]:
    """The exhaustive search's result, and the closest stabilizer state with its overlap."""
    result = corvex_core.max_stabilizer_fidelity(target.vector, target.n, target.p)
    # Knowing F_max, the closest-state search prunes every branch that cannot reach it.
    overlaps, states = corvex_core.closest_stabilizer_states(target.vector, target.n, target.p, 1,
                                                             min_overlap=result["f_max"] * (1 - 1e-9))
    return result, float(overlaps[0]), describe_stabilizer_state(states[0], target.n, target.p)


def fidelity_report(target: Target, args: argparse.Namespace) -> dict[str, Any]:
    """Runs the exhaustive search on the target and returns the JSON-ready report."""
    if args.quiet:
        with _native_stderr(echo=False):
            result, overlap, closest = _fidelity_searches(target)
    else:
        result, overlap, closest = _fidelity_searches(target)
    f_max = result["f_max"]
    return {
        "state": target.label,
        "n": target.n,
        "p": target.p,
        "f_max": f_max,
        "extent_lb": result["extent_lb"],
        "inverse_f_max": 1.0 / f_max if f_max > 0 else math.inf,
        "total_states": result["total_states"],
        "elapsed_seconds": result["elapsed_seconds"],
        "per_k": [{"k": k, "states": count, "f_max": best}
                  for k, (count, best) in enumerate(zip(result["states_per_k"], result["f_max_per_k"]))],
        "closest_state": {
            "fidelity": overlap,
            "k": closest.k,
            "offset": list(closest.offset),
            "support_basis": [list(row) for row in closest.support_basis],
            "stabilizers": [str(generator) for generator in closest.stabilizers],
        },
    }


def print_fidelity(report: dict[str, Any]) -> None:
    print(f"Stabilizer fidelity of {report['state']} (n={report['n']}, p={report['p']})")
    print(f"  F_max      {report['f_max']:.10g}")
    print(f"  extent_lb  {report['extent_lb']:<12d}ceil(1/F_max)")
    print(f"  1/F_max    {report['inverse_f_max']:<12.6g}the bound that holds: xi >= 1/F_max")
    print(f"  checked {report['total_states']} states in {report['elapsed_seconds']:.3g} s")
    print("     k        states       best F")
    for row in report["per_k"]:
        print(f"  {row['k']:4d}  {row['states']:12d}  {row['f_max']:11.6g}")
    closest = report["closest_state"]
    print(f"  closest stabilizer state: F={closest['fidelity']:.6g}, k={closest['k']}, support "
          f"{closest['offset']} + span{closest['support_basis']}, stabilized by")
    for generator in closest["stabilizers"]:
        print(f"    {generator}")


def decompose_report(target: Target, args: argparse.Namespace) -> dict[str, Any]:
    """Runs the annealing search on the target, saves the result if asked and
    returns the JSON-ready report."""
    with _native_stderr(echo=not args.quiet) as log:
        terms, basis, coefficients, _, cost, _ = corvex_core.run_sa_pauli_expansion(
            target.vector, target.n, target.p, args.terms, [],
            initial_temperature=args.initial_temperature, cooling_rate=args.cooling_rate,
            num_iterations_at_temp=args.iterations, min_temperature=args.min_temperature,
            two_func_perturb_prob=args.two_state_prob, random_replace_prob=args.replace_prob,
            use_real_qubit_moves=args.real_qubit_moves, clifford_ratio=args.clifford_ratio,
            early_exit_threshold=args.early_exit, seed=args.seed, num_chains=args.chains,
            fixed_dimension=args.fixed_dimension)
    # The module reports each chain's cost only in its log (six significant digits).
    chain_costs = [float(match.group(2)) for match in map(CHAIN_LINE.match, log) if match]
    if args.chains == 1:
        chain_costs = [cost]
    if args.save is not None:
        rows = np.array(basis, dtype=np.complex128).reshape(len(basis), len(target.vector))
        np.savez(args.save, basis=rows, coefficients=coefficients, target=target.vector, n=target.n, p=target.p)
    return {
        "state": target.label,
        "n": target.n,
        "p": target.p,
        "terms": terms,
        "chains": args.chains,
        "seed": args.seed,
        "chain_costs": chain_costs,
        "residual": cost,
        "coefficients": [[c.real, c.imag] for c in coefficients],
        "support_sizes": [int(np.count_nonzero(np.abs(state) > 1e-12)) for state in basis],
        "saved": None if args.save is None else str(args.save),
    }


def print_decomposition(report: dict[str, Any]) -> None:
    print(f"Stabilizer decomposition of {report['state']} (n={report['n']}, p={report['p']}) "
          f"into {report['terms']} states")
    for chain, cost in enumerate(report["chain_costs"]):
        print(f"  chain {chain}: best cost {cost:.6g}")
    print(f"  residual ||target - sum_j c_j phi_j|| = {report['residual']:.6g}")
    print("     j  coefficient            support")
    for j, ((re_part, im_part), support) in enumerate(zip(report["coefficients"], report["support_sizes"])):
        print(f"  {j:4d}  {re_part:+.6f}{im_part:+.6f}i  {support:7d}")
    if report["saved"] is not None:
        print(f"  saved basis and coefficients to {report['saved']}")


def extent_report(target: Target, args: argparse.Namespace) -> dict[str, Any]:
    """Computes the stabilizer extent of the target, saves the decomposition if asked
    and returns the JSON-ready report."""
    with _native_stderr(echo=False) if args.quiet else contextlib.nullcontext():
        result = stabilizer_extent(target.vector, target.n, target.p, tol=args.tol, time_limit=args.time_limit,
                                   verbose=not args.quiet)
    if args.save is not None:
        np.savez(args.save, states=result.states, coefficients=result.coefficients, value=result.value,
                 lower_bound=result.lower_bound, upper_bound=result.upper_bound, converged=result.converged,
                 history=np.array(result.history).reshape(-1, 2), target=target.vector, n=target.n, p=target.p)
    return {
        "state": target.label,
        "n": target.n,
        "p": target.p,
        "value": result.value,
        "lower_bound": result.lower_bound,
        "upper_bound": result.upper_bound,
        "gap": result.gap,
        "tol": args.tol,
        "converged": result.converged,
        "terms": len(result.states),
        "iterations": result.iterations,
        "exhaustive_searches": result.oracle_calls,
        "elapsed_seconds": result.seconds,
        "history": [list(bounds) for bounds in result.history],
        "saved": None if args.save is None else str(args.save),
    }


def print_extent(report: dict[str, Any]) -> None:
    print(f"Stabilizer extent of {report['state']} (n={report['n']}, p={report['p']})")
    print(f"  xi         {report['value']:.10g}")
    print(f"  bracket    {report['lower_bound']:.10g} <= xi <= {report['upper_bound']:.10g}  "
          f"(width {report['upper_bound'] - report['lower_bound']:.2g}, relative {report['gap']:.2g})")
    if report["converged"]:
        print(f"  converged to the relative tolerance {report['tol']:g}")
    else:
        print(f"  not converged: the time limit ended the run before the tolerance {report['tol']:g}")
    print(f"  decomposition into {report['terms']} stabilizer states; (sum_j |c_j|)^2 is the upper bound")
    print(f"  iterations {report['iterations']}, exhaustive searches {report['exhaustive_searches']}, "
          f"{report['elapsed_seconds']:.3g} s")
    if report["saved"] is not None:
        print(f"  saved states, coefficients and bounds to {report['saved']}")


def _run_report(args: argparse.Namespace, build: Callable[[Target, argparse.Namespace], dict[str, Any]],
                show: Callable[[dict[str, Any]], None]) -> None:
    report = build(_load_target(args), args)
    if args.json:
        print(json.dumps(report))
    else:
        show(report)


def _run_states(args: argparse.Namespace) -> None:
    for name, entry in CATALOGUE.items():
        print(f"  {name:9s} p={entry.p}, {entry.qudits_per_copy} qudit(s) per copy: {entry.description}")
    print("  haar      a seeded Haar-random state (--qudits, --dimension, --random-seed)")


def _run_demo(args: argparse.Namespace) -> None:
    print("corvex demonstration: the CCZ state of three qubits.\n")
    print("$ corvex fidelity --state ccz", flush=True)
    main(["fidelity", "--state", "ccz"])
    print("\n$ corvex decompose --state ccz --terms 2", flush=True)
    main(["decompose", "--state", "ccz", "--terms", "2"])
    print("\nThe log lines on standard error come from the module; the README explains them.")
    print("More: corvex --help, corvex fidelity --help, corvex decompose --help, corvex states.")


def _add_state_options(parser: argparse.ArgumentParser) -> None:
    source = parser.add_argument_group("state to study")
    choice = source.add_mutually_exclusive_group()
    choice.add_argument("--state", choices=[*CATALOGUE, "haar"], default="ccz",
                        help="a catalogue state (list them with `corvex states`)")
    choice.add_argument("--file", metavar="PATH.npy",
                        help="a one-dimensional .npy array of p^n amplitudes (p prime, found from the "
                             "length), normalised before use; replaces --state")
    source.add_argument("--copies", type=int, default=1, metavar="K",
                        help="tensor power of the catalogue state (the single-qudit states then have K qudits)")
    source.add_argument("--qudits", type=int, default=2, metavar="N", help="number of qudits of --state haar")
    source.add_argument("--dimension", type=int, default=3, metavar="P", help="qudit dimension of --state haar")
    source.add_argument("--random-seed", type=int, default=0, metavar="S", help="seed of --state haar")
    output = parser.add_argument_group("output")
    output.add_argument("--json", action="store_true", help="print one JSON object instead of the text report")
    output.add_argument("--quiet", action="store_true", help="drop the module's log lines on standard error")


def _positive_float(text: str) -> float:
    value = float(text)
    if not value > 0:
        raise argparse.ArgumentTypeError(f"must be positive, got {text}")
    return value


def _add_extent_command(add_command: Callable[..., argparse.ArgumentParser]) -> None:
    extent = add_command(
        "extent", partial(_run_report, build=extent_report, show=print_extent),
        "the stabilizer extent with certified bounds, by column generation",
        "Computes the stabilizer extent xi = min (sum_j |c_j|)^2 over the decompositions psi = sum_j c_j s_j "
        "into stabilizer states (corvex.stabilizer_extent): cone programs over growing sets of stabilizer "
        "states, priced by the exhaustive search. It prints xi with a certified bracket: the upper bound is "
        "the cost of a decomposition that rebuilds the state, the lower bound comes from a dual vector y and "
        "the exhaustive search, |<y|psi>|^2 / max_s |<s|y>|^2. One line per iteration goes to standard error.",
        "Each iteration costs an exhaustive search or a cone program over a few p^n states: on two cores "
        "6 qubits take seconds, 8 qubits and 5 qutrits minutes.")
    _add_state_options(extent)
    options = extent.add_argument_group("extent")
    options.add_argument("--tol", type=_positive_float, default=1e-8, metavar="T",
                         help="stop once upper - lower <= T * upper")
    options.add_argument("--time-limit", type=_positive_float, metavar="S",
                         help="stop after about S seconds with the best bracket so far")
    options.add_argument("--save", metavar="PATH.npz",
                         help="save states (rows), coefficients, value, lower_bound, upper_bound, converged, "
                              "history, target, n and p to this .npz file")


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="corvex", formatter_class=_HelpFormatter,
        description=_paragraphs("Stabilizer structure of states of n qudits of prime dimension p. Without a "
                                "command, runs a short demonstration on the CCZ state (corvex demo)."),
        epilog=_paragraphs(EXTENT_NOTE))
    commands = parser.add_subparsers(dest="command", metavar="COMMAND")

    def add_command(name: str, run: Callable[[argparse.Namespace], None], summary: str,
                    *paragraphs: str) -> argparse.ArgumentParser:
        command = commands.add_parser(name, formatter_class=_HelpFormatter, help=summary,
                                      description=_paragraphs(*paragraphs))
        command.set_defaults(run=run)
        return command

    add_command("demo", _run_demo, "the short demonstration (default)",
                "Runs `corvex fidelity` and `corvex decompose` on the CCZ state.")
    add_command("states", _run_states, "list the catalogue states", "Lists the states that --state accepts.")
    fidelity = add_command(
        "fidelity", partial(_run_report, build=fidelity_report, show=print_fidelity),
        "largest stabilizer fidelity F_max by exhaustive search",
        "Finds F_max = max |<phi|psi>|^2 over all stabilizer states phi by exhaustive search "
        "(corvex_core.max_stabilizer_fidelity) and prints F_max, extent_lb, 1/F_max, the best "
        "fidelity and number of states for each subspace dimension k, and a closest stabilizer state "
        "(corvex_core.closest_stabilizer_states): its support and its stabilizer generators, "
        "u^t X^a Z^b on each qudit with u = i for qubits and w = exp(2 pi i/p) otherwise.",
        EXTENT_NOTE, COST_NOTE)
    _add_state_options(fidelity)

    decompose = add_command(
        "decompose", partial(_run_report, build=decompose_report, show=print_decomposition),
        "a few stabilizer states whose span fits the state, by simulated annealing",
        "Searches for --terms stabilizer-like states whose span fits the state best in the "
        "least-squares sense (corvex_core.run_sa_pauli_expansion) and prints each chain's best "
        "cost, the residual of the fit and the coefficients with the support size of each state. "
        "A residual near 0 shows the state is a sum of that many stabilizer states; the search is "
        "heuristic, so a larger residual proves nothing.",
        "The defaults are a short schedule; the module's own defaults (temperature 1, cooling "
        "0.99, 1000 proposals per level) run about a hundred times longer.")
    _add_state_options(decompose)
    _add_extent_command(add_command)
    search = decompose.add_argument_group("search")
    search.add_argument("--terms", type=int, default=2, metavar="K", help="number of stabilizer states k")
    search.add_argument("--chains", type=int, default=2, metavar="C", help="independent chains run in parallel")
    search.add_argument("--seed", type=int, default=42, metavar="S", help="base seed; chain c uses seed + c * 1000003")
    search.add_argument("--initial-temperature", type=float, default=0.1, metavar="T", help="first temperature")
    search.add_argument("--cooling-rate", type=float, default=0.9, metavar="R", help="temperature factor per level, in (0, 1)")
    search.add_argument("--iterations", type=int, default=200, metavar="M", help="proposals per temperature level")
    search.add_argument("--min-temperature", type=float, default=1e-4, metavar="T", help="the search stops below this")
    search.add_argument("--early-exit", type=float, default=1e-9, metavar="E", help="stop once the best cost is at most this")
    search.add_argument("--two-state-prob", type=float, default=0.1, metavar="P",
                        help="probability weight of the proposal that perturbs two states")
    search.add_argument("--replace-prob", type=float, default=0.01, metavar="P",
                        help="probability that a proposal replaces a state by a fresh random one")
    search.add_argument("--clifford-ratio", type=float, default=0.0, metavar="R",
                        help="share of the perturbations that apply a random single-gate Clifford instead "
                             "of a Pauli-string projection")
    search.add_argument("--real-qubit-moves", action="store_true",
                        help="draw only Pauli strings with an even number of Y (keeps qubit states real)")
    search.add_argument("--fixed-dimension", type=int, default=-1, metavar="D",
                        help="-1 lets perturbations change the support of a state; 0..n keeps every state "
                             "on an affine subspace of that dimension")
    search.add_argument("--save", metavar="PATH.npz",
                        help="save basis (k x p^n), coefficients, target, n and p to this .npz file")
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    """Entry of the `corvex` command; returns the exit status."""
    args = build_parser().parse_args(argv)
    run = getattr(args, "run", _run_demo)
    try:
        run(args)
        sys.stdout.flush()  # before a following search writes to standard error
    except KeyboardInterrupt:
        print("corvex: interrupted", file=sys.stderr)
        return 130
    except (ValueError, OSError, MemoryError) as error:
        print(f"corvex: error: {error}", file=sys.stderr)
        return 2
    return 0
