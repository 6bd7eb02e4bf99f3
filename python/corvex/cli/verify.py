"""`corvex verify`: the independent check of a decomposition file, with exit status 1
when it does not verify."""

from __future__ import annotations

import argparse
from dataclasses import asdict

from ..base.finite_numbers import strict_json
from ..decomposition.records import known_decompositions
from ..decomposition.exact_verify import verify_exactly
from ..decomposition.verify import verify_decomposition
from .checks import CommandError
from .npy_file import read_amplitudes
from .parsing import AddCommand


def shipped_labels() -> str:
    """The labels of the shipped decompositions, the copies of each state as a range:
    "ccz^1..2, cs^1..3, ..." (read from the records, so that help offers only those)."""
    copies: dict[str, list[int]] = {}
    for label in known_decompositions():
        name, _, count = label.partition("^")
        copies.setdefault(name, []).append(int(count or 1))
    def shown(name: str, counts: list[int]) -> str:
        if len(counts) > 1 and counts == list(range(counts[0], counts[-1] + 1)):
            return f"{name}^{counts[0]}..{counts[-1]}"
        return ", ".join(f"{name}^{count}" for count in counts)

    return ", ".join(shown(name, sorted(counts)) for name, counts in copies.items())


def run(args: argparse.Namespace) -> int:
    """Prints the verdict (text or JSON); returns 0 when verified, 1 otherwise."""
    if (args.file is None) == (args.known is None):
        raise CommandError("give a decomposition file or --known LABEL (one of them).")
    if args.known is not None:
        known = known_decompositions()
        if args.known not in known:
            raise CommandError(f"--known: no shipped decomposition {args.known}; there are {', '.join(known)}.")
    # As stored: the check takes it to the canonical form that the file's digest names.
    target = None if args.target is None else read_amplitudes(args.target, args.key)[1]
    if args.exact and target is not None:
        raise CommandError("--exact checks a file against the catalogue state it names; it takes no --target.")
    source = args.file if args.known is None else known[args.known]
    try:
        verdict = verify_exactly(source) if args.exact else verify_decomposition(source, target)
    except ImportError as missing:
        raise CommandError(str(missing)) from None
    print(strict_json(asdict(verdict)) if args.json else verdict)
    return 0 if verdict.verified else 1


def add_parser(add_command: AddCommand) -> None:
    command = add_command(
        "verify", run,
        "Rebuilds every state of a decomposition file (written by `corvex rank --save FILE.json`, "
        "`corvex decompose --save FILE.json` or StabilizerDecomposition.save) from its generators "
        "alone, checks that they are n independent commuting Weyl operators with a common +1 "
        "eigenvector, solves the coefficients again and computes the residual in 50-digit "
        "arithmetic (mpmath, the optional group \"verify\"). Prints the residual and \"verified\", or "
        "the reason the file does not verify, and then exits with status 1.",
        "The target is the catalogue state the file names, rebuilt to 50 digits (verified when the "
        "relative residual is at most 1e-40), or the amplitudes of --target (double precision: at "
        "most 1e-12), checked against the file's SHA-256.")
    command.add_argument("file", metavar="FILE.json", nargs="?", help="the decomposition file")
    command.add_argument("--known", metavar="LABEL",
                         help="check the decomposition shipped with the package for LABEL instead of a file: "
                              f"{shipped_labels()}")
    command.add_argument("--target", metavar="PATH",
                         help="a .npy or .npz file of the target's amplitudes, for a file that names its target "
                              "only by SHA-256 (normalised as --file of the other commands is)")
    command.add_argument("--key", metavar="NAME", help="the array of a .npz --target that holds the state")
    command.add_argument("--json", action="store_true", help="print one JSON object instead of the text report")
    command.add_argument("--exact", action="store_true",
                         help="re-solve the coefficients in exact arithmetic over the cyclotomic field of the "
                              "target's and the terms' amplitudes (SymPy), so that no floating point decides: "
                              "prints \"verified exactly\" or why not")
