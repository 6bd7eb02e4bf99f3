"""Where the log lines of corvex's functions go: the module's own lines (through
corvex_core's log sink) and the Python layer's, to the `logging` logger `corvex` (a
child per area) once that is configured, else to standard error, or nowhere.

Outside every `module_log` block the module writes to file descriptor 2 as it always
has: nothing is installed in it until a corvex function, or a caller, asks."""

from __future__ import annotations

import contextlib
import logging
import sys
import threading
from typing import Callable, Iterator

import numpy as np

import corvex_core

LOGGER = "corvex"

# A route takes one line (without its line break) and the name of the logger of the
# area that wrote it.
Route = Callable[[str, str], None]


def _configured(logger: logging.Logger) -> bool:
    """Whether the user has set up logging for `logger`: a level set on it or on a
    parent below the root, or INFO lines that a handler would receive."""
    for named in _chain(logger):
        if named.level != logging.NOTSET:
            return True
    return logger.isEnabledFor(logging.INFO) and logger.hasHandlers()


def _chain(logger: logging.Logger) -> Iterator[logging.Logger]:
    current: logging.Logger | None = logger
    while current is not None and current.name != "root":
        yield current
        current = current.parent


def _to_standard_error(line: str) -> None:
    # sys.stderr as it is now, so that contextlib.redirect_stderr catches the line.
    sys.stderr.write(line + "\n")
    sys.stderr.flush()


def _drop(line: str, area: str) -> None:
    pass


class _Routes(threading.local):
    def __init__(self) -> None:
        self.stack: list[tuple[Route, str]] = []


_routes = _Routes()
# What stands for standard error (standard_error_as), innermost last: for every thread,
# since a search's workers may hand lines on.
_standard_error: list[Callable[[str], None]] = []
_installed = 0  # module_log blocks under way, over every thread
_outermost: tuple[Route, str] | None = None  # for lines handed on by a thread without a block
_lock = threading.Lock()


def _logged(line: str, area: str) -> None:
    logger = logging.getLogger(area)
    if _configured(logger):
        logger.info(line)
    elif _standard_error:
        _standard_error[-1](line)
    else:
        _to_standard_error(line)


def silenced() -> bool:
    """Whether the innermost module_log block of this thread drops lines: a corvex
    function called there without a verbose of its own stays silent too."""
    return bool(_routes.stack) and _routes.stack[-1][0] is _drop


def write_line(line: str) -> None:
    """Writes one line of the Python layer where the innermost module_log block of this
    thread sends lines (standard error outside every block)."""
    route, area = _routes.stack[-1] if _routes.stack else (_logged, LOGGER)
    route(line, area)


def _deliver(line: str) -> None:
    # Called by the module on the thread of the search's caller.
    route, area = _routes.stack[-1] if _routes.stack else (_outermost or (_logged, LOGGER))
    route(line, area)


@contextlib.contextmanager
def module_log(verbose: bool | None = True, area: str = "") -> Iterator[None]:
    """For the length of the block, the log lines of the module's searches and of
    corvex's functions go to the `logging` logger `corvex` (`corvex.<area>` when
    `area` is given) at level INFO once logging is configured for it (a level set on
    that logger, or INFO enabled with a handler somewhere), else to `sys.stderr`
    (which `contextlib.redirect_stderr` replaces); with verbose=False they are
    dropped. Blocks nest: the innermost one of a thread decides.

    Arguments:
        verbose: True (or None) routes the lines, False drops them.
        area: the child logger, such as "extent" (empty: `corvex` itself).

    Raises:
        TypeError: a verbose other than True, False or None.

    Example:
        >>> with corvex.module_log(verbose=False):
        ...     result = corvex_core.max_stabilizer_fidelity(corvex.t_state(2), 2, 2)
        >>> round(result["f_max"], 6)
        0.728553
    """
    global _installed, _outermost
    if verbose is not None and not isinstance(verbose, (bool, np.bool_)):
        raise TypeError(f"verbose must be True, False or None, not {verbose!r}.")
    name = f"{LOGGER}.{area}" if area else LOGGER
    entry: tuple[Route, str] = (_logged if verbose is None or verbose else _drop, name)
    _routes.stack.append(entry)
    with _lock:
        _installed += 1
        if _installed == 1:
            _outermost = entry
            corvex_core._set_log_sink(_deliver)
    try:
        yield
    finally:
        with _lock:
            _installed -= 1
            if _installed == 0:
                # Lines still queued are handed on first, by the routes of this block.
                corvex_core._set_log_sink(None)
                _outermost = None
        _routes.stack.pop()


@contextlib.contextmanager
def standard_error_as(write: Callable[[str], None]) -> Iterator[None]:
    """For the length of the block, lines that module_log would write to standard
    error are handed to write(line) instead: the command's progress bar draws them
    between its bars, and --quiet drops them."""
    _standard_error.append(write)
    try:
        yield
    finally:
        _standard_error.pop()

