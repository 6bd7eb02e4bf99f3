"""The module's log lines on standard error around a search: passed on as they come,
dropped with --quiet, or written through the progress bar when one is drawn."""

from __future__ import annotations

import argparse
import contextlib
import os
import sys
import tempfile
import threading
from typing import Callable, Iterator

from ..progress_bar import Progress, ProgressBar
from .streams import write_safely


@contextlib.contextmanager
def native_stderr(echo: bool, write_line: Callable[[str], None] | None = None) -> Iterator[None]:
    """Sends what the module writes to standard error into a file for the length of
    the block, copying it on to the real standard error as it comes when `echo`
    (line by line through `write_line`, if given)."""
    sys.stderr.flush()
    saved = os.dup(2)
    with tempfile.TemporaryFile() as log:
        os.dup2(log.fileno(), 2)
        stop = threading.Event()

        def forward() -> None:
            position = 0
            partial_line = b""
            while True:
                finished = stop.wait(0.1)
                while chunk := os.pread(log.fileno(), 1 << 16, position):
                    position += len(chunk)
                    if not echo:
                        continue
                    if write_line is None:
                        write_safely(saved, chunk)
                        continue
                    *complete, partial_line = (partial_line + chunk).split(b"\n")
                    for line in complete:
                        write_line(line.decode(errors="replace"))
                if finished:
                    if echo and write_line is not None and partial_line:
                        write_line(partial_line.decode(errors="replace"))
                    return

        pump = threading.Thread(target=forward, daemon=True)
        pump.start()
        try:
            yield
        finally:
            stop.set()
            pump.join()
            os.dup2(saved, 2)
            os.close(saved)


@contextlib.contextmanager
def _logged(args: argparse.Namespace) -> Iterator[ProgressBar | None]:
    """The module's log lines around a search (see search_output); yields the bar, or
    None without one."""
    bar: ProgressBar | None = getattr(args, "progress_bar", None)
    if not (args.quiet or bar is not None):
        yield None
        return
    with native_stderr(echo=not args.quiet, write_line=None if bar is None else bar.write):
        yield bar


@contextlib.contextmanager
def search_output(args: argparse.Namespace, label: str) -> Iterator[Progress | None]:
    """The module's log lines and the progress bar around one search. The lines reach
    standard error as the module writes them, or through the bar when one is drawn,
    and are dropped with --quiet (see native_stderr). The yielded callback moves the
    bar labelled `label` (None without a bar)."""
    with _logged(args) as bar:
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
    with _logged(args) as bar:
        if bar is None:
            yield None
        else:
            with bar.task_per_part(label) as start:
                yield start
