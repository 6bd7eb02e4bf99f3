"""The canonical frame (strategy "frame"): one Clifford per qudit that brings the target
as close to real as its local frame allows, the search there with the real moves (the
Pauli-string projections, which keep real states real), and the terms mapped back.

The measure is the share of the target's squared norm that stays imaginary under the
best global phase: min over theta of ||Im(e^(i theta) v)||^2 / ||v||^2, which is
(1 - |sum_j v_j^2| / ||v||^2) / 2, so 0 for a real state up to a phase. A local
Clifford U on qudit q changes sum_j v_j^2 to sum((U^T U) * M) with M the p x p
symmetric form sum_r a_r a_r^T of the other qudits' slices a_r. Only the form U^T U up
to phase matters: the Cliffords fall into 3 classes for qubits (36 for qutrits, 150 for
p = 5), the cosets of the real ones. Where the classes of all qudits are few enough
every combination is tried (exact); otherwise each qudit in turn takes its best class
given the others, from several starts."""

from __future__ import annotations

import dataclasses
from dataclasses import dataclass
from functools import lru_cache
from typing import Any, Optional

import numpy as np
from numpy.typing import NDArray

from ..runtime.log import write_line
from ..runtime.progress_limit import Progress
from .results import StabilizerDecomposition, load_decomposition
from .search import Initial, _decompose, _fitted

# Starts of the coordinate descent: the given frame and random ones.
FRAME_STARTS = 8
# Every combination of classes is tried while the images of one half of the qudits
# (classes^(n - n // 2) p^n amplitudes) and the combinations stay below this.
EXHAUSTIVE_AMPLITUDES = 2**22
# Sweeps over the qudits per start, at most; a sweep that gains nothing ends it sooner.
_MOST_SWEEPS = 50
# A change of the realness below this is no gain (rounding).
_GAIN = 1e-12
# The digits of the normalised target in its frame handed to the search.
_DIGITS = 12
# The frame's search cools over 400 p^n k proposals a cycle, four times the plain
# search's: with the projections, H^7 at k = 11 was found in 7 of 7 seeds (5 to 11,
# 20,000,000 proposals), most within the first cycle, against 2 of 7 with the plain
# cycles (bench/decomposition/bench_cycle_length.py).
CYCLE_PER_AMPLITUDE_AND_STATE = 400


@dataclass(frozen=True)
class CanonicalFrame:
    """The local Cliffords of the canonical frame and how real the target is there.

    Attributes:
        n, p: the number of qudits and their dimension.
        cliffords: per qudit, its Clifford as a word of one-qudit gates applied left
            to right ("H" the Fourier gate, "S" the phase gate, "X" the shift, "Z" the
            clock; "I" for none); the frame's state is C = C_0 (x) ... (x) C_(n-1)
            applied to the target.
        realness: min over theta of ||Im(e^(i theta) C t)||^2 / ||t||^2 (0: real).
        given_realness: the same of the target itself.
        exhaustive: whether every frame was tried (else a coordinate descent).
        starts: the starts of the descent that were run (0 when exhaustive).

    Example:
        >>> canonical_frame(corvex.t_state(2), 2, 2).realness < 1e-12
        True
    """

    n: int
    p: int
    cliffords: tuple[str, ...]
    realness: float
    given_realness: float
    exhaustive: bool
    starts: int

    def __repr__(self) -> str:
        return (f"CanonicalFrame(n={self.n}, p={self.p}, cliffords={list(self.cliffords)}, "
                f"realness={self.realness:.3g}, given_realness={self.given_realness:.3g}, "
                f"exhaustive={self.exhaustive})")


def _gate_set(p: int) -> dict[str, NDArray[np.complex128]]:
    w = np.exp(2j * np.pi / p)
    digits = np.arange(p)
    return {
        "H": np.array([[w ** (a * b) for b in range(p)] for a in range(p)]) / np.sqrt(p),
        "S": np.diag(1j**digits if p == 2 else w ** (digits * digits)),
        "X": np.roll(np.eye(p, dtype=complex), 1, axis=0),
        "Z": np.diag(w**digits),
    }


def _key(matrix: NDArray[np.complex128]) -> bytes:
    """The matrix up to its global phase, rounded, as a dictionary key."""
    flat = matrix.reshape(-1)
    first = flat[int(np.argmax(np.abs(flat) > 1e-6))]
    scaled = flat * (abs(first) / first)
    rounded: NDArray[np.int64] = np.round(np.concatenate([scaled.real, scaled.imag]) * 1e6).astype(np.int64)
    return rounded.tobytes()


