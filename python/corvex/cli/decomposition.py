"""What `corvex decompose` and `corvex rank` share: the options of the decomposition
search and their checks, and the decomposition found, as reported, printed and saved."""

from __future__ import annotations

import argparse
import math
from typing import Any

import numpy as np

from ..rank import StabilizerDecomposition
from .checks import INT32_MAX, POSITIVE_INT32, SEED_LIMIT, npz_path
from .target import Target

# Options of the decomposition search, with the value each takes when it is not given
# (their parser default is None, so that one given to the other method of `decompose`
# is seen).
SEARCH_OPTION_DEFAULTS = {"max_proposals": None, "time_limit": None, "replicas": 8}


def add_replica_options(group: argparse._ArgumentGroup) -> None:
    group.add_argument("--max-proposals", type=int, metavar="N",
                       help="end the search after this many proposals, all replicas together (see above)")
    group.add_argument("--time-limit", type=float, metavar="SECONDS",
                       help="end the search after this many seconds (a run ended so is not reproducible)")
    group.add_argument("--replicas", type=int, metavar="R", help="independent replicas of the search (default 8)")


def add_save_option(group: argparse._ArgumentGroup) -> None:
    group.add_argument("--save", metavar="PATH.npz",
                       help="save basis (k x p^n), coefficients, target, n and p to this .npz file (.npz is "
                            "added when PATH does not end in it)")


def seed_rule(args: argparse.Namespace) -> tuple[str, bool, str]:
    return ("--seed", 0 <= args.seed < SEED_LIMIT, "between 0 and 2^64 - 1")


def replica_rules(args: argparse.Namespace) -> list[tuple[str, bool, str]]:
    """The ranges of the options of the decomposition search (the module's own
    messages name its parameters, not the flags)."""
    return [
        ("--max-proposals", args.max_proposals is None or 1 <= args.max_proposals < 2**63, "positive"),
        ("--time-limit", args.time_limit is None or (math.isfinite(args.time_limit) and args.time_limit > 0),
         "a positive number of seconds"),
        ("--replicas", 1 <= args.replicas <= INT32_MAX, POSITIVE_INT32),
    ]


def save(args: argparse.Namespace, target: Target, basis: Any, coefficients: Any) -> str | None:
    """Writes basis, coefficients, target, n and p to the --save file, if one is given,
    and returns the file's name."""
    if args.save is None:
        return None
    saved = npz_path(args.save)
    rows = np.array(basis, dtype=np.complex128).reshape(len(basis), len(target.vector))
    np.savez(saved, basis=rows, coefficients=coefficients, target=target.vector, n=target.n, p=target.p)
    return saved


def terms_report(basis: Any, coefficients: Any) -> dict[str, Any]:
    return {"coefficients": [[c.real, c.imag] for c in coefficients],
            "support_sizes": [int(np.count_nonzero(np.abs(state) > 1e-12)) for state in basis]}


def search_run(decomposition: StabilizerDecomposition) -> dict[str, Any]:
    return {"residual": decomposition.residual, "exact": decomposition.exact, "stop": decomposition.stop,
            "proposals": decomposition.proposals, "seconds": decomposition.seconds}


def print_terms(report: dict[str, Any]) -> None:
    print("     j  coefficient            support")
    for j, ((re_part, im_part), support) in enumerate(zip(report["coefficients"], report["support_sizes"])):
        print(f"  {j:4d}  {re_part:+.6f}{im_part:+.6f}i  {support:7d}")
    if report["saved"] is not None:
        print(f"  saved basis and coefficients to {report['saved']}")
