"""What `corvex decompose` and `corvex rank` share: the options of the decomposition
search and their checks, and the decomposition found, as reported, printed and saved."""

from __future__ import annotations

import argparse
import math
import os
from typing import Any

import numpy as np

import corvex_core

from ..base.target_digest import amplitudes_sha256, canonical_form
from ..decomposition.files import decomposition_document, term_generators, write_document

from ..decomposition.results import StabilizerDecomposition
from .checks import INT32_MAX, POSITIVE_INT32, SEED_LIMIT, CommandError, saves_decomposition_file
from .saving import write_saved
from .target import Target

# Options of the decomposition search, with the value each takes when it is not given
# (their parser default is None, so that one given to the other method of `decompose`
# is seen).
SEARCH_OPTION_DEFAULTS = {"max_proposals": None, "time_limit": None,
                          "replicas": corvex_core.decomposition_search_defaults()["num_replicas"], "start": None}


def add_replica_options(group: argparse._ArgumentGroup) -> None:
    group.add_argument("--max-proposals", type=int, metavar="N",
                       help="end the search after this many proposals, all replicas together (see above)")
    group.add_argument("--time-limit", type=float, metavar="SECONDS",
                       help="end the search after this many seconds (a run ended so is not reproducible)")
    group.add_argument("--replicas", type=int, metavar="R", help="independent replicas of the search (default 8)")


def add_save_option(group: argparse._ArgumentGroup) -> None:
    # A group shares its parser's defaults: checks.saved_file reads this one.
    group.set_defaults(writes_decomposition_files=True)
    group.add_argument("--save", metavar="PATH",
                       help="save the decomposition: to PATH.json as a decomposition file (generators and "
                            "coefficients per state, the target, seed, method and settings; `corvex verify` "
                            "checks it), otherwise as basis (k x p^n), coefficients, target, n and p in a .npz "
                            "file (.npz is added when PATH does not end in it)")


def add_start_option(group: argparse._ArgumentGroup) -> None:
    group.add_argument("--start", metavar="FILE.json",
                       help="start the search from this decomposition file: its states with the largest "
                            "coefficients begin the first cycle of every replica")


def check_start(args: argparse.Namespace) -> None:
    """Refuses a --start file that does not exist, before any work."""
    if getattr(args, "start", None) is not None and not os.path.isfile(args.start):
        raise CommandError(f"--start: no file {args.start}.")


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


def save(args: argparse.Namespace, target: Target, basis: Any, coefficients: Any, residual: float,
         method: str, settings: dict[str, Any], run: dict[str, Any]) -> str | None:
    """Writes the decomposition to the --save file, if one is given (a decomposition
    file for .json, arrays in a .npz file otherwise), and returns the file's name (None
    when it could not be written: saving.write_saved reports that after the report)."""
    if args.save is None:
        return None
    if saves_decomposition_file(args):
        form, scale = canonical_form(target.vector)
        document = decomposition_document(
            n=target.n, p=target.p, basis=basis, coefficients=coefficients, sha256=amplitudes_sha256(form),
            residual=residual, method=method, seed=args.seed, settings=settings, run=run, state=target.state,
            copies=target.copies, target_scale=scale)
        return write_saved(args, lambda path: write_document(document, path))
    rows = np.array(basis, dtype=np.complex128).reshape(len(basis), len(target.vector))
    return write_saved(args, lambda path: np.savez(path, basis=rows, coefficients=coefficients,
                                                   target=target.vector, n=target.n, p=target.p))


def _generators(state: Any, n: int, p: int) -> list[str] | None:
    try:
        return list(term_generators(state, n, p))
    except ValueError:
        return None


def terms_report(basis: Any, coefficients: Any, n: int, p: int) -> dict[str, Any]:
    """The terms as reported: coefficients [re, im], support sizes, and the
    generators of each state as Weyl strings (None for a state that is not a
    stabilizer state to within 1e-6)."""
    return {"coefficients": [[c.real, c.imag] for c in coefficients],
            "support_sizes": [int(np.count_nonzero(np.abs(state) > 1e-12)) for state in basis],
            "generators": [_generators(state, n, p) for state in basis]}


def search_run(decomposition: StabilizerDecomposition) -> dict[str, Any]:
    return {"residual": decomposition.residual, "exact": decomposition.exact, "stop": decomposition.stop,
            "proposals": decomposition.proposals, "seconds": decomposition.seconds}


def print_terms(report: dict[str, Any]) -> None:
    print("     j  coefficient            support  generators")
    for j, ((re_part, im_part), support, generators) in enumerate(
            zip(report["coefficients"], report["support_sizes"], report["generators"])):
        listed = ", ".join(generators) if generators is not None else "(not a stabilizer state)"
        print(f"  {j:4d}  {re_part:+.6f}{im_part:+.6f}i  {support:7d}  {listed}")
    if report["saved"] is not None:
        print(f"  saved the decomposition to {report['saved']}")
