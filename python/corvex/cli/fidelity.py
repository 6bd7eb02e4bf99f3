"""`corvex fidelity`: the largest stabilizer fidelity F_max of a state by exhaustive
search, its best fidelity per subspace dimension, and a closest stabilizer state."""

from __future__ import annotations

import argparse
import math
from typing import Any, Mapping

import corvex_core

from .. import distributed
from ..base.stabilizer import StabilizerDescription, describe_stabilizer_state, stabilizer_state_count
from ..plots.figures import plot_fidelity_per_k
from ..plots.style import close, state_label
from .cluster import cluster, run_search
from .notes import COST_NOTE, EXTENT_NOTE
from .parsing import AddCommand
from .report import add_report_command
from .target import Target


def fidelity_report(target: Target, args: argparse.Namespace) -> dict[str, Any]:
    """Runs the exhaustive search on the target, and a second one for a closest
    state (on a cluster with --scheduler or --workers; where the module refuses it,
    the report gives its message instead), draws the fidelity per k if asked and
    returns the JSON-ready report."""
    result: Mapping[str, Any]
    state = (target.vector, target.n, target.p)
    closest: StabilizerDescription | None = None
    refused = None
    with cluster(args) as client:
        result = run_search(args, client, "F_max search", corvex_core.max_stabilizer_fidelity,
                            distributed.max_stabilizer_fidelity, *state)
        # Knowing F_max, the closest-state search prunes every branch that cannot reach it.
        # Should the module refuse it (before any work: its rows need memory of their
        # own), F_max is reported still, with the module's message.
        try:
            overlaps, states = run_search(args, client, "closest state", corvex_core.closest_stabilizer_states,
                                          distributed.closest_stabilizer_states, *state, 1,
                                          min_overlap=result["f_max"] * (1 - 1e-9))
            closest = describe_stabilizer_state(states[0], target.n, target.p)
        except ValueError as error:
            refused = str(error)
    if args.plot is not None:
        close(plot_fidelity_per_k(result, path=args.plot, title=f"Best fidelity per $k$: {state_label(target.label)} "
                                                                f"($n={target.n}$, $p={target.p}$)"))
    f_max = result["f_max"]
    return {
        "state": target.label,
        "n": target.n,
        "p": target.p,
        "f_max": f_max,
        "extent_lb": result["extent_lb"],
        "inverse_f_max": 1.0 / f_max if f_max > 0 else math.inf,
        "parameterisations": result["total_states"],
        "distinct_stabilizer_states": stabilizer_state_count(target.n, target.p),
        "elapsed_seconds": result["elapsed_seconds"],
        "per_k": [{"k": k, "parameterisations": count, "f_max": best}
                  for k, (count, best) in enumerate(zip(result["states_per_k"], result["f_max_per_k"]))],
        "closest_state": None if closest is None else {
            "fidelity": float(overlaps[0]),
            "k": closest.k,
            "offset": list(closest.offset),
            "support_basis": [list(row) for row in closest.support_basis],
            "stabilizers": [str(generator) for generator in closest.stabilizers],
        },
        **({} if refused is None else {"closest_state_refused": refused}),
    }


def print_fidelity(report: dict[str, Any]) -> None:
    print(f"Stabilizer fidelity of {report['state']} (n={report['n']}, p={report['p']})")
    print(f"  F_max      {report['f_max']:.10g}")
    print(f"  extent_lb  {report['extent_lb']:<12d}ceil(1/F_max)")
    print(f"  1/F_max    {report['inverse_f_max']:<12.6g}the bound that holds: xi >= 1/F_max")
    print(f"  checked {report['parameterisations']} parameterisations in {report['elapsed_seconds']:.3g} s; "
          f"there are {report['distinct_stabilizer_states']} distinct stabilizer states")
    print("     k  parameterisations       best F")
    for row in report["per_k"]:
        print(f"  {row['k']:4d}  {row['parameterisations']:17d}  {row['f_max']:11.6g}")
    closest = report["closest_state"]
    if closest is None:
        print(f"  closest stabilizer state: not searched: {report['closest_state_refused']}")
        return
    print(f"  closest stabilizer state: F={closest['fidelity']:.6g}, k={closest['k']}, support "
          f"{closest['offset']} + span{closest['support_basis']}, stabilized by")
    for generator in closest["stabilizers"]:
        print(f"    {generator}")


def add_parser(add_command: AddCommand) -> None:
    add_report_command(
        add_command, "fidelity", fidelity_report, print_fidelity,
        "Finds F_max = max |<phi|psi>|^2 over all stabilizer states phi by exhaustive search "
        "(corvex_core.max_stabilizer_fidelity) and prints F_max, extent_lb, 1/F_max, the best "
        "fidelity and number of states for each subspace dimension k, and a closest stabilizer state "
        "(corvex_core.closest_stabilizer_states): its support and its stabilizer generators, "
        "u^t X^a Z^b on each qudit with u = i for qubits and w = exp(2 pi i/p) otherwise.",
        EXTENT_NOTE, COST_NOTE, threads="worker threads of each exhaustive search",
        plot="the best fidelity per subspace dimension k")
