"""Reading the state of --file: a .npy file or one array of a .npz archive, its
header checked before its data is read, and never unpickled. prime_power, which the
library uses too, now lives in corvex.base.state_shape."""

from __future__ import annotations

import math
import zipfile
from dataclasses import dataclass
from typing import IO, Any

import numpy as np

import corvex_core

from ..base.catalogue import State
from ..base.state_shape import prime_power
from ..base.target_digest import canonical_form
from .checks import CommandError
from .memory import STATE_VECTORS, require_memory

__all__ = ["EXPECTED", "prime_power", "read_amplitudes", "read_state"]

EXPECTED = ("expected a one-dimensional array of p^n amplitudes saved by numpy.save (.npy) or "
            "numpy.savez (.npz)")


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
    try:
        with open(path, "rb") as stream:
            magic = stream.read(6)
            if magic == b"\x93NUMPY":
                if key is not None:
                    raise CommandError(f"--key applies only to a .npz file; {path} is a .npy file.")
                stream.seek(0)
                return _FileArray(path, None, *_read_header(stream))
        if not magic.startswith(b"PK"):
            raise CommandError(f"{path} is not a NumPy file; {EXPECTED}.")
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
        raise CommandError(f"{path} is not a readable NumPy file ({error}); {EXPECTED}.") from None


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
        require_memory(f"the state of {where}", math.log2(length), STATE_VECTORS)
    shape = prime_power(length)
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


def read_amplitudes(path: str, key: str | None) -> tuple[str, State, int, int]:
    """The label, amplitudes (as stored), n and p of the state of --file PATH (and
    --key KEY), checked before its data is read, and then to be finite, not zero
    and of a squared norm the searches take."""
    found = _describe_file(path, key)
    p, n = _check_file_array(found)
    label = str(path) if found.member is None else f"{path}:{found.member}"
    vector = _load_file(found)
    if not np.all(np.isfinite(vector)):
        raise CommandError(f"{path} holds a zero or non-finite vector.")
    try:
        # The searches' scale check: a squared norm outside 1e-280..1e280 is refused
        # with their message, not taken for zero or infinite.
        norm = corvex_core.state_norm(vector, label)
    except ValueError as error:
        raise CommandError(f"{path}: {error}") from None
    if norm == 0:
        raise CommandError(f"{path} holds a zero or non-finite vector.")
    return label, vector, n, p


def read_state(path: str, key: str | None) -> tuple[str, State, int, int]:
    """As read_amplitudes, the amplitudes normalised: to their canonical form, the one
    a decomposition file names its target by (corvex.base.target_digest), so that a
    file saved from this state and one saved in Python from the stored amplitudes
    name the same target."""
    label, vector, n, p = read_amplitudes(path, key)
    return label, canonical_form(vector)[0], n, p
