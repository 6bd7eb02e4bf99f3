"""`corvex demo`, also what `corvex` runs without a command: `corvex fidelity` and
`corvex decompose` on the CCZ state."""

from __future__ import annotations

import argparse
from functools import partial
from typing import Callable, Sequence

from .parsing import AddCommand

# The command's entry, which runs each step as the shell would (passed in, since the
# dispatcher that holds it also adds this command).
Main = Callable[[Sequence[str]], int]


def run(args: argparse.Namespace, main: Main) -> None:
    print("corvex demonstration: the CCZ state of three qubits.")
    for command in (["fidelity", "--state", "ccz"], ["decompose", "--state", "ccz", "--terms", "2"]):
        print(f"\n$ corvex {' '.join(command)}", flush=True)
        status = main(command)
        if status != 0:  # a closed pipe or an interruption ends the demonstration
            raise SystemExit(status)
    print("\nThe log lines on standard error come from the module; docs/python.md explains them.")
    print("More: corvex --help, corvex fidelity --help, corvex decompose --help, corvex rank --help, "
          "corvex extent --help, corvex states.")


def add_parser(add_command: AddCommand, main: Main) -> None:
    add_command("demo", partial(run, main=main), "the short demonstration (default)",
                "Runs `corvex fidelity` and `corvex decompose` on the CCZ state.")
