"""Progress callbacks of the searches: their type, and for the searches that the
Python layer runs as several module searches in turn (the rank search, the
stabilizer extent) one rate limit over the whole run, the one the module's searches
apply to their own reports."""

from __future__ import annotations

import time
from typing import Callable, Optional

# Called as progress(fraction_done, seconds_left) from the calling thread while a
# search runs (seconds_left None while unknown); an exception it raises ends the run.
Progress = Callable[[float, Optional[float]], object]

# The module's rate limit (runtime/progress_meter): reports at most every 0.1 s, and
# no sooner after a call than 9 times that call's duration.
REPORT_INTERVAL = 0.1
CALLBACK_TIME_MULTIPLE = 9


class RateLimitedProgress:
    """Calls `progress(fraction, seconds_left)` with what it is given, except while
    the rate limit holds: so that a slow callback costs a run about a tenth of its
    time at most, however many searches the run makes. The first report and
    completion (fraction 1) always go through; completion only once, and nothing
    after it.

    Example:
        >>> calls = []
        >>> limited = RateLimitedProgress(lambda f, s: calls.append(f))
        >>> for share in (0.1, 0.2, 1.0, 1.0):
        ...     limited(share, None)
        >>> calls
        [0.1, 1.0]
    """

    def __init__(self, progress: Progress) -> None:
        self._progress = progress
        self._next_report = time.monotonic()
        self._finished = False

    def __call__(self, fraction: float, seconds_left: Optional[float]) -> None:
        now = time.monotonic()
        if self._finished or (now < self._next_report and fraction < 1.0):
            return
        self._finished = fraction >= 1.0
        self._progress(fraction, seconds_left)
        returned = time.monotonic()
        self._next_report = returned + max(REPORT_INTERVAL, CALLBACK_TIME_MULTIPLE * (returned - now))
