"""The entry of the `corvex` command: the top-level parser, which lists every command
and to which the module of the chosen one adds its subcommand, and the run of that
command with its exit status. Only the chosen command's module is imported."""

from __future__ import annotations

import argparse
import importlib
import os
import signal
import sys
from collections.abc import Collection
from types import ModuleType
from typing import Sequence

import corvex_core

from ..runtime.progress_bar import ProgressBar
from .notes import EXTENT_NOTE
from .parsing import HelpFormatter, Parser, command_adder, paragraphs
from .streams import guarded_streams

# The commands in the order the help lists them: the module of this package that adds
# and runs each (with add_parser(add_command)), and the line the list gives it.
COMMANDS = {
    "demo": ("demo", "the short demonstration (default)"),
    "states": ("states", "list the catalogue states"),
    "fidelity": ("fidelity", "largest stabilizer fidelity F_max by exhaustive search"),
    "decompose": ("decompose", "a few stabilizer states whose span fits the state"),
    "extent": ("extent", "the stabilizer extent with certified bounds, by column generation"),
    "robustness": ("robustness", "the robustness of magic with certified bounds, by column generation"),
    "rank": ("rank", "the smallest number of stabilizer states found to sum to the state"),
    "verify": ("verify", "check a decomposition file independently of the search"),
    "magic": ("magic", "every magic measure cheap enough at the state's size"),
}
# What runs without a command.
DEFAULT_COMMAND = "demo"


def _command_module(name: str) -> ModuleType:
    return importlib.import_module(f"{__package__}.{COMMANDS[name][0]}")


def _parser(full: Collection[str]) -> argparse.ArgumentParser:
    """The command's parser: every command listed, the subcommands in `full` with their
    options (the others have none, and cannot run)."""
    parser = Parser(
        prog="corvex", formatter_class=HelpFormatter,
        description=paragraphs("Stabilizer structure of states of n qudits of prime dimension p. Without a "
                               "command, runs a short demonstration on the CCZ state (corvex demo)."),
        epilog=paragraphs(EXTENT_NOTE))
    parser.add_argument("--version", action="version", version=f"corvex {corvex_core.__version__}")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND")
    summaries = {name: summary for name, (_, summary) in COMMANDS.items()}
    add_command = command_adder(commands, summaries)
    for name, summary in summaries.items():
        if name in full:
            _command_module(name).add_parser(add_command)
        else:
            commands.add_parser(name, help=summary)
    return parser


def build_parser() -> argparse.ArgumentParser:
    """The parser of every command, each with its options."""
    return _parser(COMMANDS)


def _chosen(argv: Sequence[str]) -> set[str]:
    """The command that `argv` runs, as a set: its first word that is no option (the
    top-level options take no value); empty when there is none."""
    first = next((word for word in argv if not word.startswith("-")), None)
    return set() if first is None else {first}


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
    words = sys.argv[1:] if argv is None else argv
    try:
        try:
            args = _parser(_chosen(words)).parse_args(words)
            # Only a terminal gets a bar: in a pipe or a file it would be noise.
            args.progress_bar = bar = ProgressBar.for_terminal()
            run = getattr(args, "run", None) or _command_module(DEFAULT_COMMAND).run
            status = run(args)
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
