"""The progress bar of the `corvex` command: a tqdm bar with the time left, drawn on
standard error when that is a terminal, fed by the searches' progress callbacks."""

from __future__ import annotations

import contextlib
import importlib.util
import math
import os
from typing import Callable, Iterator, Optional, TextIO

# The bar's resolution: tenths of a percent.
STEPS = 1000

Progress = Callable[[float, Optional[float]], None]


def stderr_is_terminal() -> bool:
    """Whether file descriptor 2 is a terminal (where the module's log lines go)."""
    return os.isatty(2)


def time_left(seconds: float | None) -> str:
    """"1h02m left", "3m07s left", "12s left", or "estimating" without an estimate."""
    if seconds is None or not math.isfinite(seconds):
        return "estimating"
    whole = int(seconds + 0.5)
    hours, rest = divmod(whole, 3600)
    minutes, seconds_part = divmod(rest, 60)
    if hours:
        return f"{hours}h{minutes:02d}m left"
    if minutes:
        return f"{minutes}m{seconds_part:02d}s left"
    return f"{seconds_part}s left"


class ProgressBar:
    """Bars on `stream`, one per search (`task`), and the log lines written between
    them (`write`), so that the two do not overwrite each other."""

    def __init__(self, stream: TextIO) -> None:
        self.stream = stream

    @classmethod
    def for_terminal(cls) -> ProgressBar | None:
        """A bar on a copy of file descriptor 2 (which the command may redirect while a
        search runs) when it is a terminal and tqdm (the optional group `progress`) is
        installed, else None."""
        if not stderr_is_terminal() or importlib.util.find_spec("tqdm") is None:
            return None
        return cls(os.fdopen(os.dup(2), "w", buffering=1))

    def close(self) -> None:
        self.stream.close()

    def write(self, line: str) -> None:
        from tqdm import tqdm  # type: ignore[import-untyped, unused-ignore]

        tqdm.write(line, file=self.stream)

    @contextlib.contextmanager
    def task(self, label: str) -> Iterator[Progress]:
        """A bar labelled `label` for the length of the block; yields the callback
        that moves it, progress(fraction_done, seconds_left)."""
        from tqdm import tqdm  # type: ignore[import-untyped, unused-ignore]

        # A terminal that reports no width (a new pseudo-terminal) gets 80 columns.
        try:
            sized = os.get_terminal_size(self.stream.fileno()).columns > 0
        except OSError:
            sized = False
        # The time left is the searches' own estimate, shown in the slot of the unit.
        with tqdm(total=STEPS, desc=label, file=self.stream, leave=False, dynamic_ncols=sized,
                  ncols=None if sized else 80, mininterval=0.1, unit="estimating",
                  bar_format="{desc}: {percentage:3.0f}%|{bar}| {unit}") as bar:

            def progress(fraction: float, seconds_left: float | None) -> None:
                bar.n = min(STEPS, max(bar.n, round(fraction * STEPS)))
                bar.unit = time_left(seconds_left)
                bar.refresh()

            yield progress

    @contextlib.contextmanager
    def task_per_part(self, label: Callable[[int], str]) -> Iterator[Callable[[int], Progress]]:
        """Bars one after the other, one per part of a run (each k of a rank search),
        for the length of the block; yields start(part), which ends the previous
        part's bar and returns the callback of a new one labelled label(part)."""
        with contextlib.ExitStack() as bars:

            def start(part: int) -> Progress:
                bars.close()
                return bars.enter_context(self.task(label(part)))

            yield start
