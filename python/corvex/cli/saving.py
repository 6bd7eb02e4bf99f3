"""Writing a command's --save file once its search is done, without losing the result:
a file that cannot be written then (a disk that filled up during the search, say) is
reported after the report has been printed, as the command's error naming the file.
The file itself is checked, with --plot, before the search (checks.check_outputs)."""

from __future__ import annotations

import argparse
from typing import Callable

from .checks import CommandError, saved_file


def write_saved(args: argparse.Namespace, write: Callable[[str], None]) -> str | None:
    """Writes the --save file (checks.saved_file) by calling write(name); returns the
    name, or None without --save or when the writing failed. A failure is kept on
    `args` for raise_unsaved, which the report's run calls once it has printed."""
    path = saved_file(args)
    if path is None:
        return None
    try:
        write(path)
    except OSError as error:
        args.unsaved = (f"--save: cannot write {path}: {error.strerror or error}; the result printed above "
                        "was not saved.")
        return None
    return path


def raise_unsaved(args: argparse.Namespace) -> None:
    """Raises the failure of write_saved, if there was one, as the command's error."""
    failure = getattr(args, "unsaved", None)
    if failure is not None:
        raise CommandError(failure)
