"""Refusing bad arguments before any work: the error that the command reports as one
`corvex: error: ...` line, and the checks that several commands share."""

from __future__ import annotations

import argparse
import os
import shutil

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


def saves_decomposition_file(args: argparse.Namespace) -> bool:
    """Whether --save writes a decomposition file: --save PATH.json of a command that
    writes them (its parser sets writes_decomposition_files)."""
    path = getattr(args, "save", None)
    return bool(getattr(args, "writes_decomposition_files", False) and path is not None and path.endswith(".json"))


def saved_file(args: argparse.Namespace) -> str | None:
    """The file that --save writes, None without --save: PATH itself for a
    decomposition file, else PATH with .npz added when it is missing."""
    path = getattr(args, "save", None)
    if path is None:
        return None
    return str(path) if saves_decomposition_file(args) else npz_path(path)


def check_directory(flag: str, path: str, written: str | None = None) -> None:
    """Refuses a file name of `flag` that names no file (empty, or ending in a
    separator), whose file as written (`written`, default `path`) is a directory or a
    file this process may not write, or that lies in a directory that does not exist,
    that this process may not write or whose disk is full, before the search whose
    result it would receive."""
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
    if os.path.exists(written) and not os.access(written, os.W_OK):
        raise CommandError(f"{flag}: {written} is not writable.")
    # File systems that report no blocks at all (some virtual ones) are not judged.
    disk = shutil.disk_usage(directory)
    if disk.total > 0 and disk.free == 0:
        raise CommandError(f"{flag}: the disk of {directory} is full.")


def _plot_formats() -> dict[str, str]:
    """The file formats matplotlib writes (extension: description)."""
    try:
        from matplotlib.backend_bases import FigureCanvasBase
    except ImportError:
        raise CommandError('--plot needs matplotlib: pip install ".[plots]" in a source checkout.') from None
    return FigureCanvasBase.get_supported_filetypes()


def check_outputs(args: argparse.Namespace) -> None:
    """The one check, before any search, of every file a command writes: --save (the
    file saved_file names) and --plot (a file name, in a format matplotlib
    writes, chosen by its extension; none means PNG, which matplotlib adds), each in
    a writable directory that exists."""
    if getattr(args, "save", None) is not None:
        check_directory("--save", args.save, saved_file(args))
    plot = getattr(args, "plot", None)
    if plot is None:
        return
    check_directory("--plot", plot)
    formats = _plot_formats()
    extension = os.path.splitext(plot)[1][1:].lower()
    if extension and extension not in formats:
        raise CommandError(f"--plot: matplotlib writes no .{extension} files; use one of "
                           + ", ".join(f".{name}" for name in sorted(formats)) + ".")
