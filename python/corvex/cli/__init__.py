"""The `corvex` command: stabilizer fidelity and stabilizer decompositions of a state
from the shell. Run without arguments for a short demonstration.

The package holds the dispatcher (dispatch), one module per command (its table
names them; a run imports only the module of its command) and what several
commands share."""

from .dispatch import build_parser, main

__all__ = ["build_parser", "main"]
