"""The `corvex` command: stabilizer fidelity and stabilizer decompositions of a state
from the shell. Run without arguments for a short demonstration."""

from __future__ import annotations

import argparse
import contextlib
import importlib.util
import json
import math
import os
import re
import signal
import sys
import tempfile
import textwrap
import threading
import zipfile
from dataclasses import dataclass
from functools import partial
from typing import IO, Any, Callable, Iterator, Mapping, NoReturn, Sequence

import numpy as np

import corvex_core

from . import distributed
from .catalogue import CATALOGUE, State, haar_random_state, named_state
from .extent import stabilizer_extent
from .plots import plot_extent_history, plot_fidelity_per_k, plot_trace
from .progress_bar import Progress, ProgressBar
from .rank import DEFAULT_PROPOSALS, DEFAULT_RANK_PROPOSALS, StabilizerDecomposition, rank_search, \
    stabilizer_decomposition
from .stabilizer import describe_stabilizer_state, stabilizer_state_count

EXTENT_NOTE = (
    "extent_lb is ceil(1/F_max), the value the module returns. The bound that holds "
    "for the stabilizer extent xi is xi >= 1/F_max, not its ceiling, since the extent "
    "need not be an integer: for the qubit T state xi = 4 - 2 sqrt 2 = 1.17 while "
    "ceil(1/F_max) = 2. corvex prints 1/F_max beside extent_lb."
)

COST_NOTE = (
    "The work is counted in parameterisations of the straightforward enumeration "
    "(7560 for 3 qubits, 575504 for 4; 41580 for 3 qutrits), a number that grows like "
    "p^(n^2/2); a stabilizer state has many of them, and the distinct stabilizer states number "
    "p^n prod_{k=1..n} (p^k + 1) (1080 for 3 qubits, 30240 for 3 qutrits), both reported. "
    "The search itself visits each distinct stabilizer state once and skips those "
    "that cannot beat the best found: on two cores 7 qubits take about 0.1 s, 8 qubits about "
    "5 s, 5 qutrits about 0.15 s, and each further qudit multiplies the time by roughly 2 p^n. "
    "Finding the closest state takes a second search of about the same length."
)

CHAIN_LINE = re.compile(r"^  Chain (\d+) finished: cost=(\S+), error=")


# Options of the state that apply only to some sources, with the value each takes
# when it is not given (their parser default is None, so that a given one is seen).
STATE_OPTION_DEFAULTS = {"copies": 1, "qudits": 2, "dimension": 3, "random_seed": 0}
SEED_LIMIT = 2**64
INT32_MAX = 2**31 - 1
AMPLITUDE_BYTES = np.dtype(np.complex128).itemsize


class CommandError(ValueError):
    """A bad argument or file, reported as one `corvex: error: ...` line."""


class _Parser(argparse.ArgumentParser):
    """Reports a usage error as one `corvex: error: ...` line with exit status 2."""

    def error(self, message: str) -> NoReturn:
        self.exit(2, f"corvex: error: {message}\n")


class _HelpFormatter(argparse.ArgumentDefaultsHelpFormatter, argparse.RawDescriptionHelpFormatter):
    """Shows the default of every option that has one and keeps the paragraphs of
    the descriptions (filled by _paragraphs)."""

    def _get_help_string(self, action: argparse.Action) -> str | None:
        if action.default is None or action.default is False:
            return action.help
        return super()._get_help_string(action)


def _paragraphs(*texts: str) -> str:
    return "\n\n".join(textwrap.fill(text, 79) for text in texts)


@dataclass
class Target:
    label: str
    vector: State
    n: int
    p: int


def _prime_power(length: int) -> tuple[int, int] | None:
    """(p, n) with p prime and p^n = length, or None when there are none."""
    if length < 2:
        return None
    # The smallest factor is prime; without one up to the square root, length is prime.
    p = next((d for d in range(2, math.isqrt(length) + 1) if length % d == 0), length)
    n = 0
    while length % p == 0:
        length //= p
        n += 1
    return (p, n) if length == 1 else None


def _is_prime(p: int) -> bool:
    return _prime_power(p) == (p, 1)


def _available_memory() -> int:
    """Bytes the machine can give a new allocation: MemAvailable of /proc/meminfo, or
    the physical memory where that is not to be read."""
    try:
        with open("/proc/meminfo") as meminfo:
            for line in meminfo:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except (OSError, ValueError, IndexError):
        pass
    return os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")


def _byte_count(log2_bytes: float) -> str:
    if log2_bytes < 80:
        return f"about {round(2**log2_bytes)} bytes"
    return f"about 10^{math.floor(log2_bytes * math.log10(2))} bytes"


def _require_memory(what: str, log2_amplitudes: float, vectors: float) -> None:
    """Refuses, before anything is allocated, work that needs `vectors` arrays of
    2^log2_amplitudes complex128 amplitudes when they do not fit in the available
    memory (the number of amplitudes itself may be far too large to compute)."""
    log2_bytes = log2_amplitudes + math.log2(AMPLITUDE_BYTES * vectors)
    available = _available_memory()
    if log2_bytes > math.log2(max(available, 1)):
        raise CommandError(f"{what} needs {_byte_count(log2_bytes)} of memory; {available} bytes are available.")


# Working copies while a state is built: the amplitudes and the temporaries of the
# Kronecker products, Gaussian draws and normalisation.
STATE_VECTORS = 4


def _search_vectors(terms: int, chains: int) -> float:
    """Arrays of p^n amplitudes an annealing search holds at once: per running chain
    its starting, working and best bases, the fit's matrix and factorisation (5 per
    state) and a few for the target and the proposals; then the copies of the result."""
    running = min(chains, os.cpu_count() or 4)
    return (5 * terms + 8) * running + 3 * terms + 4


def _replica_vectors(terms: int, replicas: int) -> float:
    """Arrays of p^n amplitudes the decomposition search holds at once: per replica
    its working and best bases and the fit's matrix and factorisation (4 per state)
    and a few for the target and the proposals; then the copies of the result."""
    return (4 * terms + 8) * replicas + 3 * terms + 4


