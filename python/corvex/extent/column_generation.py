"""The column-generation loop that the stabilizer extent and the robustness of magic
share: the checks of their run options, the accuracy asked of the restricted
programs, the level above which a priced state enters, the certified bracket with
its history, the time limit, the progress lines and the callback, and the result
and step shapes of a bracket."""

from __future__ import annotations

import dataclasses
import time
import warnings
from contextlib import contextmanager
from typing import Any, Callable, Iterator

import numpy as np
from numpy.typing import NDArray

from ..base.stabilizer import describe_stabilizer_state
from ..base.state_shape import require_int
from ..runtime.log import write_line

# Progress lines start once a run has taken this long (seconds), unless asked for.
QUIET_START = 5.0
# How far a lower bound may lie above the upper one by rounding alone (relative):
# both hold to p^n * 1e-16, far below this.
BRACKET_ROUNDING = 1e-9
# The loosest accuracy asked of a restricted program.
_LOOSEST_SOLVER_TOLERANCE = 1e-7


class UnconvergedWarning(UserWarning):
    """A column generation returned a bracket wider than its tolerance: its value is
    the upper bound, not the measure."""


def warn_open_bracket(measure: str, symbol: str, lower: float, upper: float, tol: float, reason: str) -> None:
    """Warns (UnconvergedWarning) that the run of `measure` ended for `reason` with
    the bracket lower <= symbol <= upper still wider than tol."""
    warnings.warn(f"{measure} did not converge ({reason}): {lower:.10g} <= {symbol} <= {upper:.10g}, a relative "
                  f"gap of {(upper - lower) / upper:.1e} above the tolerance {tol:g}; the value returned is the upper "
                  f"bound.", UnconvergedWarning, stacklevel=3)


def check_run_options(tol: float, time_limit: float | None, **counts: int | None) -> None:
    """Refuses a tol outside (0, 1), a time limit that is not positive, and counts
    (batch, pool, threads) that are not ints of at least 1 (None: the default).

    Raises:
        ValueError: "tol must lie in (0, 1), got T.", "time_limit must be positive,
            got L." or "NAME must be at least 1, got V.".
        TypeError: a count that is not an int.
    """
    if not 0 < tol < 1:
        raise ValueError(f"tol must lie in (0, 1), got {tol}.")
    if time_limit is not None and not time_limit > 0:
        raise ValueError(f"time_limit must be positive, got {time_limit}.")
    for name, count in counts.items():
        if count is not None:
            require_int(name, count, 1)


def price_level(tol: float) -> float:
    """The priced value above which a state enters the restricted program: when none
    is above it, the lower bound is within a relative tol / 8 of what the exact
    maximum would give."""
    return 1 + tol / 8


class SolverTolerance:
    """The accuracy asked of the restricted programs: tol / 100 within
    [finest, 1e-7] at first, then a hundred times finer each time the pricing finds
    no violated state while the bracket is still open (the program was not solved
    finely enough), down to `finest`, the finest the solver accepts."""

    def __init__(self, tol: float, finest: float) -> None:
        self.finest = finest
        self.value = min(_LOOSEST_SOLVER_TOLERANCE, max(tol / 100, finest))

    def refine(self) -> bool:
        """Asks for a finer solution; False, with nothing changed, at the finest."""
        if self.value <= self.finest:
            return False
        self.value = max(self.value / 100, self.finest)
        return True


