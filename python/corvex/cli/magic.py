"""`corvex magic`: every magic measure of a state that is cheap enough at its size
(stabilizer fidelity, stabilizer extent, stabilizer Renyi entropies, mana for odd p),
the others named with the reason they were left out; the exact entropies and mana at
any size with --exact, after a printed projection of their cost; on a Dask cluster
with --scheduler or --workers."""

from __future__ import annotations

import argparse
import importlib.util
import math
import sys
import time
from dataclasses import dataclass
from typing import Any, Callable, Optional, TypeVar

import corvex_core

from .. import distributed
from ..base.stabilizer import stabilizer_state_count
from ..extent.extent import stabilizer_extent
from ..magic.entropies import stabilizer_renyi_entropies
from ..magic.sampled_entropy import sampled_stabilizer_renyi_entropy
from .cluster import cluster, run_search
from .module_log import search_output
from .parsing import AddCommand
from .report import add_report_command
from .target import Target
from .threads import thread_count, threads_keyword

# The searches over every stabilizer state run while there are at most as many as
# for 7 qubits (about 0.1 s for the fidelity) or 6 qubits (seconds for the extent's
# column generation); the transforms of the other measures while n p^(2n) <= 2^32
# (14 qubits, 9 qutrits: seconds).
FIDELITY_STATES = stabilizer_state_count(7, 2)
EXTENT_STATES = stabilizer_state_count(6, 2)
TRANSFORM_WORK = 2**32
# Rows of an exact pass past TRANSFORM_WORK that are timed to project the whole pass.
PROJECTION_ROWS = 8

Result = TypeVar("Result")


@dataclass(frozen=True)
class Measure:
    """One measure of the report: why it is left out for (n, p) (None: it is not),
    and how it is computed into the report's fields (on the cluster of a client, or
    on this machine when the client is None)."""

    name: str
    left_out: Callable[[int, int], Optional[str]]
    compute: Callable[[Target, argparse.Namespace, Any], dict[str, Any]]
    # Whether --samples makes it an estimate that runs at any size.
    sampled: bool = False
    # For the measures of one transform per row: the seconds of the whole pass on one
    # thread, projected from a few rows; past TRANSFORM_WORK they run with --exact only.
    projected_seconds: Optional[Callable[[Target], float]] = None


def _too_many_states(limit: int, size: str) -> Callable[[int, int], Optional[str]]:
    def left_out(n: int, p: int) -> Optional[str]:
        count = stabilizer_state_count(n, p)
        return f"{count} stabilizer states, more than the {limit} of {size}" if count > limit else None
    return left_out


def _too_much_transform_work(n: int, p: int) -> bool:
    return bool(n * p ** (2 * n) > TRANSFORM_WORK)


def _timed_rows(rows: int, run: Callable[[int, int], Any]) -> float:
    """Seconds of all `rows` rows on one thread, from run(first, last) on the last
    PROJECTION_ROWS of them (rows of a large X-part, as most are), less the time of
    an empty slice (the set-up, which the whole pass runs once). Timed by the wall
    clock: the process's time would count the busy wait of idle BLAS threads."""
    timed = min(PROJECTION_ROWS, rows)
    run(rows, rows)  # the first touch of the state's memory
    start = time.perf_counter()
    run(rows, rows)
    set_up = time.perf_counter() - start
    start = time.perf_counter()
    run(rows - timed, rows)
    return max(0.0, time.perf_counter() - start - set_up) * rows / timed + set_up


def _entropies_seconds(target: Target) -> float:
    n, p = target.n, target.p
    rows = corvex_core.stabilizer_renyi_row_count(n, p)
    return _timed_rows(rows, lambda first, last: corvex_core.stabilizer_renyi_row_sums(
        target.vector, n, p, [1.0, 2.0], first, last, threads=1))


def _mana_seconds(target: Target) -> float:
    n, p = target.n, target.p
    # The mana's rows run two to a transform, from an even row.
    pairs = (p ** n + 1) // 2
    return _timed_rows(pairs, lambda first, last: corvex_core.mana_row_sums(
        target.vector, n, p, min(2 * first, p ** n), min(2 * last, p ** n), threads=1))


def _duration(seconds: float) -> str:
    if seconds < 120:
        return f"{seconds:.2g} s"
    return f"{seconds / 60:.3g} min" if seconds < 7200 else f"{seconds / 3600:.3g} h"