@dataclass
class _FileArray:
    """The array stored in a .npy file, or in one member of a .npz archive."""

    path: str
    member: str | None
    shape: tuple[int, ...]
    dtype: np.dtype[Any]


def _read_header(stream: IO[bytes]) -> tuple[tuple[int, ...], np.dtype[Any]]:
    version = np.lib.format.read_magic(stream)
    read = {(1, 0): np.lib.format.read_array_header_1_0, (2, 0): np.lib.format.read_array_header_2_0}.get(version)
    if read is None:
        raise ValueError(f"NumPy file format {version[0]}.{version[1]} holds no plain array of numbers")
    shape, _, dtype = read(stream)
    return tuple(shape), dtype


def _describe_file(path: str, key: str | None) -> _FileArray:
    """Finds the array of --file (and --key) and reads its header, not its data."""
    expected = ("expected a one-dimensional array of p^n amplitudes saved by numpy.save (.npy) or "
                "numpy.savez (.npz)")
    try:
        with open(path, "rb") as stream:
            magic = stream.read(6)
            if magic == b"\x93NUMPY":
                if key is not None:
                    raise CommandError(f"--key applies only to a .npz file; {path} is a .npy file.")
                stream.seek(0)
                return _FileArray(path, None, *_read_header(stream))
        if not magic.startswith(b"PK"):
            raise CommandError(f"{path} is not a NumPy file; {expected}.")
        with zipfile.ZipFile(path) as archive:
            names = [name[:-4] for name in archive.namelist() if name.endswith(".npy")]
            if key is None:
                if len(names) != 1:
                    listed = ", ".join(names) if names else "none"
                    raise CommandError(f"{path} holds {len(names)} arrays ({listed}); name one with --key.")
                key = names[0]
            elif key not in names:
                raise CommandError(f"{path} holds no array named {key!r}; it holds: {', '.join(names) or 'none'}.")
            with archive.open(key + ".npy") as member:
                return _FileArray(path, key, *_read_header(member))
    except (OSError, EOFError, zipfile.BadZipFile) as error:
        detail = error.strerror if isinstance(error, OSError) and error.strerror else str(error) or "truncated"
        raise CommandError(f"cannot read {path}: {detail}.") from None
    except ValueError as error:
        if isinstance(error, CommandError):
            raise
        raise CommandError(f"{path} is not a readable NumPy file ({error}); {expected}.") from None


def _check_file_array(found: _FileArray) -> tuple[int, int]:
    """Checks the header of the --file array, and the memory its state needs; returns
    the (p, n) of its length."""
    where = found.path if found.member is None else f"{found.path} (array {found.member!r})"
    kind = found.dtype.kind
    if kind not in "biufc":
        what = {"O": "Python objects, which corvex does not unpickle", "U": "strings", "S": "byte strings"}.get(
            kind, f"values of type {found.dtype}")
        raise CommandError(f"{where} holds {what}; expected an array of numbers (the amplitudes).")
    if len(found.shape) != 1:
        raise CommandError(f"{where} holds an array of shape {found.shape}; a state is one-dimensional.")
    length = found.shape[0]
    if length > 0:
        _require_memory(f"the state of {where}", math.log2(length), STATE_VECTORS)
    shape = _prime_power(length)
    if shape is None:
        raise CommandError(f"{where} holds {length} amplitudes; a state of n qudits of prime "
                           "dimension p has p^n (n >= 1).")
    return shape


def _load_file(found: _FileArray) -> State:
    try:
        if found.member is None:
            array = np.load(found.path, allow_pickle=False)
        else:
            with np.load(found.path, allow_pickle=False) as archive:
                array = archive[found.member]
        vector: State = np.asarray(array, dtype=np.complex128)
        return vector
    except (OSError, EOFError, ValueError, zipfile.BadZipFile) as error:
        raise CommandError(f"cannot read {found.path}: {error}.") from None


def _load_target(args: argparse.Namespace) -> Target:
    """Checks the memory the state needs, then builds or loads it."""
    if args.file is not None:
        found = _describe_file(args.file, args.key)
        p, n = _check_file_array(found)
        label = str(args.file) if found.member is None else f"{args.file}:{found.member}"
        vector = _load_file(found)
        norm = np.linalg.norm(vector)
        if not np.isfinite(norm) or norm == 0:
            raise CommandError(f"{args.file} holds a zero or non-finite vector.")
        return Target(label, vector / norm, n, p)
    if args.state == "haar":
        _require_memory(f"--state haar --qudits {args.qudits} --dimension {args.dimension}",
                       args.qudits * math.log2(args.dimension), STATE_VECTORS)
        vector = haar_random_state(args.qudits, args.dimension, args.random_seed)
        return Target(f"haar (seed {args.random_seed})", vector, args.qudits, args.dimension)
    entry = CATALOGUE[args.state]
    label = args.state if args.copies == 1 else f"{args.state}^{args.copies}"
    _require_memory(f"the state {label}", entry.qudits_per_copy * args.copies * math.log2(entry.p), STATE_VECTORS)
    vector, n, p = named_state(args.state, args.copies)
    return Target(label, vector, n, p)


def _check_state_options(args: argparse.Namespace) -> None:
    """Refuses state options that do not apply to the chosen source or are out of
    range, naming the flag; then gives the options that were not given their value."""
    given = {name for name in STATE_OPTION_DEFAULTS if getattr(args, name) is not None}
    if args.file is not None:
        source, applicable = "--file", set()
    elif args.state == "haar":
        source, applicable = "--state haar", {"qudits", "dimension", "random_seed"}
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
    _require_flags([
        ("--copies", 1 <= args.copies <= INT32_MAX, f"positive (at most {INT32_MAX})"),
        ("--qudits", 1 <= args.qudits <= INT32_MAX, f"positive (at most {INT32_MAX})"),
        ("--dimension", 2 <= args.dimension <= INT32_MAX and _is_prime(args.dimension), "a prime"),
        ("--random-seed", args.random_seed >= 0, "non-negative"),
    ])


