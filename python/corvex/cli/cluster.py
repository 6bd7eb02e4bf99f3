"""Where a command's searches run: on this machine, or on the Dask cluster that
--scheduler or --workers names (through corvex.distributed)."""

from __future__ import annotations

import argparse
import contextlib
import importlib.util
import logging
import sys
from typing import Any, Callable, Iterator, TypeVar

from .. import distributed
from .checks import CommandError
from .module_log import logged, search_output
from .threads import threads_keyword

Result = TypeVar("Result")


def add_cluster_options(parser: argparse.ArgumentParser) -> None:
    cluster = parser.add_argument_group(
        "cluster", "Run the searches on a Dask cluster (corvex.distributed; needs the optional group distributed); "
                   "the results are the same as on this machine. A progress bar shows on a terminal.")
    where = cluster.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="the address of a running Dask scheduler, such as tcp://host:8786")
    where.add_argument("--workers", type=int, metavar="N",
                       help="start a local cluster of N worker processes for the run")


@contextlib.contextmanager
def cluster(args: argparse.Namespace) -> Iterator[Any]:
    """A Dask client for --scheduler ADDRESS or a local cluster of --workers N
    processes (closed at the end), or None to run on this machine."""
    scheduler, workers = getattr(args, "scheduler", None), getattr(args, "workers", None)
    if scheduler is None and workers is None:
        yield None
        return
    if workers is not None and workers < 1:
        raise CommandError(f"--workers must be at least 1, got {workers}.")
    if importlib.util.find_spec("distributed") is None:
        raise CommandError('--scheduler and --workers need Dask: pip install ".[distributed]" in a source checkout')
    with contextlib.ExitStack() as after_the_cluster:
        with distributed.cluster_client(scheduler, workers) as client:
            try:
                yield client
            except KeyboardInterrupt:
                # The cluster is torn down mid-task: what Dask logs about the tasks and
                # connections it cuts is noise after Ctrl-C, until the cluster is closed.
                logging.disable(logging.CRITICAL)
                after_the_cluster.callback(logging.disable, logging.NOTSET)
                raise


def _show_progress() -> bool:
    """Whether a cluster run shows Dask's progress bar: only on a terminal."""
    return sys.stderr.isatty()


def run_search(args: argparse.Namespace, client: Any, label: str, local: Callable[..., Result],
               remote: Callable[..., Result], *arguments: Any, **options: Any) -> Result:
    """Runs a search with `arguments` and `options`: `local` on this machine when
    `client` is None, on --threads threads when given, with the command's progress
    bar labelled `label`, else its counterpart `remote` of corvex.distributed on the
    client's cluster, with Dask's progress bar. The module's log lines reach standard
    error unless --quiet (see search_output)."""
    if client is None:
        with search_output(args, label) as progress:
            return local(*arguments, progress=progress, **threads_keyword(args), **options)
    # --quiet drops Dask's bar as well as the log.
    with logged(args):
        return remote(*arguments, client=client, progress=_show_progress() and not args.quiet, **options)
