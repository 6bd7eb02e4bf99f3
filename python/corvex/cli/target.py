"""The state a command studies: the options that choose it (a catalogue state, a
seeded Haar-random state, a file of amplitudes, an OpenQASM file or a Qiskit
circuit in a Python module) with those of the output, their checks, and the
state itself, built or read once the memory it needs is known to be there."""

from __future__ import annotations

import argparse
import importlib
import math
import os
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Any

from ..base.catalogue import CATALOGUE, State, haar_random_state, named_state
from ..base.state_shape import is_prime
from ..base.states_in import as_state
from ..decomposition.catalogue_products import catalogue_product
from ..runtime.memory import InsufficientMemoryError
from .checks import INT32_MAX, POSITIVE_INT32, SEED_LIMIT, CommandError, require_flags
from .memory import STATE_VECTORS, require_memory
from .npy_file import read_state

# Options of the state that apply only to some sources, with the value each takes
# when it is not given (their parser default is None, so that a given one is seen).
STATE_OPTION_DEFAULTS = {"copies": 1, "qudits": 2, "dimension": 2, "random_seed": 0}


@dataclass
class Target:
    label: str
    vector: State
    n: int
    p: int
    # The catalogue state and its copies, when the target is one.
    state: str | None = None
    copies: int | None = None
    # What the state was made from when that says more than its amplitudes (a circuit,
    # a product of catalogue states): the rank search takes its bound from it.
    source: Any = None


def _is_product(state: str) -> bool:
    return any(sign in state for sign in "*⊗")


def state_choice(text: str) -> str:
    """--state's value: a catalogue name, haar, or a product such as 't^3 * ccz^2'
    (checked when the state is built)."""
    if text in CATALOGUE or text == "haar" or _is_product(text):
        return text
    choices = ", ".join(repr(name) for name in [*CATALOGUE, "haar"])
    raise argparse.ArgumentTypeError(f"invalid choice: {text!r} (choose from {choices}, "
                                     f"or a product of catalogue powers such as 't^3 * ccz^2')")


def check_state_options(args: argparse.Namespace) -> None:
    """Refuses state options that do not apply to the chosen source or are out of
    range, naming the flag; then gives the options that were not given their value."""
    given = {name for name in STATE_OPTION_DEFAULTS if getattr(args, name) is not None}
    applicable: set[str]
    if args.file is not None:
        source, applicable = "--file", set()
    elif args.qasm is not None:
        source, applicable = "--qasm", set()
    elif args.qiskit_circuit is not None:
        source, applicable = "--qiskit-circuit", set()
    elif args.state == "haar":
        source, applicable = "--state haar", {"qudits", "dimension", "random_seed"}
    elif _is_product(args.state):
        source, applicable = f"--state {args.state}", set()
    else:
        source, applicable = f"--state {args.state}", {"copies"}
    for name in sorted(given - applicable):
        flag = "--" + name.replace("_", "-")
        scope = "catalogue states (--state NAME)" if name == "copies" else "--state haar"
        raise CommandError(f"{flag} applies only to {scope}, not to {source}.")
    if args.key is not None and args.file is None:
        raise CommandError("--key applies only to --file, to name an array of a .npz file.")
    for name, value in STATE_OPTION_DEFAULTS.items():
        if getattr(args, name) is None:
            setattr(args, name, value)
    require_flags([
        ("--copies", 1 <= args.copies <= INT32_MAX, POSITIVE_INT32),
        ("--qudits", 1 <= args.qudits <= INT32_MAX, POSITIVE_INT32),
        ("--dimension", 2 <= args.dimension <= INT32_MAX and is_prime(args.dimension), "a prime"),
        ("--random-seed", args.random_seed >= 0, "non-negative"),
        ("--random-seed", args.random_seed < SEED_LIMIT, "at most 2^64 - 1, as --seed is"),
    ])


def _qiskit_circuit(reference: str) -> object:
    """The object NAME of the Python module MODULE (imported from the current
    directory first) that --qiskit-circuit MODULE:NAME names."""
    module_name, _, name = reference.partition(":")
    if not module_name or not name:
        raise CommandError(f"--qiskit-circuit takes MODULE:NAME (a circuit NAME in the module MODULE), "
                           f"got {reference!r}.")
    sys.path.insert(0, os.getcwd())
    try:
        module = importlib.import_module(module_name)
    except Exception as error:  # whatever running the module raised: a syntax error, a NameError, ...
        raise CommandError(f"--qiskit-circuit: cannot import the module {module_name}: {error}") from error
    finally:
        sys.path.remove(os.getcwd())
    if not hasattr(module, name):
        raise CommandError(f"--qiskit-circuit: the module {module_name} has no {name}.")
    return getattr(module, name)