def _require_flags(rules: list[tuple[str, bool, str]]) -> None:
    """Raises for the first rule that does not hold: "FLAG must be REQUIREMENT."."""
    for flag, holds, requirement in rules:
        if not holds:
            raise CommandError(f"{flag} must be {requirement}.")


# Options of `decompose` that belong to one method, with the value each takes there
# when it is not given (their parser default is None, so that a given one is seen).
SA_OPTION_DEFAULTS = {"chains": 2, "initial_temperature": 0.1, "cooling_rate": 0.9, "iterations": 200,
                      "min_temperature": 1e-4, "early_exit": 1e-9, "real_qubit_moves": False,
                      "fixed_dimension": -1}
SEARCH_OPTION_DEFAULTS = {"max_proposals": None, "time_limit": None, "replicas": 8, "threads": None}
MOVE_DEFAULTS = {"sa": {"two_state_prob": 0.1, "replace_prob": 0.01, "clifford_ratio": 0.0},
                 "search": {"two_state_prob": 0.3, "replace_prob": 0.01, "clifford_ratio": 0.5}}


def _check_method_options(args: argparse.Namespace) -> None:
    """Refuses options of the other method of `decompose`, naming the flag, then gives
    the options that were not given the value of the chosen method."""
    own, other = (SA_OPTION_DEFAULTS, SEARCH_OPTION_DEFAULTS) if args.method == "sa" else (
        SEARCH_OPTION_DEFAULTS, SA_OPTION_DEFAULTS)
    for name in other:
        if getattr(args, name) not in (None, False):
            flag = "--" + name.replace("_", "-")
            raise CommandError(f"{flag} applies only to --method {'search' if args.method == 'sa' else 'sa'}.")
    for name, value in {**own, **MOVE_DEFAULTS[args.method]}.items():
        if getattr(args, name) is None:
            setattr(args, name, value)


def _check_search_options(args: argparse.Namespace) -> None:
    """Refuses out-of-range options of the search, naming the flag (the module's own
    messages name its parameters), and a --save directory that does not exist."""
    finite = math.isfinite

    def probability(x: float) -> bool:
        return finite(x) and 0 <= x <= 1

    if args.command == "rank":
        for name, value in SEARCH_OPTION_DEFAULTS.items():
            if getattr(args, name) is None:
                setattr(args, name, value)
    else:
        _check_method_options(args)
    rules = [("--seed", 0 <= args.seed < SEED_LIMIT, "between 0 and 2^64 - 1")]
    if args.command == "rank":
        rules.append(("--max-terms", args.max_terms is None or 1 <= args.max_terms <= INT32_MAX,
                      f"positive (at most {INT32_MAX})"))
    else:
        rules.append(("--terms", 1 <= args.terms <= INT32_MAX, f"positive (at most {INT32_MAX})"))
    if args.command == "rank" or args.method == "search":
        rules += [
            ("--max-proposals", args.max_proposals is None or 1 <= args.max_proposals < 2**63, "positive"),
            ("--time-limit", args.time_limit is None or (finite(args.time_limit) and args.time_limit > 0),
             "a positive number of seconds"),
            ("--replicas", 1 <= args.replicas <= INT32_MAX, f"positive (at most {INT32_MAX})"),
            ("--threads", args.threads is None or 1 <= args.threads <= INT32_MAX, f"positive (at most {INT32_MAX})"),
        ]
    if args.command == "decompose" and args.method == "sa":
        rules += [
            ("--chains", 1 <= args.chains <= INT32_MAX, f"positive (at most {INT32_MAX})"),
            ("--initial-temperature", finite(args.initial_temperature) and args.initial_temperature > 0, "positive"),
            ("--cooling-rate", finite(args.cooling_rate) and 0 < args.cooling_rate < 1, "in the open interval (0, 1)"),
            ("--iterations", 1 <= args.iterations <= INT32_MAX, f"positive (at most {INT32_MAX})"),
            ("--min-temperature", finite(args.min_temperature) and args.min_temperature >= 0, "non-negative"),
            ("--early-exit", finite(args.early_exit) and args.early_exit >= 0, "non-negative"),
        ]
    if args.command == "decompose":
        rules += [
            ("--two-state-prob", probability(args.two_state_prob), "in [0, 1]"),
            ("--replace-prob", probability(args.replace_prob), "in [0, 1]"),
            ("--two-state-prob and --replace-prob", args.two_state_prob + args.replace_prob <= 1,
             "at most 1 together"),
            ("--clifford-ratio", probability(args.clifford_ratio), "in [0, 1]"),
        ]
    if args.command == "decompose" and args.method == "search":
        rules.append(("--scheduler and --workers", args.scheduler is None and args.workers is None,
                      "used with --method sa only (the decomposition search runs on this machine)"))
    _require_flags(rules)
    if args.save is not None:
        directory = os.path.dirname(args.save) or "."
        if not os.path.isdir(directory):
            raise CommandError(f"--save: the directory {directory} does not exist.")


def _check_plot(args: argparse.Namespace) -> None:
    """Refuses, before any search, a --plot that cannot be drawn: without matplotlib,
    into a directory that does not exist, or of a decomposition search (which keeps
    no trace)."""
    if getattr(args, "plot", None) is None:
        return
    if args.command == "decompose" and args.method != "sa":
        raise CommandError("--plot draws the annealing trace, which only --method sa records.")
    directory = os.path.dirname(args.plot) or "."
    if not os.path.isdir(directory):
        raise CommandError(f"--plot: the directory {directory} does not exist.")
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        raise CommandError('--plot needs matplotlib: pip install "corvex_core[plots]".') from None


def _save_path(path: str) -> str:
    """The file numpy.savez writes for `path`: .npz is added when it is missing."""
    return path if path.endswith(".npz") else path + ".npz"


