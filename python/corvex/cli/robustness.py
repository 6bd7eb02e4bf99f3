"""`corvex robustness`: the robustness of magic of a state, or of the state mixed
with the maximally mixed one, with a certified bracket, by column generation."""

from __future__ import annotations

import argparse
from typing import Any

import numpy as np

from ..magic.robustness import robustness_of_magic
from .bracket_report import bracket_fields
from .checks import CommandError, positive_float, tolerance
from .parsing import AddCommand
from .report import add_report_command
from .saving import write_saved
from .target import Target
from .threads import threads_keyword


def robustness_report(target: Target, args: argparse.Namespace) -> dict[str, Any]:
    """Computes the robustness of magic of the (depolarised) target, saves the
    decomposition if asked and returns the JSON-ready report."""
    psi = target.vector / np.linalg.norm(target.vector)
    level = args.mixed_with_identity
    rho = (1 - level) * np.outer(psi, psi.conj()) + level * np.eye(len(psi)) / len(psi)
    result = robustness_of_magic(rho, target.n, target.p, tol=args.tol, time_limit=args.time_limit,
                                 verbose=not args.quiet, **threads_keyword(args))
    saved = write_saved(args, lambda path: np.savez(
        path, states=result.states, coefficients=result.coefficients, value=result.upper_bound,
        lower_bound=result.lower_bound, upper_bound=result.upper_bound, converged=result.converged,
        dual_witness=result.dual_witness, rho=result.rho, history=np.array(result.history).reshape(-1, 2),
        n=target.n, p=target.p))
    return {
        "state": target.label,
        "n": target.n,
        "p": target.p,
        "mixed_with_identity": level,
        **bracket_fields(result, args),
        "saved": saved,
    }


def print_robustness(report: dict[str, Any]) -> None:
    mixed = f", mixed with identity {report['mixed_with_identity']:g}" if report["mixed_with_identity"] else ""
    print(f"Robustness of magic of {report['state']} (n={report['n']}, p={report['p']}{mixed})")
    if report["converged"]:
        print(f"  R          {report['value']:.10g}")
    else:
        print(f"  R          not known: {report['lower_bound']:.10g} <= R <= {report['upper_bound']:.10g}")
    print(f"  bracket    {report['lower_bound']:.10g} <= R <= {report['upper_bound']:.10g}  "
          f"(width {report['upper_bound'] - report['lower_bound']:.2g}, relative {report['gap']:.2g})")
    if report["converged"]:
        print(f"  converged to the relative tolerance {report['tol']:g}")
    else:
        reason = ("the time limit ended the run" if report["ended_by"] == "time"
                  else "the linear programs could not be solved finely enough to close the bracket")
        print(f"  not converged: {reason} before the tolerance {report['tol']:g}")
    print(f"  decomposition into {report['terms']} stabilizer projectors; sum_j |x_j| is the upper bound")
    print(f"  iterations {report['iterations']}, {report['elapsed_seconds']:.3g} s")
    if report["saved"] is not None:
        print(f"  saved states, coefficients, witness and bounds to {report['saved']}")


def check_robustness_options(args: argparse.Namespace) -> None:
    if not 0 <= args.mixed_with_identity <= 1:
        raise CommandError(f"--mixed-with-identity must lie in [0, 1], got {args.mixed_with_identity:g}.")


def add_parser(add_command: AddCommand) -> None:
    robustness = add_report_command(
        add_command, "robustness", robustness_report, print_robustness,
        "Computes the robustness of magic R = min sum_j |x_j| over the decompositions rho = sum_j x_j "
        "|s_j><s_j| into stabilizer-state projectors (corvex.robustness_of_magic) of the state's density "
        "matrix, or of (1 - P) |psi><psi| + P I / p^n with --mixed-with-identity P: linear programs over "
        "growing sets of stabilizer states, priced by an exhaustive search. It prints R with a certified "
        "bracket: the upper bound is the cost of a decomposition that rebuilds rho, the lower bound tr(W rho) "
        "for a witness W with |tr(W sigma)| <= 1 on every stabilizer state, by the exhaustive search. One "
        "line per iteration goes to standard error.",
        "Each exhaustive search visits every stabilizer state: on two cores 5 qubits take a fraction of a "
        "second, 6 qubits about 10 s of processor time.",
        threads="worker threads of each exhaustive search", check_options=check_robustness_options, cluster=False)
    options = robustness.add_argument_group("robustness")
    options.add_argument("--mixed-with-identity", type=float, default=0.0, metavar="P",
                         help="study (1 - P) |psi><psi| + P I / p^n, a depolarised state (default 0)")
    options.add_argument("--tol", type=tolerance, default=1e-8, metavar="T",
                         help="stop once upper - lower <= T * upper")
    options.add_argument("--time-limit", type=positive_float, metavar="S",
                         help="stop after about S seconds with the best bracket so far")
    options.add_argument("--save", metavar="PATH.npz",
                         help="save states (rows), coefficients, value, lower_bound, upper_bound, converged, "
                              "dual_witness, rho, history, n and p to this .npz file")