class ColumnGeneration:
    """The state of one column-generation run: the certified bracket
    lower <= value <= upper and its history, the iterations and the time spent in
    the restricted programs, and the output after each iteration.

    Arguments:
        tol: the run ends once upper - lower <= tol * upper.
        time_limit: seconds from `start` (None: none).
        start: time.monotonic() at the start of the run.
        verbose: True writes each step's line (see corvex.module_log), False none,
            None once the run has taken QUIET_START seconds.
        callback: called with each step.
        lower, upper: the first bracket.
        pricing: the name of the search whose maxima the lower bounds rest on.

    Every change of a bound is checked: bounds that cross by more than rounding
    (BRACKET_ROUNDING) mean a pricing missed a stabilizer state above its maximum,
    and are refused rather than returned.
    """

    def __init__(self, tol: float, time_limit: float | None, start: float, verbose: bool | None,
                 callback: Callable[[Any], None] | None, lower: float, upper: float, pricing: str) -> None:
        self.tol = tol
        self.time_limit = time_limit
        self.start = start
        self.pricing = pricing
        self._lower = lower
        self.upper = upper
        self.history: list[tuple[float, float]] = []
        self.iteration = 0
        self.solver_seconds = 0.0
        self._show = verbose
        self._callback = callback
        self._stalled = False

    @property
    def lower(self) -> float:
        """The certified lower bound."""
        return self._lower

    @lower.setter
    def lower(self, value: float) -> None:
        self._lower = value
        self._require_ordered()

    @property
    def upper(self) -> float:
        """The certified upper bound."""
        return self._upper

    @upper.setter
    def upper(self, value: float) -> None:
        self._upper = value
        self._require_ordered()

    def _require_ordered(self) -> None:
        if not self._lower <= self._upper * (1 + BRACKET_ROUNDING):
            raise ValueError(f"the bounds cross: lower bound {self._lower:.10g} > upper bound {self._upper:.10g}, so "
                             f"the maximum that {self.pricing} found is not the largest over every stabilizer state; "
                             f"no bracket is returned.")

    def closed(self) -> bool:
        """Whether the bracket has closed to the tolerance."""
        return bool(self.upper - self.lower <= self.tol * self.upper)

    def seconds(self) -> float:
        """The time since the start of the run."""
        return time.monotonic() - self.start

    def iterations(self) -> Iterator[float | None]:
        """Counts the iterations while the bracket is open and time is left, giving
        each the seconds left (None without a time limit)."""
        while not self.closed():
            time_left = None if self.time_limit is None else self.time_limit - self.seconds()
            if time_left is not None and time_left <= 0:
                return
            self.iteration += 1
            yield time_left

    @contextmanager
    def solving(self) -> Iterator[None]:
        """Adds the time of the block, however it ends, to solver_seconds."""
        began = time.monotonic()
        try:
            yield
        finally:
            self.solver_seconds += time.monotonic() - began

    def stalled(self) -> None:
        """Records the last bracket of a run that can go no further: nothing is
        violated at the finest accuracy, yet the bracket is open."""
        self._stalled = True
        self.history.append((self.lower, self.upper))

    def warn_if_open(self, measure: str, symbol: str) -> None:
        """Warns (UnconvergedWarning) when the run ends with its bracket open, saying
        whether the time limit or the solver's accuracy ended it."""
        if not self.closed():
            reason = "the solver's accuracy" if self._stalled else "the time limit"
            warn_open_bracket(measure, symbol, self.lower, self.upper, self.tol, reason)

    def record(self, step: BracketStep) -> None:
        """Records the bracket after an iteration, then writes the step's line (see
        `verbose`) and hands the step to the callback."""
        self.history.append((self.lower, self.upper))
        if self._show is None and step.seconds >= QUIET_START:
            self._show = True
        if self._show:
            write_line(str(step))
        if self._callback is not None:
            self._callback(step)


class BracketStep:
    """What the steps of the column generations share: one iteration's bracket, the
    stabilizer states of its restricted program, those that enter the next one, and
    the time since the start."""

    iteration: int
    lower_bound: float
    upper_bound: float
    columns: int
    added: int
    seconds: float

    def line(self, measure: str, symbol: str, source: str = "") -> str:
        """The progress line of an iteration of `measure` (extent, robustness) whose
        value is written `symbol`."""
        gap = (self.upper_bound - self.lower_bound) / self.upper_bound
        return (f"{measure} iteration {self.iteration}: {self.lower_bound:.10g} <= {symbol} <= "
                f"{self.upper_bound:.10g} (gap {gap:.1e}), {self.columns} columns, +{self.added}{source}, "
                f"{self.seconds:.1f} s")