@contextlib.contextmanager
def _native_stderr(echo: bool, write_line: Callable[[str], None] | None = None) -> Iterator[list[str]]:
    """Sends what the module writes to standard error into a file for the length of
    the block, copying it on to the real standard error as it comes when `echo`
    (line by line through `write_line`, if given). The yielded list receives the
    lines once the block has ended."""
    lines: list[str] = []
    sys.stderr.flush()
    saved = os.dup(2)
    with tempfile.TemporaryFile() as log:
        os.dup2(log.fileno(), 2)
        stop = threading.Event()

        def forward() -> None:
            position = 0
            partial_line = b""
            while True:
                finished = stop.wait(0.1)
                while chunk := os.pread(log.fileno(), 1 << 16, position):
                    position += len(chunk)
                    if not echo:
                        continue
                    if write_line is None:
                        os.write(saved, chunk)
                        continue
                    *complete, partial_line = (partial_line + chunk).split(b"\n")
                    for line in complete:
                        write_line(line.decode(errors="replace"))
                if finished:
                    if echo and write_line is not None and partial_line:
                        write_line(partial_line.decode(errors="replace"))
                    return

        pump = threading.Thread(target=forward, daemon=True)
        pump.start()
        try:
            yield lines
        finally:
            stop.set()
            pump.join()
            os.dup2(saved, 2)
            os.close(saved)
            log.seek(0)
            lines.extend(log.read().decode(errors="replace").splitlines())


@contextlib.contextmanager
def _cluster(args: argparse.Namespace) -> Iterator[Any]:
    """A Dask client for --scheduler ADDRESS or a local cluster of --workers N
    processes (closed at the end), or None to run on this machine."""
    scheduler, workers = getattr(args, "scheduler", None), getattr(args, "workers", None)
    if scheduler is None and workers is None:
        yield None
        return
    if workers is not None and workers < 1:
        raise CommandError(f"--workers must be at least 1, got {workers}.")
    if importlib.util.find_spec("distributed") is None:
        raise CommandError('--scheduler and --workers need Dask: pip install "corvex_core[distributed]"')
    with distributed.cluster_client(scheduler, workers) as client:
        yield client


def _show_progress() -> bool:
    """Whether a cluster run shows Dask's progress bar: only on a terminal."""
    return sys.stderr.isatty()


@contextlib.contextmanager
def _search_output(args: argparse.Namespace, label: str,
                   capture: bool = False) -> Iterator[tuple[list[str], Progress | None]]:
    """The module's log lines and the progress bar around one search. The lines are
    captured into the yielded list with `capture`, --quiet or a bar (see
    _native_stderr), and reach standard error unless --quiet, through the bar when
    one is drawn. The yielded callback moves the bar labelled `label` (None without
    a bar)."""
    bar: ProgressBar | None = getattr(args, "progress_bar", None)
    if not (capture or args.quiet or bar is not None):
        yield [], None
        return
    with _native_stderr(echo=not args.quiet, write_line=None if bar is None else bar.write) as log:
        if bar is None:
            yield log, None
        else:
            with bar.task(label) as progress:
                yield log, progress


def fidelity_report(target: Target, args: argparse.Namespace) -> dict[str, Any]:
    """Runs the exhaustive search on the target, and a second one for a closest
    state (on a cluster with --scheduler or --workers), draws the fidelity per k if
    asked and returns the JSON-ready report."""
    result: Mapping[str, Any]
    with _cluster(args) as client:
        if client is None:
            with _search_output(args, "F_max search") as (_, progress):
                result = corvex_core.max_stabilizer_fidelity(target.vector, target.n, target.p, progress=progress)
            # Knowing F_max, the closest-state search prunes every branch that cannot reach it.
            with _search_output(args, "closest state") as (_, progress):
                overlaps, states = corvex_core.closest_stabilizer_states(
                    target.vector, target.n, target.p, 1, min_overlap=result["f_max"] * (1 - 1e-9),
                    progress=progress)
        else:
            with _native_stderr(echo=False) if args.quiet else contextlib.nullcontext():
                shown = _show_progress()
                result = distributed.max_stabilizer_fidelity(target.vector, target.n, target.p, client=client,
                                                             progress=shown)
                overlaps, states = distributed.closest_stabilizer_states(
                    target.vector, target.n, target.p, 1, client=client,
                    min_overlap=result["f_max"] * (1 - 1e-9), progress=shown)
    closest = describe_stabilizer_state(states[0], target.n, target.p)
    if args.plot is not None:
        plot_fidelity_per_k(result, path=args.plot, title=f"Best stabilizer fidelity per k: {target.label}")
    f_max = result["f_max"]
    return {
        "state": target.label,
        "n": target.n,
        "p": target.p,
        "f_max": f_max,
        "extent_lb": result["extent_lb"],
        "inverse_f_max": 1.0 / f_max if f_max > 0 else math.inf,
        "parameterisations": result["total_states"],
        "distinct_stabilizer_states": stabilizer_state_count(target.n, target.p),
        "elapsed_seconds": result["elapsed_seconds"],
        "per_k": [{"k": k, "parameterisations": count, "f_max": best}
                  for k, (count, best) in enumerate(zip(result["states_per_k"], result["f_max_per_k"]))],
        "closest_state": {
            "fidelity": float(overlaps[0]),
            "k": closest.k,
            "offset": list(closest.offset),
            "support_basis": [list(row) for row in closest.support_basis],
            "stabilizers": [str(generator) for generator in closest.stabilizers],
        },
    }


def print_fidelity(report: dict[str, Any]) -> None:
    print(f"Stabilizer fidelity of {report['state']} (n={report['n']}, p={report['p']})")
    print(f"  F_max      {report['f_max']:.10g}")
    print(f"  extent_lb  {report['extent_lb']:<12d}ceil(1/F_max)")
    print(f"  1/F_max    {report['inverse_f_max']:<12.6g}the bound that holds: xi >= 1/F_max")
    print(f"  checked {report['parameterisations']} parameterisations in {report['elapsed_seconds']:.3g} s; "
          f"there are {report['distinct_stabilizer_states']} distinct stabilizer states")
    print("     k  parameterisations       best F")
    for row in report["per_k"]:
        print(f"  {row['k']:4d}  {row['parameterisations']:17d}  {row['f_max']:11.6g}")
    closest = report["closest_state"]
    print(f"  closest stabilizer state: F={closest['fidelity']:.6g}, k={closest['k']}, support "
          f"{closest['offset']} + span{closest['support_basis']}, stabilized by")
    for generator in closest["stabilizers"]:
        print(f"    {generator}")


