"""`corvex extent`: the stabilizer extent of a state with a certified bracket, by
column generation."""

from __future__ import annotations

import argparse
from typing import Any

import numpy as np

from .. import distributed
from ..extent.extent import stabilizer_extent
from ..plots.figures import plot_extent_history
from ..plots.style import close, state_label
from .bracket_report import bracket_fields
from .checks import positive_float, tolerance
from .cluster import cluster, run_search
from .parsing import AddCommand
from .report import add_report_command
from .saving import write_saved
from .target import Target


def extent_report(target: Target, args: argparse.Namespace) -> dict[str, Any]:
    """Computes the stabilizer extent of the target, saves the decomposition if asked
    and returns the JSON-ready report."""
    with cluster(args) as client:
        result = run_search(args, client, "extent", stabilizer_extent, distributed.stabilizer_extent,
                            target.vector, target.n, target.p, tol=args.tol, time_limit=args.time_limit,
                            verbose=not args.quiet)
    if args.plot is not None:
        close(plot_extent_history(result, path=args.plot, title=f"Bounds on the stabilizer extent: "
                                                                f"{state_label(target.label)} ($n={target.n}$, $p={target.p}$)"))
    saved = write_saved(args, lambda path: np.savez(
        path, states=result.states, coefficients=result.coefficients, value=result.upper_bound,
        lower_bound=result.lower_bound, upper_bound=result.upper_bound, converged=result.converged,
        history=np.array(result.history).reshape(-1, 2), target=target.vector, n=target.n, p=target.p))
    return {
        "state": target.label,
        "n": target.n,
        "p": target.p,
        **bracket_fields(result, args),
        "exhaustive_searches": result.oracle_calls,
        "saved": saved,
    }


_NOT_CONVERGED = {
    "time": "the time limit ended the run",
    "precision": "the cone programs, solved as finely as they can be, no longer narrowed the bracket",
}


def print_extent(report: dict[str, Any]) -> None:
    print(f"Stabilizer extent of {report['state']} (n={report['n']}, p={report['p']})")
    bracket = (f"{report['lower_bound']:.10g} <= xi <= {report['upper_bound']:.10g}  "
               f"(width {report['upper_bound'] - report['lower_bound']:.2g}, relative {report['gap']:.2g})")
    if report["converged"]:
        print(f"  xi         {report['value']:.10g}")
        print(f"  bracket    {bracket}")
        print(f"  converged to the relative tolerance {report['tol']:g}")
    else:
        # Only the bracket is known: no value inside it is shown as xi.
        print(f"  xi         not known: {bracket}")
        print(f"  not converged: {_NOT_CONVERGED[report['ended_by']]} before the tolerance {report['tol']:g}")
    print(f"  decomposition into {report['terms']} stabilizer states; (sum_j |c_j|)^2 is the upper bound")
    print(f"  iterations {report['iterations']}, exhaustive searches {report['exhaustive_searches']}, "
          f"{report['elapsed_seconds']:.3g} s")
    if report["saved"] is not None:
        print(f"  saved states, coefficients and bounds to {report['saved']}")


def add_parser(add_command: AddCommand) -> None:
    extent = add_report_command(
        add_command, "extent", extent_report, print_extent,
        "Computes the stabilizer extent xi = min (sum_j |c_j|)^2 over the decompositions psi = sum_j c_j s_j "
        "into stabilizer states (corvex.stabilizer_extent): cone programs over growing sets of stabilizer "
        "states, priced by the exhaustive search. It prints xi with a certified bracket: the upper bound is "
        "the cost of a decomposition that rebuilds the state, the lower bound comes from a dual vector y and "
        "the exhaustive search, |<y|psi>|^2 / max_s |<s|y>|^2. One line per iteration goes to standard error.",
        "Each iteration costs an exhaustive search or a cone program over a few p^n states: on two cores "
        "6 qubits take seconds, 8 qubits and 5 qutrits minutes.",
        threads="worker threads of each exhaustive search", plot="the lower and upper bounds against the iteration")
    options = extent.add_argument_group("extent")
    options.add_argument("--tol", type=tolerance, default=1e-8, metavar="T",
                         help="stop once upper - lower <= T * upper")
    options.add_argument("--time-limit", type=positive_float, metavar="S",
                         help="stop after about S seconds with the best bracket so far")
    options.add_argument("--save", metavar="PATH.npz",
                         help="save states (rows), coefficients, value, lower_bound, upper_bound, converged, "
                              "history, target, n and p to this .npz file (.npz is added when PATH does not end "
                              "in it)")
