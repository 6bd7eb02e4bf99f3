"""The entry of the `corvex` command: the top-level parser, to which each command
module adds its subcommand, and the run of the chosen one with its exit status."""

from __future__ import annotations

import argparse
import os
import signal
import sys
from functools import partial
from typing import Sequence

import corvex_core

from ..runtime.progress_bar import ProgressBar
from . import decompose, demo, extent, fidelity, magic, rank, robustness, states, verify
from .notes import EXTENT_NOTE
from .parsing import HelpFormatter, Parser, command_adder, paragraphs
from .streams import guarded_streams


def build_parser() -> argparse.ArgumentParser:
    parser = Parser(
        prog="corvex", formatter_class=HelpFormatter,
        description=paragraphs("Stabilizer structure of states of n qudits of prime dimension p. Without a "
                               "command, runs a short demonstration on the CCZ state (corvex demo)."),
        epilog=paragraphs(EXTENT_NOTE))
    parser.add_argument("--version", action="version", version=f"corvex {corvex_core.__version__}")
    add_command = command_adder(parser.add_subparsers(dest="command", metavar="COMMAND"))
    demo.add_parser(add_command, main)
    for module in (states, fidelity, decompose, extent, robustness, rank, verify, magic):
        module.add_parser(add_command)
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    """Entry of the `corvex` command; returns the exit status.

    Arguments:
        argv: the command's arguments without the program name (None: sys.argv[1:]).

    Returns:
        The exit status: 0 on success, 1 when `corvex verify` finds a file that does not
        verify, 2 after a bad argument or file (one
        `corvex: error: ...` line on standard error), 130 after Ctrl-C, 141 when the
        reader of standard output has gone or standard output is closed. A closed or
        full standard error loses only the messages, never the result.

    Raises:
        SystemExit: from the argument parser, for --help (status 0) and for usage
            errors (status 2, one `corvex: error: ...` line).

    Example:
        >>> main(["fidelity", "--state", "cs", "--json", "--quiet"])  # doctest: +ELLIPSIS
        {"state": "cs", "n": 2, "p": 2, "f_max": 0.62..., ...}
        0
    """
    with guarded_streams() as stdout_open:
        # With standard output closed the report has nowhere to go: end as a
        # closed pipe ends the command, before any work.
        return _run(argv) if stdout_open else 128 + signal.SIGPIPE


def _run(argv: Sequence[str] | None) -> int:
    """The command's run, with its standard streams guarded (see main)."""
    bar = None
    try:
        try:
            args = build_parser().parse_args(argv)
            # Only a terminal gets a bar: in a pipe or a file it would be noise.
            args.progress_bar = bar = ProgressBar.for_terminal()
            status = getattr(args, "run", partial(demo.run, main=main))(args)
        finally:
            if bar is not None:
                bar.close()
            # Here, so that a closed pipe is reported below (--help included), and
            # before a following search writes to standard error.
            sys.stdout.flush()
    except KeyboardInterrupt:
        print("corvex: interrupted", file=sys.stderr)
        return 130
    except BrokenPipeError:
        # The reader has gone (as with `| head`): stop quietly, as other tools do, and
        # keep the interpreter's final flush from reporting the pipe again.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 128 + signal.SIGPIPE
    except (ValueError, OSError, MemoryError, RuntimeError) as error:
        print(f"corvex: error: {error}", file=sys.stderr)
        return 2
    # A command may end with a status of its own (verify: 1 when a file does not verify).
    return status if isinstance(status, int) else 0