def _save(args: argparse.Namespace, target: Target, basis: Any, coefficients: Any) -> str | None:
    """Writes basis, coefficients, target, n and p to the --save file, if one is given,
    and returns the file's name."""
    if args.save is None:
        return None
    saved = _save_path(args.save)
    rows = np.array(basis, dtype=np.complex128).reshape(len(basis), len(target.vector))
    np.savez(saved, basis=rows, coefficients=coefficients, target=target.vector, n=target.n, p=target.p)
    return saved


def _terms_report(basis: Any, coefficients: Any) -> dict[str, Any]:
    return {"coefficients": [[c.real, c.imag] for c in coefficients],
            "support_sizes": [int(np.count_nonzero(np.abs(state) > 1e-12)) for state in basis]}


def _search_run(decomposition: StabilizerDecomposition) -> dict[str, Any]:
    return {"residual": decomposition.residual, "exact": decomposition.exact, "stop": decomposition.stop,
            "proposals": decomposition.proposals, "seconds": decomposition.seconds}


def decompose_report(target: Target, args: argparse.Namespace) -> dict[str, Any]:
    """Runs the chosen search on the target, saves the result if asked and returns
    the JSON-ready report."""
    if args.method == "search":
        return _decompose_by_search(target, args)
    if not -1 <= args.fixed_dimension <= target.n:
        raise CommandError(f"--fixed-dimension must be -1 or between 0 and n = {target.n}.")
    _require_memory(f"a search for {args.terms} states with {args.chains} chains on {target.label}",
                   target.n * math.log2(target.p), _search_vectors(args.terms, args.chains))
    options = dict(initial_temperature=args.initial_temperature, cooling_rate=args.cooling_rate,
                   num_iterations_at_temp=args.iterations, min_temperature=args.min_temperature,
                   two_func_perturb_prob=args.two_state_prob, random_replace_prob=args.replace_prob,
                   use_real_qubit_moves=args.real_qubit_moves, clifford_ratio=args.clifford_ratio,
                   early_exit_threshold=args.early_exit, seed=args.seed, num_chains=args.chains,
                   fixed_dimension=args.fixed_dimension, enable_tracing=args.plot is not None)
    with _cluster(args) as client:
        if client is None:
            with _search_output(args, "annealing", capture=True) as (log, progress):
                terms, basis, coefficients, _, cost, trace = corvex_core.run_sa_pauli_expansion(
                    target.vector, target.n, target.p, args.terms, [], progress=progress, **options)
        else:
            with _native_stderr(echo=not args.quiet) as log:
                terms, basis, coefficients, _, cost, trace = distributed.run_sa_pauli_expansion(
                    target.vector, target.n, target.p, args.terms, [], client=client, progress=_show_progress(),
                    **options)
    if args.plot is not None:
        plot_trace(trace, path=args.plot, title=f"Annealing trace: {target.label}, k = {terms}")
    # The module reports each chain's cost only in its log (six significant digits);
    # the chains of a cluster run write theirs on the workers.
    chain_costs = [float(match.group(2)) for match in map(CHAIN_LINE.match, log) if match]
    if args.chains == 1:
        chain_costs = [cost]
    saved = _save(args, target, basis, coefficients)
    return {
        "state": target.label,
        "n": target.n,
        "p": target.p,
        "terms": terms,
        "method": "sa",
        "chains": args.chains,
        "seed": args.seed,
        "chain_costs": chain_costs,
        "residual": cost,
        **_terms_report(basis, coefficients),
        "saved": saved,
    }


def _decompose_by_search(target: Target, args: argparse.Namespace) -> dict[str, Any]:
    _require_memory(f"a search for {args.terms} states with {args.replicas} replicas on {target.label}",
                   target.n * math.log2(target.p), _replica_vectors(args.terms, args.replicas))
    with _search_output(args, "decomposition search", capture=True) as (_, progress):
        found = stabilizer_decomposition(
            target.vector, target.n, target.p, args.terms, seed=args.seed, time_limit=args.time_limit,
            max_proposals=args.max_proposals, replicas=args.replicas, threads=args.threads, progress=progress)
    saved = _save(args, target, found.basis, found.coefficients)
    return {
        "state": target.label,
        "n": target.n,
        "p": target.p,
        "terms": found.k,
        "method": "search",
        "replicas": args.replicas,
        "seed": args.seed,
        **_search_run(found),
        **_terms_report(found.basis, found.coefficients),
        "saved": saved,
    }


def _print_terms(report: dict[str, Any]) -> None:
    print("     j  coefficient            support")
    for j, ((re_part, im_part), support) in enumerate(zip(report["coefficients"], report["support_sizes"])):
        print(f"  {j:4d}  {re_part:+.6f}{im_part:+.6f}i  {support:7d}")
    if report["saved"] is not None:
        print(f"  saved basis and coefficients to {report['saved']}")


def extent_report(target: Target, args: argparse.Namespace) -> dict[str, Any]:
    """Computes the stabilizer extent of the target, saves the decomposition if asked
    and returns the JSON-ready report."""
    with _cluster(args) as client:
        if client is None:
            with _search_output(args, "extent") as (_, progress):
                result = stabilizer_extent(target.vector, target.n, target.p, tol=args.tol,
                                           time_limit=args.time_limit, verbose=not args.quiet, progress=progress)
        else:
            with _native_stderr(echo=False) if args.quiet else contextlib.nullcontext():
                result = distributed.stabilizer_extent(target.vector, target.n, target.p, client=client,
                                                       progress=_show_progress(), tol=args.tol,
                                                       time_limit=args.time_limit, verbose=not args.quiet)
    if args.plot is not None:
        plot_extent_history(result, path=args.plot, title=f"Bounds on the stabilizer extent: {target.label}")
    if args.save is not None:
        np.savez(args.save, states=result.states, coefficients=result.coefficients, value=result.value,
                 lower_bound=result.lower_bound, upper_bound=result.upper_bound, converged=result.converged,
                 history=np.array(result.history).reshape(-1, 2), target=target.vector, n=target.n, p=target.p)
    return {
        "state": target.label,
        "n": target.n,
        "p": target.p,
        "value": result.value,
        "lower_bound": result.lower_bound,
        "upper_bound": result.upper_bound,
        "gap": result.gap,
        "tol": args.tol,
        "converged": result.converged,
        "terms": len(result.states),
        "iterations": result.iterations,
        "exhaustive_searches": result.oracle_calls,
        "elapsed_seconds": result.seconds,
        "history": [list(bounds) for bounds in result.history],
        "saved": None if args.save is None else str(args.save),
    }


