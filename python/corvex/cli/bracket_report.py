"""The report fields that every command with a certified bracket (the extent, the
robustness of magic) shares: the bounds, whether they met, and what ended the run."""

from __future__ import annotations

import argparse
from typing import Any


def ended_by(converged: bool, seconds: float, time_limit: float | None) -> str:
    """What ended a run of column generation: "tolerance" (converged), "time" (the
    time limit passed) or "precision" (the programs, solved as finely as they can
    be, no longer narrowed the bracket)."""
    if converged:
        return "tolerance"
    return "time" if time_limit is not None and seconds >= time_limit else "precision"


def bracket_fields(result: Any, args: argparse.Namespace) -> dict[str, Any]:
    """The JSON-ready fields of a bracketed result (an ExtentResult or a
    RobustnessResult) run with the command's --tol and --time-limit."""
    return {
        "value": result.upper_bound,  # the value, read without its warning: converged says the rest
        "lower_bound": result.lower_bound,
        "upper_bound": result.upper_bound,
        "gap": result.gap,
        "tol": args.tol,
        "converged": result.converged,
        "ended_by": ended_by(result.converged, result.seconds, args.time_limit),
        "terms": len(result.states),
        "iterations": result.iterations,
        "elapsed_seconds": result.seconds,
        "history": [list(bounds) for bounds in result.history],
    }
