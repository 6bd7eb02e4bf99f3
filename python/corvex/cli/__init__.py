"""The `corvex` command: stabilizer fidelity and stabilizer decompositions of a state
from the shell. Run without arguments for a short demonstration.

The package holds the dispatcher (dispatch), one module per command (demo, states,
fidelity, decompose, extent, rank) and what several commands share."""

from .dispatch import build_parser, main

__all__ = ["build_parser", "main"]