def print_extent(report: dict[str, Any]) -> None:
    print(f"Stabilizer extent of {report['state']} (n={report['n']}, p={report['p']})")
    print(f"  xi         {report['value']:.10g}")
    print(f"  bracket    {report['lower_bound']:.10g} <= xi <= {report['upper_bound']:.10g}  "
          f"(width {report['upper_bound'] - report['lower_bound']:.2g}, relative {report['gap']:.2g})")
    if report["converged"]:
        print(f"  converged to the relative tolerance {report['tol']:g}")
    else:
        print(f"  not converged: the time limit ended the run before the tolerance {report['tol']:g}")
    print(f"  decomposition into {report['terms']} stabilizer states; (sum_j |c_j|)^2 is the upper bound")
    print(f"  iterations {report['iterations']}, exhaustive searches {report['exhaustive_searches']}, "
          f"{report['elapsed_seconds']:.3g} s")
    if report["saved"] is not None:
        print(f"  saved states, coefficients and bounds to {report['saved']}")


def print_decomposition(report: dict[str, Any]) -> None:
    print(f"Stabilizer decomposition of {report['state']} (n={report['n']}, p={report['p']}) "
          f"into {report['terms']} states")
    if report["method"] == "sa":
        for chain, cost in enumerate(report["chain_costs"]):
            print(f"  chain {chain}: best cost {cost:.6g}")
        print(f"  residual ||target - sum_j c_j phi_j|| = {report['residual']:.6g}")
    else:
        print(f"  search: {report['replicas']} replicas, {report['proposals']} proposals in "
              f"{report['seconds']:.3g} s, ended by: {report['stop']}")
        print(f"  residual ||target - sum_j c_j phi_j|| = {report['residual']:.6g}"
              f"{' (exact)' if report['exact'] else ''}")
    _print_terms(report)


def rank_report(target: Target, args: argparse.Namespace) -> dict[str, Any]:
    """Runs the rank search on the target, saves the decomposition found if asked and
    returns the JSON-ready report."""
    max_terms = args.max_terms if args.max_terms is not None else min(target.p**target.n, INT32_MAX)
    _require_memory(f"a rank search up to {max_terms} states with {args.replicas} replicas on {target.label}",
                   target.n * math.log2(target.p), _replica_vectors(max_terms, args.replicas))
    with _search_output(args, "rank search", capture=True) as (_, progress):
        found = rank_search(target.vector, target.n, target.p, max_terms=max_terms, seed=args.seed,
                            time_limit=args.time_limit, max_proposals=args.max_proposals, replicas=args.replicas,
                            threads=args.threads, progress=progress)
    best = found.decomposition
    report: dict[str, Any] = {
        "state": target.label,
        "n": target.n,
        "p": target.p,
        "max_terms": max_terms,
        "replicas": args.replicas,
        "seed": args.seed,
        "k": found.k,
        "seconds": found.seconds,
        "attempts": [{"k": attempt.k, **_search_run(attempt)} for attempt in found.attempts],
    }
    if best is None:
        return {**report, "coefficients": [], "support_sizes": [], "saved": None}
    return {**report, "residual": best.residual, **_terms_report(best.basis, best.coefficients),
            "saved": _save(args, target, best.basis, best.coefficients)}


def print_rank(report: dict[str, Any]) -> None:
    print(f"Stabilizer rank search for {report['state']} (n={report['n']}, p={report['p']}), "
          f"k = 1..{report['max_terms']}")
    print("     k     residual   proposals    seconds  ended by")
    for attempt in report["attempts"]:
        print(f"  {attempt['k']:4d}  {attempt['residual']:11.4g}  {attempt['proposals']:10d}  "
              f"{attempt['seconds']:9.3g}  {attempt['stop']}")
    if report["k"] is None:
        print(f"  no exact decomposition found with at most {report['max_terms']} states")
        return
    print(f"  smallest k found: {report['k']} (an upper bound on the stabilizer rank)")
    _print_terms(report)


def _run_report(args: argparse.Namespace, build: Callable[[Target, argparse.Namespace], dict[str, Any]],
                show: Callable[[dict[str, Any]], None],
                check_options: Callable[[argparse.Namespace], None] | None = None) -> None:
    _check_state_options(args)
    if check_options is not None:
        check_options(args)
    _check_plot(args)
    report = build(_load_target(args), args)
    if args.json:
        print(json.dumps(report))
    else:
        show(report)


def _run_states(args: argparse.Namespace) -> None:
    width = max(map(len, CATALOGUE))
    for name, entry in CATALOGUE.items():
        print(f"  {name:{width}s} p={entry.p}, {entry.qudits_per_copy} qudit(s) per copy: {entry.description}")
    print(f"  {'haar':{width}s} a seeded Haar-random state (--qudits, --dimension, --random-seed)")


def _run_demo(args: argparse.Namespace) -> None:
    print("corvex demonstration: the CCZ state of three qubits.")
    for command in (["fidelity", "--state", "ccz"], ["decompose", "--state", "ccz", "--terms", "2"]):
        print(f"\n$ corvex {' '.join(command)}", flush=True)
        status = main(command)
        if status != 0:  # a closed pipe or an interruption ends the demonstration
            raise SystemExit(status)
    print("\nThe log lines on standard error come from the module; the README explains them.")
    print("More: corvex --help, corvex fidelity --help, corvex decompose --help, corvex rank --help, "
          "corvex extent --help, corvex states.")