def _source_target(label: str, source: object, build: Any = as_state, flag: str | None = None) -> Target:
    """The state of a circuit or of a catalogue product, built once its memory is known
    to be there; an error names `flag` (the label when None)."""
    try:
        state = build(source)
    except InsufficientMemoryError as refused:
        raise CommandError(str(refused)) from None
    except (ValueError, TypeError, ImportError) as error:
        raise CommandError(f"{flag or label}: {error}") from error
    return Target(label, state.amplitudes, state.n, state.p, source=source if build is as_state else state)


def load_target(args: argparse.Namespace) -> Target:
    """Checks the memory the state needs, then builds or loads it."""
    if args.file is not None:
        return Target(*read_state(args.file, args.key))
    if args.qasm is not None:
        # --qasm names a file, whatever its name looks like.
        return _source_target(os.path.basename(args.qasm), Path(args.qasm))
    if args.qiskit_circuit is not None:
        return _source_target(args.qiskit_circuit, _qiskit_circuit(args.qiskit_circuit))
    if args.state == "haar":
        require_memory(f"--state haar --qudits {args.qudits} --dimension {args.dimension}",
                       args.qudits * math.log2(args.dimension), STATE_VECTORS)
        vector = haar_random_state(args.qudits, args.dimension, args.random_seed)
        return Target(f"haar (seed {args.random_seed})", vector, args.qudits, args.dimension)
    if _is_product(args.state):
        return _source_target(args.state, args.state, catalogue_product, "--state")
    # The catalogue refuses, before building it, a state the memory cannot hold.
    vector, n, p = named_state(args.state, args.copies)
    label = args.state if args.copies == 1 else f"{args.state}^{args.copies}"
    return Target(label, vector, n, p, args.state, args.copies)


def add_state_options(parser: argparse.ArgumentParser, plot: str | None = None) -> None:
    """The options that choose the state, and those of the output (with --plot,
    drawing what `plot` says, when given)."""
    source = parser.add_argument_group("state to study")
    choice = source.add_mutually_exclusive_group()
    choice.add_argument("--state", type=state_choice, default="ccz", metavar="NAME",
                        help="a catalogue state (list them with `corvex states`), haar, or a product of "
                             "catalogue powers such as \"t^3 * ccz^2\" (first factor on the first qudits)")
    choice.add_argument("--file", metavar="PATH",
                        help="a .npy file holding a one-dimensional array of p^n amplitudes (p prime, found "
                             "from the length), or a .npz file holding one such array (or name it with --key); "
                             "normalised before use; replaces --state")
    choice.add_argument("--qasm", metavar="FILE",
                        help="the state an OpenQASM 2 or 3 circuit prepares from |0...0> (no measurements; "
                             "Qiskit's qubit j is qudit j, the most significant for j = 0); needs Qiskit "
                             "(pip install \".[qiskit]\" in a source checkout); replaces --state")
    choice.add_argument("--qiskit-circuit", metavar="MODULE:NAME",
                        help="the state of the Qiskit QuantumCircuit (or Statevector) NAME of the Python module "
                             "MODULE, imported from the current directory first; replaces --state")
    source.add_argument("--key", metavar="NAME", help="the array of a .npz --file that holds the state")
    source.add_argument("--copies", type=int, metavar="K",
                        help="tensor power of the catalogue state (the single-qudit states then have K qudits; "
                             "default 1)")
    source.add_argument("--qudits", type=int, metavar="N", help="number of qudits of --state haar (default 2)")
    source.add_argument("--dimension", type=int, metavar="P",
                        help="qudit dimension of --state haar, a prime (default 2: qubits)")
    source.add_argument("--random-seed", type=int, metavar="S", help="seed of --state haar (default 0)")
    output = parser.add_argument_group("output")
    output.add_argument("--json", action="store_true", help="print one JSON object instead of the text report")
    output.add_argument("--quiet", action="store_true", help="drop the module's log lines on standard error")
    if plot is not None:
        output.add_argument("--plot", metavar="FILE.png",
                            help=f"draw {plot} to this file (PNG, or another format matplotlib knows from "
                                 "the extension); needs matplotlib (pip install \".[plots]\" in a source checkout)")