@lru_cache(maxsize=8)
def qudit_cliffords(p: int) -> tuple[NDArray[np.complex128], tuple[str, ...]]:
    """Every single-qudit Clifford up to phase (24 for p = 2, p^3 (p^2 - 1) otherwise),
    each with its shortest word in H, S, X and Z (breadth first, in that order).

    Arguments:
        p: a prime.

    Returns:
        The m x p x p unitaries (read-only) and their words ("I" the identity, then
        gates applied left to right, as "H S").

    Raises:
        nothing (p is checked by the callers).

    Example:
        >>> [len(qudit_cliffords(p)[1]) for p in (2, 3)]
        [24, 216]
    """
    gates = _gate_set(p)
    matrices, words = [np.eye(p, dtype=complex)], ["I"]
    seen = {_key(matrices[0])}
    at = 0
    while at < len(matrices):
        for name, gate in gates.items():
            product = gate @ matrices[at]
            key = _key(product)
            if key not in seen:
                seen.add(key)
                matrices.append(product)
                words.append(name if words[at] == "I" else f"{words[at]} {name}")
        at += 1
    stacked = np.array(matrices)
    stacked.setflags(write=False)
    return stacked, tuple(words)


def on_qudit(vector: NDArray[np.complex128], n: int, p: int, q: int,
             gate: NDArray[np.complex128]) -> NDArray[np.complex128]:
    """`gate` (p x p) applied to qudit q (qudit 0 the most significant digit)."""
    tensor = vector.reshape(p**q, p, p ** (n - q - 1))
    moved: NDArray[np.complex128] = np.einsum("ij,ajb->aib", gate, tensor).reshape(-1)
    return moved


def realness(vector: NDArray[np.complex128]) -> float:
    """min over theta of ||Im(e^(i theta) v)||^2 / ||v||^2, by its closed form.

    Example:
        >>> realness(np.array([1, 1j])), realness(np.array([1j, -1j]))
        (0.5, 0.0)
    """
    norm = float(np.vdot(vector, vector).real)
    return max(0.0, float(1.0 - abs(np.dot(vector, vector)) / norm) / 2.0)


@lru_cache(maxsize=8)
def _classes(p: int) -> tuple[NDArray[np.intp], NDArray[np.complex128]]:
    """The first Clifford (in qudit_cliffords' order) of each class of equal U^T U up to
    phase, and those forms."""
    matrices, _ = qudit_cliffords(p)
    first: dict[bytes, int] = {}
    for index, key in enumerate(_class_keys(p)):
        first.setdefault(key, index)
    chosen = np.array(list(first.values()))
    forms = np.einsum("cij,cik->cjk", matrices[chosen], matrices[chosen])
    chosen.setflags(write=False)
    forms.setflags(write=False)
    return chosen, forms


def _first_best(values: NDArray[np.float64], scale: float) -> int:
    """The index of the first of the largest values, to within rounding."""
    return int(np.argmax(values >= values.max() - _GAIN * scale))


def _images(vector: NDArray[np.complex128], n: int, p: int, forms: NDArray[np.complex128],
            qudits: range) -> NDArray[np.complex128]:
    """(G_q (x) ...) v for every combination of forms on `qudits`, in lexicographic order."""
    images = vector.reshape(1, -1)
    for q in qudits:
        tensor = images.reshape(len(images), p**q, p, p ** (n - q - 1))
        images = np.einsum("cij,Bajb->Bcaib", forms, tensor).reshape(-1, p**n)
    return images


def _every_frame(vector: NDArray[np.complex128], n: int, p: int, forms: NDArray[np.complex128]) -> list[int]:
    """The classes, per qudit, of the most real frame, every combination tried. With
    G the forms on the first half of the qudits and H on the rest, sum_j v_j^2 of the
    frame is v^T (G (x) H) v = ((G (x) I) v)^T ((I (x) H) v), since the forms are
    symmetric: one matrix product of the two halves' images."""
    half = n // 2
    sums = _images(vector, n, p, forms, range(half)) @ _images(vector, n, p, forms, range(half, n)).T
    best = _first_best(np.abs(sums).reshape(-1), float(np.vdot(vector, vector).real))
    return [int(c) for c in np.unravel_index(best, (len(forms),) * n)]


def _descent(vector: NDArray[np.complex128], n: int, p: int, chosen: list[int],
             forms: NDArray[np.complex128]) -> tuple[list[int], float]:
    """Coordinate descent from the classes `chosen`: each qudit in turn takes its best
    class given the others (the forms of the others applied to one side of the sum),
    until a sweep gains nothing. Returns the classes and |sum_j v_j^2| / ||v||^2."""
    norm = float(np.vdot(vector, vector).real)

    def image(skip: int) -> NDArray[np.complex128]:
        moved = vector
        for q, c in enumerate(chosen):
            if q != skip:
                moved = on_qudit(moved, n, p, q, forms[c])
        return moved

    value = abs(np.dot(vector, image(-1))) / norm
    for _ in range(_MOST_SWEEPS):
        before = value
        for q in range(n):
            # sum_j v_j^2 of the frame is linear in each G_q: v^T (G_q on q) (others' G) v.
            others = image(q)
            tensor = vector.reshape(p**q, p, p ** (n - q - 1))
            mixed = np.einsum("ajb,akb->jk", tensor, others.reshape(p**q, p, p ** (n - q - 1)))
            values = np.abs(np.einsum("cjk,jk->c", forms, mixed)) / norm
            best = _first_best(values, 1.0)
            # Only a gain replaces the class held, so the descent cannot cycle.
            if values[best] > value + _GAIN:
                chosen[q], value = best, float(values[best])
        if value >= 1 - _GAIN or value < before + _GAIN:
            break
    return chosen, value


