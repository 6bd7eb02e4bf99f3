"""The --threads option of the search commands: the most threads a search runs at
once on this machine, its checks, and the count a run will really use."""

from __future__ import annotations

import argparse
from typing import Any

import corvex_core

from .checks import INT32_MAX, POSITIVE_INT32, CommandError, require_flags

DEFAULT_HELP = "default: one per usable CPU (the affinity mask and any cgroup quota)"


def add_threads_option(parser: argparse.ArgumentParser, what: str, cluster: bool) -> None:
    """Adds --threads to `parser`, whose searches use it as `what` says; with
    `cluster`, the help says it is refused on a cluster."""
    refused = "; refused with --scheduler and --workers, whose tasks run on one thread each" if cluster else ""
    parser.add_argument_group("threads").add_argument(
        "--threads", type=int, metavar="T",
        help=f"{what} (T >= 1; {DEFAULT_HELP}); results do not depend on it{refused}")


def check_threads(args: argparse.Namespace) -> None:
    """Refuses a --threads below 1, or given with a cluster, whose tasks each run one
    slice or one chain on one thread and so have no use for it."""
    require_flags([("--threads", args.threads is None or 1 <= args.threads <= INT32_MAX, POSITIVE_INT32)])
    on_cluster = getattr(args, "scheduler", None) is not None or getattr(args, "workers", None) is not None
    if args.threads is not None and on_cluster:
        raise CommandError("--threads applies only to a run on this machine, not with --scheduler or --workers.")


def thread_count(args: argparse.Namespace) -> int:
    """The threads a search on this machine will run: --threads, else the module's
    count of usable CPUs (what its searches take for threads=0)."""
    return int(args.threads) if args.threads is not None else corvex_core.usable_cpu_count()


def threads_keyword(args: argparse.Namespace) -> dict[str, Any]:
    """The keyword that passes --threads on to a search, none when it is not given:
    each search then keeps its own default of one thread per usable CPU."""
    return {} if args.threads is None else {"threads": args.threads}