def _add_state_options(parser: argparse.ArgumentParser, plot: str | None = None) -> None:
    """The options that choose the state, and those of the output (with --plot,
    drawing what `plot` says, when given)."""
    source = parser.add_argument_group("state to study")
    choice = source.add_mutually_exclusive_group()
    choice.add_argument("--state", choices=[*CATALOGUE, "haar"], default="ccz",
                        help="a catalogue state (list them with `corvex states`)")
    choice.add_argument("--file", metavar="PATH",
                        help="a .npy file holding a one-dimensional array of p^n amplitudes (p prime, found "
                             "from the length), or a .npz file holding one such array (or name it with --key); "
                             "normalised before use; replaces --state")
    source.add_argument("--key", metavar="NAME", help="the array of a .npz --file that holds the state")
    source.add_argument("--copies", type=int, metavar="K",
                        help="tensor power of the catalogue state (the single-qudit states then have K qudits; "
                             "default 1)")
    source.add_argument("--qudits", type=int, metavar="N", help="number of qudits of --state haar (default 2)")
    source.add_argument("--dimension", type=int, metavar="P",
                        help="qudit dimension of --state haar, a prime (default 3)")
    source.add_argument("--random-seed", type=int, metavar="S", help="seed of --state haar (default 0)")
    output = parser.add_argument_group("output")
    output.add_argument("--json", action="store_true", help="print one JSON object instead of the text report")
    output.add_argument("--quiet", action="store_true", help="drop the module's log lines on standard error")
    if plot is not None:
        output.add_argument("--plot", metavar="FILE.png",
                            help=f"draw {plot} to this file (PNG, or another format matplotlib knows from "
                                 "the extension); needs matplotlib (pip install \"corvex_core[plots]\")")


def _positive_float(text: str) -> float:
    value = float(text)
    if not value > 0:
        raise argparse.ArgumentTypeError(f"must be positive, got {text}")
    return value


def _add_extent_command(add_command: Callable[..., argparse.ArgumentParser]) -> None:
    extent = add_command(
        "extent", partial(_run_report, build=extent_report, show=print_extent),
        "the stabilizer extent with certified bounds, by column generation",
        "Computes the stabilizer extent xi = min (sum_j |c_j|)^2 over the decompositions psi = sum_j c_j s_j "
        "into stabilizer states (corvex.stabilizer_extent): cone programs over growing sets of stabilizer "
        "states, priced by the exhaustive search. It prints xi with a certified bracket: the upper bound is "
        "the cost of a decomposition that rebuilds the state, the lower bound comes from a dual vector y and "
        "the exhaustive search, |<y|psi>|^2 / max_s |<s|y>|^2. One line per iteration goes to standard error.",
        "Each iteration costs an exhaustive search or a cone program over a few p^n states: on two cores "
        "6 qubits take seconds, 8 qubits and 5 qutrits minutes.")
    _add_state_options(extent, plot="the lower and upper bounds against the iteration")
    _add_cluster_options(extent)
    options = extent.add_argument_group("extent")
    options.add_argument("--tol", type=_positive_float, default=1e-8, metavar="T",
                         help="stop once upper - lower <= T * upper")
    options.add_argument("--time-limit", type=_positive_float, metavar="S",
                         help="stop after about S seconds with the best bracket so far")
    options.add_argument("--save", metavar="PATH.npz",
                         help="save states (rows), coefficients, value, lower_bound, upper_bound, converged, "
                              "history, target, n and p to this .npz file")


def _add_cluster_options(parser: argparse.ArgumentParser) -> None:
    cluster = parser.add_argument_group(
        "cluster", "Run the searches on a Dask cluster (corvex.distributed; needs corvex_core[distributed]); "
                   "the results are the same as on this machine. A progress bar shows on a terminal.")
    where = cluster.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="the address of a running Dask scheduler, such as tcp://host:8786")
    where.add_argument("--workers", type=int, metavar="N",
                       help="start a local cluster of N worker processes for the run")


def _add_replica_options(group: argparse._ArgumentGroup) -> None:
    group.add_argument("--max-proposals", type=int, metavar="N",
                       help="end the search after this many proposals, all replicas together (see above)")
    group.add_argument("--time-limit", type=float, metavar="SECONDS",
                       help="end the search after this many seconds (a run ended so is not reproducible)")
    group.add_argument("--replicas", type=int, metavar="R", help="independent replicas of the search (default 8)")
    group.add_argument("--threads", type=int, metavar="T",
                       help="worker threads (default: all hardware threads); results do not depend on it")


def _add_save_option(group: argparse._ArgumentGroup) -> None:
    group.add_argument("--save", metavar="PATH.npz",
                       help="save basis (k x p^n), coefficients, target, n and p to this .npz file (.npz is "
                            "added when PATH does not end in it)")