def canonical_frame(target: Any, n: int, p: int, seed: int = 0, starts: int = FRAME_STARTS) -> CanonicalFrame:
    """Local Cliffords that bring `target` as close to real as they can: every
    combination of the qudits' classes where EXHAUSTIVE_AMPLITUDES allows (up to 12
    qubits, 4 qutrits: exact), else coordinate descent over the
    qudits from the given frame and from starts - 1 random ones (drawn from `seed`),
    the best kept, a start reaching realness 0 ending it. Deterministic given the seed.

    Arguments:
        target: p^n amplitudes (not zero).
        n, p: the number of qudits and their dimension (a prime).
        seed: the seed of the random starts.
        starts: the starts of the descent (>= 1).

    Returns:
        A CanonicalFrame.

    Raises:
        ValueError: a target that is not p^n amplitudes or is zero, or starts < 1.

    Example:
        >>> frame = canonical_frame(corvex.t_state(3), 3, 2)
        >>> frame.given_realness > 0.1, frame.realness < 1e-12, frame.exhaustive
        (True, True, True)
    """
    vector = np.asarray(target, dtype=np.complex128).reshape(-1)
    if vector.shape[0] != p**n:
        raise ValueError(f"target must hold p ** n = {p**n} amplitudes, got {vector.shape[0]}.")
    if not np.any(vector):
        raise ValueError("target must not be zero.")
    if not (isinstance(starts, int) and starts >= 1):
        raise ValueError(f"starts must be an int of at least 1, got {starts!r}.")
    matrices, words = qudit_cliffords(p)
    first, forms = _classes(p)
    exhaustive = max(float(len(forms)) ** (n - n // 2) * p**n, float(len(forms)) ** n) <= EXHAUSTIVE_AMPLITUDES
    run = 0
    if exhaustive:
        chosen = _every_frame(vector, n, p, forms)
    else:
        rng = np.random.default_rng(seed)
        best: tuple[list[int], float] = ([0] * n, -1.0)
        for run in range(1, starts + 1):
            start = [0] * n if run == 1 else [int(c) for c in rng.integers(len(forms), size=n)]
            found = _descent(vector, n, p, start, forms)
            if found[1] > best[1] + _GAIN:
                best = found
            if best[1] >= 1 - _GAIN:
                break
        chosen = best[0]
    moved, cliffords = vector, []
    for q, c in enumerate(chosen):
        moved = on_qudit(moved, n, p, q, matrices[first[c]])
    for q, c in enumerate(chosen):
        index = _settled(moved, n, p, q, first[c])
        moved = on_qudit(moved, n, p, q, matrices[index] @ matrices[first[c]].conj().T)
        cliffords.append(words[index])
    return CanonicalFrame(n=n, p=p, cliffords=tuple(cliffords), realness=realness(moved),
                          given_realness=realness(vector), exhaustive=exhaustive, starts=run)


def _settled(vector: NDArray[np.complex128], n: int, p: int, q: int, held: int) -> int:
    """Among the Cliffords on qudit q that leave `vector` (which has the Clifford `held`
    there) as real as it is, the one that puts qudit q's reduced density matrix first in
    lexicographic order of its rounded real parts, largest first: the choice that
    realness does not decide, made from the state alone, so that a product of one-qudit
    states reaches the same state from every local frame."""
    matrices, _ = qudit_cliffords(p)
    first, forms = _classes(p)
    keys = _class_keys(p)
    undone = on_qudit(vector, n, p, q, matrices[held].conj().T)
    tensor = undone.reshape(p**q, p, p ** (n - q - 1))
    reduced = np.einsum("ajb,akb->jk", tensor, tensor.conj())
    values = np.abs(np.einsum("cjk,ajb,akb->c", forms, tensor, tensor))
    best = {keys[first[c]] for c in np.flatnonzero(values >= values.max() - _GAIN * np.trace(reduced).real)}
    members = [index for index in range(len(matrices)) if keys[index] in best]
    orders = [tuple(-np.round((matrices[m] @ reduced @ matrices[m].conj().T).real.reshape(-1), 9)) for m in members]
    return members[min(range(len(members)), key=lambda j: orders[j])]


@lru_cache(maxsize=8)
def _class_keys(p: int) -> tuple[bytes, ...]:
    """Per Clifford, the key of its form U^T U up to phase (its class)."""
    return tuple(_key(matrix.T @ matrix) for matrix in qudit_cliffords(p)[0])


def frame_matrices(frame: CanonicalFrame) -> list[NDArray[np.complex128]]:
    """The frame's unitaries, qudit by qudit (its words read back)."""
    gates = _gate_set(frame.p)
    matrices = []
    for word in frame.cliffords:
        matrix = np.eye(frame.p, dtype=complex)
        for name in word.split():
            matrix = matrix if name == "I" else gates[name] @ matrix
        matrices.append(matrix)
    return matrices


def in_frame(vector: NDArray[np.complex128], frame: CanonicalFrame, inverse: bool = False) -> NDArray[np.complex128]:
    """C v (or C^dagger v with inverse=True) for the frame's C."""
    for q, matrix in enumerate(frame_matrices(frame)):
        vector = on_qudit(vector, frame.n, frame.p, q, matrix.conj().T if inverse else matrix)
    return vector


def _moved_initial(initial: Initial, frame: CanonicalFrame, real: bool) -> Optional[StabilizerDecomposition]:
    """The decomposition `initial` with its terms moved into the frame, each by its
    phase made real at its largest amplitude when `real`; None for None."""
    if initial is None:
        return None
    if not isinstance(initial, StabilizerDecomposition):
        initial = load_decomposition(initial)
    if (initial.n, initial.p) != (frame.n, frame.p):
        raise ValueError(f"initial is a decomposition of n={initial.n}, p={initial.p} qudits, not n={frame.n}, "
                         f"p={frame.p}.")
    rows = np.array([in_frame(row, frame) for row in initial.basis])
    if real:
        lead = rows[np.arange(len(rows)), np.argmax(np.abs(rows), axis=1)]
        rows = rows * (np.abs(lead) / lead)[:, None]
    return dataclasses.replace(initial, basis=rows)


def _frame_decomposition(vector: NDArray[np.complex128], n: int, p: int, k: int, seed: int,
                         time_limit: Optional[float], max_proposals: int, replicas: int, threads: Optional[int],
                         verbose: Optional[bool], progress: Optional[Progress],
                         frame: Optional[CanonicalFrame] = None, initial: Initial = None) -> StabilizerDecomposition:
    """stabilizer_decomposition's strategy "frame": the search with the Pauli-string
    projections of the target in its canonical frame (found here unless given), made
    real by its best global phase, from the terms of `initial` moved there (each made
    real by its phase when the search is among real states), and each term mapped
    back by C^dagger, then fitted to the target itself."""
    if frame is None:
        frame = canonical_frame(vector, n, p, seed)
    # Below _GAIN the realness is rounding, shown as 0 so that the line does not vary.
    shown = [0.0 if value <= _GAIN else value for value in (frame.given_realness, frame.realness)]
    write_line(f"canonical frame: {' | '.join(frame.cliffords)} (realness {shown[0]:.3g} -> {shown[1]:.3g})")
    moved = in_frame(vector, frame)
    total = np.dot(moved, moved)
    if total != 0:
        moved = moved * np.exp(-0.5j * np.angle(total))
    # The sign too, and the amplitudes rounded, so that the frames that reach one state
    # to within rounding give the search the same numbers (the fit is to the target).
    largest = moved[int(np.argmax(np.abs(moved) >= np.abs(moved).max() * (1 - _GAIN)))]
    moved = np.round(moved * (abs(largest) / largest) / np.linalg.norm(moved), _DIGITS)
    # A real qubit target is searched among the real stabilizer states alone, far
    # fewer than all of them.
    real = p == 2 and frame.realness <= _GAIN and not np.any(moved.imag)
    found = _decompose(moved, n, p, k, seed, time_limit, max_proposals, replicas, threads, True, verbose, progress,
                       initial=_moved_initial(initial, frame, real), real_states=real,
                       cycle_length=CYCLE_PER_AMPLITUDE_AND_STATE * p**n * k)
    basis = np.array([in_frame(row, frame, inverse=True) for row in found.basis])
    settings = dict(found.settings, frame=list(frame.cliffords), frame_realness=frame.realness,
                    given_realness=frame.given_realness)
    return _fitted(vector, basis, n=n, p=p, seed=seed, stop=found.stop, proposals=found.proposals,
                   cycles=found.cycles, seconds=found.seconds, method="canonical frame", settings=settings,
                   trace=found.trace)


__all__ = ["CYCLE_PER_AMPLITUDE_AND_STATE", "CanonicalFrame", "FRAME_STARTS", "canonical_frame", "in_frame",
           "qudit_cliffords", "realness"]
