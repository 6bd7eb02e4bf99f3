"""The module's log lines around a search: on standard error as they come, dropped
with --quiet, or written through the progress bar when one is drawn."""

from __future__ import annotations

import argparse
import contextlib
from typing import Callable, Iterator

from ..runtime.log import module_log, standard_error_as
from ..runtime.progress_bar import Progress, ProgressBar


def _dropped(line: str) -> None:
    pass


@contextlib.contextmanager
def logged(args: argparse.Namespace) -> Iterator[ProgressBar | None]:
    """The log lines of the module and of corvex's functions for the length of the
    block: to standard error, through the bar when one is drawn, or nowhere with
    --quiet (even from a function called with verbose=True). Yields the bar, or None
    without one."""
    bar: ProgressBar | None = getattr(args, "progress_bar", None)
    write = _dropped if args.quiet else None if bar is None else bar.write
    with module_log(), (contextlib.nullcontext() if write is None else standard_error_as(write)):
        yield bar


@contextlib.contextmanager
def search_output(args: argparse.Namespace, label: str) -> Iterator[Progress | None]:
    """The module's log lines and the progress bar around one search (see logged).
    The yielded callback moves the bar labelled `label` (None without a bar)."""
    with logged(args) as bar:
        if bar is None:
            yield None
        else:
            with bar.task(label) as progress:
                yield progress


@contextlib.contextmanager
def search_output_per_part(args: argparse.Namespace,
                           label: Callable[[int], str]) -> Iterator[Callable[[int], Progress] | None]:
    """As search_output, with a bar per part of the run: yields start(part), which
    returns the callback of the bar labelled label(part) (None without a bar)."""
    with logged(args) as bar:
        if bar is None:
            yield None
        else:
            with bar.task_per_part(label) as start:
                yield start
