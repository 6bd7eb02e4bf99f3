"""`corvex states`: the list of the states that --state accepts."""

from __future__ import annotations

import argparse

from ..base.catalogue import CATALOGUE
from .parsing import AddCommand


def run(args: argparse.Namespace) -> None:
    width = max(map(len, CATALOGUE))
    for name, entry in CATALOGUE.items():
        print(f"  {name:{width}s} p={entry.p}, {entry.qudits_per_copy} qudit(s) per copy: {entry.description}")
    print(f"  {'haar':{width}s} a seeded Haar-random state (--qudits, --dimension, --random-seed)")


def add_parser(add_command: AddCommand) -> None:
    add_command("states", run, "Lists the states that --state accepts.")
