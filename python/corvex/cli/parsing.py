"""The argument parsers of the `corvex` command: usage errors on one line, and help
that shows every default and keeps the paragraphs of the descriptions."""

from __future__ import annotations

import argparse
import textwrap
from typing import Callable, Mapping, NoReturn

# How the dispatcher lets a command module add its subcommand:
# add_command(name, run, *paragraphs) returns the subcommand's parser.
AddCommand = Callable[..., argparse.ArgumentParser]


class Parser(argparse.ArgumentParser):
    """Reports a usage error as one `corvex: error: ...` line with exit status 2."""

    def error(self, message: str) -> NoReturn:
        self.exit(2, f"corvex: error: {message}\n")


class HelpFormatter(argparse.ArgumentDefaultsHelpFormatter, argparse.RawDescriptionHelpFormatter):
    """Shows the default of every option that has one and keeps the paragraphs of
    the descriptions (filled by paragraphs)."""

    def _get_help_string(self, action: argparse.Action) -> str | None:
        if action.default is None or action.default is False:
            return action.help
        return super()._get_help_string(action)


def paragraphs(*texts: str) -> str:
    return "\n\n".join(textwrap.fill(text, 79) for text in texts)


def command_adder(commands: argparse._SubParsersAction[Parser], summaries: Mapping[str, str]) -> AddCommand:
    """The add_command of the subcommands `commands`: it adds the subcommand `name`,
    which runs `run(args)`, is listed with its summary in `summaries` and is described
    by the paragraphs `texts`."""

    def add_command(name: str, run: Callable[[argparse.Namespace], None], *texts: str) -> argparse.ArgumentParser:
        command = commands.add_parser(name, formatter_class=HelpFormatter, help=summaries[name],
                                      description=paragraphs(*texts))
        command.set_defaults(run=run)
        return command

    return add_command


def number_text(x: float) -> str:
    """A default as the help texts write it: 0.3, 200, and small ones as 1e-4."""
    if x == 0 or abs(x) >= 1e-3:
        return f"{x:g}"
    mantissa, exponent = f"{x:e}".split("e")
    return f"{mantissa.rstrip('0').rstrip('.')}e{int(exponent)}"
