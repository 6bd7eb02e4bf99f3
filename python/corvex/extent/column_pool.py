"""The column pool of column generation over stabilizer states: the states of a
restricted program, and those priced but left out of it, each entered once whatever
its global phase (and, for real targets, whichever of a state and its conjugate)."""

from __future__ import annotations

import numpy as np
from numpy.typing import NDArray

State = NDArray[np.complex128]


def _state_keys(states: NDArray[np.complex128], fold_conjugates: bool) -> list[bytes]:
    """A key per row that is equal for rows equal up to a global phase (and, with
    `fold_conjugates`, for a row and its complex conjugate). Stabilizer amplitudes
    are 0 or at least p^(-n/2) in modulus, exact to rounding, so 8 decimals tell
    states apart."""
    if len(states) == 0:
        return []
    lead = states[np.arange(len(states)), np.argmax(np.abs(states) > 1e-6, axis=1)]
    fixed = states * (np.conj(lead) / np.abs(lead))[:, None]
    keys = [(np.round(row.view(np.float64), 8) + 0.0).tobytes() for row in fixed]  # + 0.0 folds -0.0
    if fold_conjugates:
        keys = [min(key, other) for key, other in zip(keys, _state_keys(np.conj(states), False))]
    return keys


class _Columns:
    """Stabilizer states with a key set, so that each enters once."""

    def __init__(self, length: int, fold_conjugates: bool) -> None:
        self.states: NDArray[np.complex128] = np.zeros((0, length), dtype=np.complex128)
        self.keys: list[bytes] = []
        self.fold_conjugates = fold_conjugates

    def __len__(self) -> int:
        return len(self.keys)

    def add(self, states: NDArray[np.complex128], keys: list[bytes] | None = None) -> None:
        if keys is None:
            keys = _state_keys(states, self.fold_conjugates)
        self.states = np.vstack([self.states, states])
        self.keys += keys

    def keep(self, mask: NDArray[np.bool_]) -> None:
        self.states = self.states[mask]
        self.keys = [key for key, kept in zip(self.keys, mask) if kept]


def _add_violated(columns: _Columns, kept: _Columns, y: State, batch: int, level: float) -> int:
    """Moves the (at most `batch`) kept states with |<s|y>|^2 > level, most violated
    first, into the columns; returns how many."""
    if not len(kept):
        return 0
    priced = np.abs(kept.states @ np.conj(y)) ** 2
    chosen = np.argsort(-priced, kind="stable")[:batch]
    chosen = chosen[priced[chosen] > level]
    moving = np.zeros(len(kept), dtype=bool)
    moving[chosen] = True
    added = _add_new(columns, kept.states[moving])
    kept.keep(~moving)
    return added


def _add_new(columns: _Columns, states: NDArray[np.complex128], exclude: _Columns | None = None) -> int:
    """Adds the rows of `states` not yet in `columns` (nor in `exclude`); returns how many."""
    keys = _state_keys(states, columns.fold_conjugates)
    present = set(columns.keys) | (set(exclude.keys) if exclude is not None else set())
    fresh = []
    for j, key in enumerate(keys):
        if key not in present:
            present.add(key)
            fresh.append(j)
    columns.add(states[fresh], [keys[j] for j in fresh])
    return len(fresh)