def _projected_cost(projected_seconds: Callable[[Target], float], target: Target,
                    args: argparse.Namespace) -> str:
    """The text of the projected cost of an exact pass past TRANSFORM_WORK."""
    seconds = projected_seconds(target)
    text = (f"n p^(2n) = {target.n * target.p ** (2 * target.n)} exceeds {TRANSFORM_WORK}: about "
            f"{_duration(seconds)} on one thread")
    on_cluster = getattr(args, "scheduler", None) is not None or getattr(args, "workers", None) is not None
    if not on_cluster:
        threads = thread_count(args)
        text += f", {_duration(seconds / threads)} on {threads} thread{'s' if threads > 1 else ''}"
    return text + f" (projected from {PROJECTION_ROWS} rows)"


def _extent_left_out(n: int, p: int) -> Optional[str]:
    if importlib.util.find_spec("clarabel") is None or importlib.util.find_spec("scipy") is None:
        return 'needs the optional group extent (pip install ".[extent]" in a source checkout)'
    return _too_many_states(EXTENT_STATES, "6 qubits")(n, p)


def _mana_left_out(n: int, p: int) -> Optional[str]:
    return "defined for odd p only" if p == 2 else None


def _run(args: argparse.Namespace, label: str, function: Callable[..., Result], *arguments: Any,
         **options: Any) -> Result:
    """Runs one measure on this machine (the sampled estimates have no cluster
    form), with --threads and the progress bar labelled `label`."""
    with search_output(args, label) as progress:
        return function(*arguments, progress=progress, **threads_keyword(args), **options)


def _fidelity(target: Target, args: argparse.Namespace, client: Any) -> dict[str, Any]:
    result = run_search(args, client, "F_max search", corvex_core.max_stabilizer_fidelity,
                        distributed.max_stabilizer_fidelity, target.vector, target.n, target.p)
    return {"f_max": result["f_max"]}


def _extent(target: Target, args: argparse.Namespace, client: Any) -> dict[str, Any]:
    result = run_search(args, client, "extent", stabilizer_extent, distributed.stabilizer_extent, target.vector,
                        target.n, target.p, verbose=False)
    return {"extent": result.upper_bound, "extent_lower_bound": result.lower_bound,
            "extent_upper_bound": result.upper_bound}


def _sampled_stabilizer_renyi(target: Target, args: argparse.Namespace) -> dict[str, Any]:
    report: dict[str, Any] = {"samples": args.samples, "seed": args.seed}
    for alpha, field in ((1.0, "sre_1"), (2.0, "sre_2")):
        estimate = _run(args, f"sampled M_{alpha:g}", sampled_stabilizer_renyi_entropy, target.vector, target.n,
                        target.p, alpha, samples=args.samples, seed=args.seed)
        report[field] = estimate.value
        report[f"{field}_standard_error"] = estimate.standard_error
    return report


def _stabilizer_renyi(target: Target, args: argparse.Namespace, client: Any) -> dict[str, Any]:
    if args.samples is not None:
        return _sampled_stabilizer_renyi(target, args)
    m1, m2 = run_search(args, client, "stabilizer Renyi entropies", stabilizer_renyi_entropies,
                        distributed.magic_stabilizer_renyi_entropies, target.vector, target.n, target.p, (1.0, 2.0))
    return {"sre_1": m1.value, "sre_2": m2.value, "linear_stabilizer_entropy": m2.linear_entropy}


def _mana(target: Target, args: argparse.Namespace, client: Any) -> dict[str, Any]:
    return {"mana": run_search(args, client, "mana", corvex_core.mana, distributed.magic_mana, target.vector, target.n,
                               target.p)}


# In the order of the report; a new measure is one more entry.
MEASURES = [
    Measure("fidelity", _too_many_states(FIDELITY_STATES, "7 qubits"), _fidelity),
    Measure("extent", _extent_left_out, _extent),
    Measure("stabilizer Renyi entropies", lambda n, p: None, _stabilizer_renyi, sampled=True,
            projected_seconds=_entropies_seconds),
    Measure("mana", _mana_left_out, _mana, projected_seconds=_mana_seconds),
]

# The fields of the text report: label, field, what it is.
FIELDS = [
    ("F_max", "f_max", "largest stabilizer fidelity"),
    ("xi", "extent", "stabilizer extent"),
    ("M_1", "sre_1", "stabilizer Renyi entropy, alpha = 1"),
    ("M_2", "sre_2", "stabilizer Renyi entropy, alpha = 2"),
    ("M_lin", "linear_stabilizer_entropy", "linear stabilizer entropy"),
    ("mana", "mana", "log sum_u |W(u)|"),
]

