"""Refusing bad arguments before any work: the error that the command reports as one
`corvex: error: ...` line, and the checks that several commands share."""

from __future__ import annotations

import argparse
import os

INT32_MAX = 2**31 - 1
SEED_LIMIT = 2**64
POSITIVE_INT32 = f"positive (at most {INT32_MAX})"


class CommandError(ValueError):
    """A bad argument or file, reported as one `corvex: error: ...` line."""


def require_flags(rules: list[tuple[str, bool, str]]) -> None:
    """Raises for the first rule that does not hold: "FLAG must be REQUIREMENT."."""
    for flag, holds, requirement in rules:
        if not holds:
            raise CommandError(f"{flag} must be {requirement}.")


def check_directory(flag: str, path: str) -> None:
    """Refuses a file name of `flag` whose directory does not exist, before the search
    whose result it would receive."""
    directory = os.path.dirname(path) or "."
    if not os.path.isdir(directory):
        raise CommandError(f"{flag}: the directory {directory} does not exist.")


def check_plot(args: argparse.Namespace) -> None:
    """Refuses, before any search, a --plot that cannot be drawn: into a directory
    that does not exist, or without matplotlib."""
    if getattr(args, "plot", None) is None:
        return
    check_directory("--plot", args.plot)
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        raise CommandError('--plot needs matplotlib: pip install "corvex_core[plots]".') from None