class _BracketValue:
    """The `value` field of a certified bracket, a data descriptor: stored in the
    instance as given, and read with an UnconvergedWarning while the bracket is
    open, since the value is then only its upper end. Pickling, copying and
    equality use the stored field and stay silent; dataclasses.asdict and
    dataclasses.replace read the attribute, and warn as a read does."""

    def __get__(self, result: Any, owner: Any = None) -> float:
        if result is None:
            # No default for the dataclass field.
            raise AttributeError("value")
        stored = float(result.__dict__["value"])
        if not result.converged:
            warnings.warn(f"{result._measure} did not converge: its value {stored:.10g} is the upper end of the "
                          f"bracket {result.lower_bound:.10g} <= {result._symbol} <= {result.upper_bound:.10g}, not "
                          f"the measure.", UnconvergedWarning, stacklevel=2)
        return stored

    def __set__(self, result: Any, value: float) -> None:
        # Reached only from the dataclass's __init__: frozen instances refuse assignment first.
        result.__dict__["value"] = value


def _same(first: Any, second: Any) -> bool:
    if isinstance(first, np.ndarray) or isinstance(second, np.ndarray):
        return bool(np.array_equal(first, second))
    return bool(first == second)


class CertifiedBracket:
    """What the results of the column generations share: a certified bracket
    lower_bound <= value <= upper_bound of a state of n qudits of dimension p, with
    the stabilizer states of its decomposition, and the readable summary of both.
    Reading `value` of a bracket that did not close warns (UnconvergedWarning);
    the bounds, `converged`, repr, equality and pickling do not."""

    # How the warning of an open bracket names the run and its measure.
    _measure = "the column generation"
    _symbol = "value"

    value: float = _BracketValue()  # type: ignore[assignment]
    lower_bound: float
    upper_bound: float
    converged: bool
    states: NDArray[np.complex128]
    n: int
    p: int
    iterations: int
    seconds: float

    @property
    def gap(self) -> float:
        """The relative width of the bracket, (upper - lower) / upper (a float)."""
        return (self.upper_bound - self.lower_bound) / self.upper_bound

    def __eq__(self, other: object) -> bool:
        # Field by field from the stored values (reading `value` would warn), arrays
        # by their entries.
        if type(other) is not type(self):
            return NotImplemented
        return all(_same(self.__dict__[field.name], other.__dict__[field.name])
                   for field in dataclasses.fields(self))  # type: ignore[arg-type]

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        # An open bracket is said beside the value, which is then only its upper end
        # (value is upper_bound: read from there, so that repr does not warn).
        value = f"{self.upper_bound:.12g}" if self.converged else (
            f"{self.upper_bound:.12g} (not converged: {self.lower_bound:.12g} <= value <= {self.upper_bound:.12g})")
        return (f"{type(self).__name__}(value={value}, lower_bound={self.lower_bound:.12g}, "
                f"upper_bound={self.upper_bound:.12g}, converged={self.converged}, n={self.n}, p={self.p}, "
                f"states={len(self.states)} rows, iterations={self.iterations}, seconds={self.seconds:.3g})")

    def _check_certificate(self, rebuilt: NDArray[np.complex128], expected: NDArray[np.complex128], name: str,
                           atol: float) -> None:
        """Checks that every row of `states` is a stabilizer state and that the
        decomposition, `rebuilt`, is `expected` (called `name`) to within atol.

        Raises:
            ValueError: a row that is not a stabilizer state, or "the decomposition
                does not rebuild NAME: it is off by E.".
        """
        for row in self.states:
            describe_stabilizer_state(row, self.n, self.p, atol=atol)
        error = float(np.max(np.abs(rebuilt - expected), initial=0.0))
        if error > atol:
            raise ValueError(f"the decomposition does not rebuild {name}: it is off by {error:.3g}.")