# The fields that are logarithms, which --log2 gives in bits.
LOGARITHMS = ["sre_1", "sre_2", "sre_1_standard_error", "sre_2_standard_error", "mana"]


def magic_report(target: Target, args: argparse.Namespace) -> dict[str, Any]:
    """Computes every measure that applies at the target's size; returns the
    JSON-ready report, with the reason each other measure was left out (on the
    cluster of --scheduler or --workers when given)."""
    report: dict[str, Any] = {"state": target.label, "n": target.n, "p": target.p}
    left_out: dict[str, str] = {}
    with cluster(args) as client:
        for measure in MEASURES:
            sampled = measure.sampled and args.samples is not None
            reason = None if sampled else measure.left_out(target.n, target.p)
            if reason is None and not sampled and measure.projected_seconds is not None and \
                    _too_much_transform_work(target.n, target.p):
                cost = _projected_cost(measure.projected_seconds, target, args)
                if not args.exact:
                    reason = f"{cost}; --exact computes it"
                elif not args.quiet:
                    print(f"corvex magic: exact {measure.name}, {cost}", file=sys.stderr, flush=True)
            if reason is None:
                report.update(measure.compute(target, args, client))
            else:
                left_out[measure.name] = reason
    if args.log2:
        report["log_base"] = 2
        for field in LOGARITHMS:
            if field in report:
                report[field] /= math.log(2)
    report["left_out"] = left_out
    return report


def print_magic(report: dict[str, Any]) -> None:
    logarithms = "base 2" if report.get("log_base") == 2 else "natural"
    print(f"Magic of {report['state']} (n={report['n']}, p={report['p']}), logarithms {logarithms}")
    for label, field, meaning in FIELDS:
        if f"{field}_standard_error" in report:
            print(f"  {label:<7}{report[field]:<14.8g}{meaning}, +- {report[field + '_standard_error']:.2g} "
                  f"(one standard error, {report['samples']} samples, seed {report['seed']})")
        elif field in report:
            print(f"  {label:<7}{report[field]:<14.8g}{meaning}")
    if "extent" in report:
        print(f"  extent bracket {report['extent_lower_bound']:.10g} <= xi <= {report['extent_upper_bound']:.10g}")
    for name, reason in report["left_out"].items():
        print(f"  left out: {name} ({reason})")


def add_parser(add_command: AddCommand) -> None:
    parser = add_report_command(
        add_command, "magic", magic_report, print_magic,
        "Prints the largest stabilizer fidelity F_max (exhaustive search), the stabilizer extent xi "
        "(column generation, certified to a relative 1e-8), the stabilizer Renyi entropies M_1 and M_2 "
        "with the linear stabilizer entropy (corvex.stabilizer_renyi_entropies) and, for odd p, the mana "
        "(corvex.mana), in natural logarithms. A measure is left out, with the reason, when the state is "
        "too large for it to take more than seconds: the fidelity beyond "
        f"{FIDELITY_STATES} stabilizer states (7 qubits), the extent beyond {EXTENT_STATES} (6 qubits), "
        f"the entropies and the mana once n p^(2n) exceeds {TRANSFORM_WORK} (14 qubits and 9 qutrits run; "
        "--exact runs them at any size).",
        threads="worker threads of each measure")
    parser.add_argument("--samples", type=_sample_count, default=None, metavar="N",
                        help="estimate M_1 and M_2 from N sampled X-parts of the Weyl operators, with one "
                             "standard error, at any size (corvex.sampled_stabilizer_renyi_entropy), instead of "
                             "the exact values")
    parser.add_argument("--seed", type=int, default=0, help="the seed of --samples (default 0)")
    parser.add_argument("--exact", action="store_true",
                        help="compute the exact entropies and mana whatever the size (past n p^(2n) = "
                             f"{TRANSFORM_WORK}, after printing their cost projected from {PROJECTION_ROWS} timed "
                             "rows to standard error), on this machine or on the cluster")
    parser.add_argument("--log2", action="store_true",
                        help="give the entropies and the mana in bits (base-2 logarithms)")


def _sample_count(text: str) -> int:
    count = int(text)
    if count < 2:
        raise argparse.ArgumentTypeError(f"--samples needs at least 2, got {count}")
    return count
