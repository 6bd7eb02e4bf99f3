"""What a long-running corvex function writes while it runs: its log lines (and the
module's) routed by its `verbose` argument, and a progress bar for progress=True."""

from __future__ import annotations

import contextlib
import functools
import importlib.util
import inspect
import sys
from typing import Any, Callable, Iterator, TypeVar, cast

import numpy as np

from .log import module_log, silenced, standard_error_as
from .progress_bar import Progress, ProgressBar

Function = TypeVar("Function", bound=Callable[..., Any])
Callback = TypeVar("Callback", bound=Callable[..., Any])


@contextlib.contextmanager
def progress_callback(progress: Any, label: str) -> Iterator[Any]:
    """The callback for a function's `progress` argument: True draws a bar labelled
    `label` on standard error (log lines written meanwhile pass above it), False and
    None give None, anything else is passed on as it is (the function checks it).

    Raises:
        ImportError: progress=True without tqdm (the optional group `progress`).
    """
    if progress is not True:
        yield None if progress is False else progress
        return
    if importlib.util.find_spec("tqdm") is None:
        raise ImportError('progress=True draws its bar with tqdm: pip install ".[progress]" in a source checkout.')
    bar = ProgressBar(sys.stderr)
    with standard_error_as(bar.write), bar.task(label) as moved:
        yield moved


def passed_progress(progress: Callback | bool | None) -> Callback | None:
    """The `progress` the body of a logged_run function receives, typed as it is by
    then: the decorator has turned True into a bar's callback and False into None."""
    return None if isinstance(progress, bool) else progress


def _routes_lines(verbose: Any, default: Any) -> bool:
    # False silences, and so does a verbose left to its default (None) inside a silent
    # block or when the function's default is False; a verbose of the wrong type is the
    # function's to refuse.
    if verbose is None:
        return default is not False and not silenced()
    return not (isinstance(verbose, (bool, np.bool_)) and not verbose)


def logged_run(area: str, label: str) -> Callable[[Function], Function]:
    """Decorates a function that takes keyword arguments `verbose` and `progress`:
    for the length of each call, its log lines and the module's go where
    corvex.module_log sends those of the logger `corvex.<area>` (none with
    verbose=False, nor without a verbose inside a silent module_log block), and
    progress=True becomes a bar labelled `label`."""

    def decorate(function: Function) -> Function:
        default = inspect.signature(function).parameters["verbose"].default

        @functools.wraps(function)
        def run(*arguments: Any, **options: Any) -> Any:
            with module_log(_routes_lines(options.get("verbose"), default), area), \
                    progress_callback(options.get("progress"), label) as progress:
                if "progress" in options:
                    options["progress"] = progress
                return function(*arguments, **options)

        return cast(Function, run)

    return decorate
