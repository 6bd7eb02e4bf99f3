"""The commands that report on one state (fidelity, decompose, extent, rank): their
subcommand with the options of the state and of the threads, and their run: the
checks, the state, the search, and the report printed as one JSON object (--json,
strict: every number finite) or as text, and then the failure to write a --save file,
if any."""

from __future__ import annotations

import argparse
import os
from functools import partial
from typing import Any, Callable

from ..base.finite_numbers import strict_json
from ..plots.figures import saved_path
from .checks import check_outputs
from .cluster import add_cluster_options
from .parsing import AddCommand
from .saving import raise_unsaved
from .target import Target, add_state_options, check_state_options, load_target
from .threads import add_threads_option, check_threads

Build = Callable[[Target, argparse.Namespace], dict[str, Any]]
Show = Callable[[dict[str, Any]], None]
Check = Callable[[argparse.Namespace], None]


def run_report(args: argparse.Namespace, build: Build, show: Show, check_options: Check | None = None) -> None:
    check_state_options(args)
    if check_options is not None:
        check_options(args)
    check_threads(args)
    check_outputs(args)
    plot = getattr(args, "plot", None)
    # A file left by an earlier run is not reported as this run's figure.
    earlier = _modified(saved_path(plot)) if plot is not None else None
    report = build(load_target(args), args)
    if plot is not None:
        written = _modified(saved_path(plot))
        report["plot"] = saved_path(plot) if written is not None and written != earlier else None
    if args.json:
        print(strict_json(report))
    else:
        show(report)
        if report.get("plot") is not None:
            print(f"  plot written to {report['plot']}")
        elif plot is not None:
            print("  no plot written: the run recorded nothing to draw")
    raise_unsaved(args)


def _modified(path: str) -> int | None:
    """The modification time of `path` in nanoseconds, or None when there is no such file."""
    try:
        return os.stat(path).st_mtime_ns
    except OSError:
        return None


def add_report_command(add_command: AddCommand, name: str, build: Build, show: Show, *texts: str,
                       threads: str, check_options: Check | None = None, plot: str | None = None,
                       cluster: bool = True) -> argparse.ArgumentParser:
    """Adds the command `name`, which runs run_report, with the options of the state
    and the output (--plot drawing what `plot` says), --threads (what `threads` says
    its searches make of it) and, with `cluster`, the options of the cluster; returns
    its parser, for the command's own options."""
    parser = add_command(name, partial(run_report, build=build, show=show, check_options=check_options), *texts)
    add_state_options(parser, plot)
    add_threads_option(parser, threads, cluster)
    if cluster:
        add_cluster_options(parser)
    return parser
