"""`corvex demo`, also what `corvex` runs without a command: `corvex fidelity` and
`corvex decompose` on the CCZ state."""

from __future__ import annotations

import argparse

# The command's entry, which runs each step as the shell would; the dispatcher imports
# this module only when the demonstration is what it runs.
from .dispatch import main
from .parsing import AddCommand


def run(args: argparse.Namespace) -> None:
    print("corvex demonstration: the CCZ state of three qubits.")
    for command in (["fidelity", "--state", "ccz"], ["decompose", "--state", "ccz", "--terms", "2"]):
        print(f"\n$ corvex {' '.join(command)}", flush=True)
        status = main(command)
        if status != 0:  # a closed pipe or an interruption ends the demonstration
            raise SystemExit(status)
    print("\nThe log lines on standard error come from the module; docs/python.md explains them.")
    print("More: corvex --help, corvex fidelity --help, corvex decompose --help, corvex rank --help, "
          "corvex extent --help, corvex states.")


def add_parser(add_command: AddCommand) -> None:
    add_command("demo", run, "Runs `corvex fidelity` and `corvex decompose` on the CCZ state.")
