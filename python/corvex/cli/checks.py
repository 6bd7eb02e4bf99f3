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


def positive_float(text: str) -> float:
    """The parser's type of a flag that takes a positive number."""
    value = float(text)
    if not value > 0:
        raise argparse.ArgumentTypeError(f"must be positive, got {text}")
    return value


def tolerance(text: str) -> float:
    """The parser's type of a relative tolerance, in (0, 1)."""
    value = positive_float(text)
    if not value < 1:
        raise argparse.ArgumentTypeError(f"must be below 1, got {text}")
    return value


def npz_path(path: str) -> str:
    """The file numpy.savez writes for `path`: .npz is added when it is missing."""
    return path if path.endswith(".npz") else path + ".npz"


def check_directory(flag: str, path: str, written: str | None = None) -> None:
    """Refuses a file name of `flag` that names no file (empty, or ending in a
    separator), whose file as written (`written`, default `path`) is a directory, or
    that lies in a directory that does not exist or that this process may not write,
    before the search whose result it would receive."""
    if not os.path.basename(path):
        raise CommandError(f"{flag} must name a file, got {path!r}.")
    written = written or path
    if os.path.isdir(written):
        raise CommandError(f"{flag}: {written} is a directory.")
    directory = os.path.dirname(path) or "."
    if not os.path.isdir(directory):
        raise CommandError(f"{flag}: the directory {directory} does not exist.")
    if not os.access(directory, os.W_OK | os.X_OK):
        raise CommandError(f"{flag}: the directory {directory} is not writable.")


def _plot_formats() -> dict[str, str]:
    """The file formats matplotlib writes (extension: description)."""
    try:
        from matplotlib.backend_bases import FigureCanvasBase
    except ImportError:
        raise CommandError('--plot needs matplotlib: pip install "corvex_core[plots]".') from None
    return FigureCanvasBase.get_supported_filetypes()


def check_outputs(args: argparse.Namespace) -> None:
    """The one check, before any search, of every file a command writes: --save (the
    .npz file it names, .npz added) and --plot (a file name, in a format matplotlib
    writes, chosen by its extension; none means PNG, which matplotlib adds), each in
    a writable directory that exists."""
    if getattr(args, "save", None) is not None:
        check_directory("--save", args.save, npz_path(args.save))
    plot = getattr(args, "plot", None)
    if plot is None:
        return
    check_directory("--plot", plot)
    formats = _plot_formats()
    extension = os.path.splitext(plot)[1][1:].lower()
    if extension and extension not in formats:
        raise CommandError(f"--plot: matplotlib writes no .{extension} files; use one of "
                           + ", ".join(f".{name}" for name in sorted(formats)) + ".")