def build_parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog="corvex", formatter_class=_HelpFormatter,
        description=_paragraphs("Stabilizer structure of states of n qudits of prime dimension p. Without a "
                                "command, runs a short demonstration on the CCZ state (corvex demo)."),
        epilog=_paragraphs(EXTENT_NOTE))
    parser.add_argument("--version", action="version", version=f"corvex {corvex_core.__version__}")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND")

    def add_command(name: str, run: Callable[[argparse.Namespace], None], summary: str,
                    *paragraphs: str) -> argparse.ArgumentParser:
        command = commands.add_parser(name, formatter_class=_HelpFormatter, help=summary,
                                      description=_paragraphs(*paragraphs))
        command.set_defaults(run=run)
        return command

    add_command("demo", _run_demo, "the short demonstration (default)",
                "Runs `corvex fidelity` and `corvex decompose` on the CCZ state.")
    add_command("states", _run_states, "list the catalogue states", "Lists the states that --state accepts.")
    fidelity = add_command(
        "fidelity", partial(_run_report, build=fidelity_report, show=print_fidelity),
        "largest stabilizer fidelity F_max by exhaustive search",
        "Finds F_max = max |<phi|psi>|^2 over all stabilizer states phi by exhaustive search "
        "(corvex_core.max_stabilizer_fidelity) and prints F_max, extent_lb, 1/F_max, the best "
        "fidelity and number of states for each subspace dimension k, and a closest stabilizer state "
        "(corvex_core.closest_stabilizer_states): its support and its stabilizer generators, "
        "u^t X^a Z^b on each qudit with u = i for qubits and w = exp(2 pi i/p) otherwise.",
        EXTENT_NOTE, COST_NOTE)
    _add_state_options(fidelity, plot="the best fidelity per subspace dimension k")
    _add_cluster_options(fidelity)

    decompose = add_command(
        "decompose", partial(_run_report, build=decompose_report, show=print_decomposition,
                             check_options=_check_search_options),
        "a few stabilizer states whose span fits the state",
        "Searches for --terms stabilizer states whose span fits the state best in the "
        "least-squares sense and prints the residual of the fit and the coefficients with the "
        "support size of each state. A residual near 0 shows the state is a sum of that many "
        "stabilizer states; the search is heuristic, so a larger residual proves nothing.",
        "--method search (the default) runs corvex.stabilizer_decomposition: replicas of "
        "restarted annealing on all cores, until the fit is exact or --max-proposals (default "
        f"{DEFAULT_PROPOSALS}) or --time-limit ends it. The same arguments give the same result "
        "unless the time limit ends the run.",
        "--method sa runs the annealing search corvex_core.run_sa_pauli_expansion with its own "
        "options (--chains, --initial-temperature, ...), and prints each chain's best cost. Its "
        "defaults are a short schedule; the module's own defaults (temperature 1, cooling 0.99, "
        "1000 proposals per level) run about a hundred times longer.")
    _add_state_options(decompose, plot="the annealing trace (--method sa): current and best cost against the "
                                       "proposal, and the temperature")
    _add_cluster_options(decompose)
    _add_extent_command(add_command)
    search = decompose.add_argument_group("search")
    search.add_argument("--method", choices=["search", "sa"], default="search",
                        help="the decomposition search, or the older annealing search")
    search.add_argument("--terms", type=int, default=2, metavar="K", help="number of stabilizer states k")
    search.add_argument("--seed", type=int, default=42, metavar="S",
                        help="seed of the search (with --method sa, chain c uses seed + c * 1000003)")
    search.add_argument("--two-state-prob", type=float, metavar="P",
                        help="probability weight of the proposal that perturbs two states (default 0.3; 0.1 "
                             "with --method sa)")
    search.add_argument("--replace-prob", type=float, metavar="P",
                        help="probability that a proposal replaces a state by a fresh random one (default 0.01)")
    search.add_argument("--clifford-ratio", type=float, metavar="R",
                        help="share of the perturbations that apply a random single-gate Clifford instead "
                             "of a projection (default 0.5; 0 with --method sa)")
    _add_replica_options(search)
    annealing = decompose.add_argument_group("options of --method sa")
    annealing.add_argument("--chains", type=int, metavar="C", help="independent chains run in parallel (default 2)")
    annealing.add_argument("--initial-temperature", type=float, metavar="T", help="first temperature (default 0.1)")
    annealing.add_argument("--cooling-rate", type=float, metavar="R",
                           help="temperature factor per level, in (0, 1) (default 0.9)")
    annealing.add_argument("--iterations", type=int, metavar="M", help="proposals per temperature level (default 200)")
    annealing.add_argument("--min-temperature", type=float, metavar="T",
                           help="the search stops below this (default 1e-4)")
    annealing.add_argument("--early-exit", type=float, metavar="E",
                           help="stop once the best cost is at most this (default 1e-9)")
    annealing.add_argument("--real-qubit-moves", action="store_true",
                           help="draw only Pauli strings with an even number of Y (keeps qubit states real)")
    annealing.add_argument("--fixed-dimension", type=int, metavar="D",
                           help="-1 lets perturbations change the support of a state; 0..n keeps every state "
                                "on an affine subspace of that dimension (default -1)")
    _add_save_option(search)

    rank = add_command(
        "rank", partial(_run_report, build=rank_report, show=print_rank, check_options=_check_search_options),
        "the smallest number of stabilizer states found to sum to the state",
        "Tries k = 1, 2, ... stabilizer states with the decomposition search "
        "(corvex.rank_search) and prints, for each k tried, the residual, the proposals and the "
        "time, then the smallest k whose decomposition is exact with its coefficients. That k is "
        "an upper bound on the stabilizer rank of the state; a k that was not found proves nothing.",
        f"Each k is limited to --max-proposals proposals (default {DEFAULT_RANK_PROPOSALS}); "
        "--time-limit limits the whole search, each k getting an equal share of what remains. "
        "The same arguments give the same result unless the time limit ends an attempt.")
    _add_state_options(rank)
    rank_options = rank.add_argument_group("search")
    rank_options.add_argument("--max-terms", type=int, metavar="K",
                              help="the largest k tried (default p^n, the number of amplitudes)")
    rank_options.add_argument("--seed", type=int, default=0, metavar="S", help="seed of the search")
    _add_replica_options(rank_options)
    _add_save_option(rank_options)
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    """Entry of the `corvex` command; returns the exit status.

    Arguments:
        argv: the command's arguments without the program name (None: sys.argv[1:]).

    Returns:
        The exit status: 0 on success, 2 after a bad argument or file (one
        `corvex: error: ...` line on standard error), 130 after Ctrl-C, 141 when the
        reader of standard output has gone.

    Raises:
        SystemExit: from the argument parser, for --help (status 0) and for usage
            errors (status 2, one `corvex: error: ...` line).

    Example:
        >>> main(["fidelity", "--state", "cs", "--json", "--quiet"])  # doctest: +ELLIPSIS
        {"state": "cs", "n": 2, "p": 2, "f_max": 0.62..., ...}
        0
    """
    bar = None
    try:
        try:
            args = build_parser().parse_args(argv)
            # Only a terminal gets a bar: in a pipe or a file it would be noise.
            args.progress_bar = bar = ProgressBar.for_terminal()
            getattr(args, "run", _run_demo)(args)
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
    return 0
