"""Well-known magic states of qubits and qudits, as normalised complex128 vectors.

Every function returns a one-dimensional NumPy array of length p^n in the layout of
`corvex_core` (qudit 0 is the most significant base-p digit of the index). The
single-qudit states take `copies`, the number of qudits of their tensor power.
"""

from __future__ import annotations

import itertools
import math
from dataclasses import dataclass
from functools import partial
from typing import Callable, Iterator

import numpy as np
from numpy.typing import NDArray

State = NDArray[np.complex128]


def _normalised(amplitudes: list[complex]) -> State:
    vector = np.array(amplitudes, dtype=np.complex128)
    return vector / np.linalg.norm(vector)


def tensor_power(state: State, copies: int) -> State:
    """The tensor product of `copies` copies of `state` (copies >= 1)."""
    if copies < 1:
        raise ValueError(f"copies must be at least 1, got {copies}.")
    power = state
    for _ in range(copies - 1):
        power = np.kron(power, state).astype(np.complex128, copy=False)
    return power


def t_state(copies: int = 1) -> State:
    """Qubit T state (|0> + e^(i pi/4)|1>)/sqrt 2, to the power `copies`."""
    return tensor_power(_normalised([1, np.exp(1j * math.pi / 4)]), copies)


def h_state(copies: int = 1) -> State:
    """Real qubit H state cos(pi/8)|0> + sin(pi/8)|1>, to the power `copies`."""
    return tensor_power(_normalised([math.cos(math.pi / 8), math.sin(math.pi / 8)]), copies)


def ccz_state(copies: int = 1) -> State:
    """CCZ|+++> = sum_abc (-1)^(abc) |abc> / sqrt 8 on three qubits, to the power `copies`."""
    return tensor_power(_normalised([1, 1, 1, 1, 1, 1, 1, -1]), copies)


def strange_state(copies: int = 1) -> State:
    """Qutrit Strange state (|1> - |2>)/sqrt 2, to the power `copies`."""
    return tensor_power(_normalised([0, 1, -1]), copies)


def norrell_state(copies: int = 1) -> State:
    """Qutrit Norrell state (-|0> + 2|1> - |2>)/sqrt 6, to the power `copies`."""
    return tensor_power(_normalised([-1, 2, -1]), copies)


def qutrit_t_state(copies: int = 1) -> State:
    """Qutrit T state (|0> + e^(2 pi i/9)|1> + e^(-2 pi i/9)|2>)/sqrt 3, to the power `copies`."""
    phase = np.exp(2j * math.pi / 9)
    return tensor_power(_normalised([1, phase, np.conj(phase)]), copies)


def qudit_t_phases(p: int) -> NDArray[np.int64]:
    """The exponents v_k (k = 0..p-1) of the qudit pi/8 gate U = sum_k w^(v_k) |k><k|,
    w = exp(2 pi i/p), of Howard and Vala (Phys. Rev. A 86, 022316 (2012)) for a
    prime p > 3: v_k = 12^(-1) k (g + k (6 z + (2k - 3) g)) + k e mod p, with z = e = 0
    and g = 1, so v_k = 12^(-1) k (k - 1) (2k - 1) mod p. A diagonal gate with a cubic
    exponent maps every Weyl operator to a Clifford gate (the third level of the
    Clifford hierarchy)."""
    if p <= 3 or any(p % d == 0 for d in range(2, math.isqrt(p) + 1)):
        raise ValueError(f"the qudit T state is defined here for primes p > 3, got {p}.")
    k = np.arange(p, dtype=np.int64)
    return k * (k - 1) * (2 * k - 1) * pow(12, -1, p) % p


def qudit_t_state(p: int, copies: int = 1) -> State:
    """Qudit T state U|+> = sum_k w^(v_k) |k> / sqrt p of the pi/8 gate of Howard and
    Vala for a prime p > 3 (see `qudit_t_phases`), to the power `copies`: the +1
    eigenvector of the Clifford gate U X U^dagger."""
    phases = np.exp(2j * math.pi * qudit_t_phases(p) / p)
    return tensor_power(_normalised(list(phases)), copies)


def haar_random_state(n: int, p: int, seed: int = 0) -> State:
    """A Haar-random state of n qudits of dimension p: a normalised vector of
    independent standard complex Gaussians drawn from numpy.random.default_rng(seed)."""
    if n < 0 or p < 2:
        raise ValueError(f"need n >= 0 and p >= 2, got n={n}, p={p}.")
    rng = np.random.default_rng(seed)
    length = p**n
    vector: State = rng.normal(size=length) + 1j * rng.normal(size=length)
    return vector / np.linalg.norm(vector)


def clifford_images(state: State, n: int, p: int) -> Iterator[State]:
    """The images of a state of n qudits under each gate of a generating set of the
    Clifford group (up to phases), gate by gate: on every qudit the Fourier gate
    |a> -> sum_b w^(ab) |b> / sqrt p, the phase gate (diag(1, i) for p = 2, w^(j^2)
    otherwise) and the shift |j> -> |j + 1> (for odd p the other two generate no
    shift), then on every ordered pair the controlled shift |c, t> -> |c, t + c>."""
    w = np.exp(2j * np.pi / p)
    fourier = np.array([[w ** (a * b) for b in range(p)] for a in range(p)]) / np.sqrt(p)
    phase = np.diag([1j**j if p == 2 else w ** (j * j) for j in range(p)])
    shift = np.roll(np.eye(p), 1, axis=0)
    tensor = state.reshape((p,) * n)
    for q in range(n):
        for gate in (fourier, phase, shift):
            yield np.moveaxis(np.tensordot(gate, tensor, axes=([1], [q])), 0, q).reshape(-1)
    for control, target in itertools.permutations(range(n), 2):
        shifted = np.empty_like(tensor)
        for c in range(p):
            index: list[int | slice] = [slice(None)] * n
            index[control] = c
            # The control's axis is gone from the slice, so the target's moves down past it.
            shifted[tuple(index)] = np.roll(tensor[tuple(index)], c, axis=target - (target > control))
        yield shifted.reshape(-1)


def random_stabilizer_state(n: int, p: int, seed: int = 0) -> State:
    """A random stabilizer state of n qudits of prime dimension p: |0...0> moved by
    6 n^2 gates drawn uniformly from clifford_images with numpy.random.default_rng(seed)."""
    if n < 1 or p < 2:
        raise ValueError(f"need n >= 1 and p >= 2, got n={n}, p={p}.")
    rng = np.random.default_rng(seed)
    state: State = np.zeros(p**n, dtype=np.complex128)
    state[0] = 1
    for _ in range(6 * n * n):
        images = list(clifford_images(state, n, p))
        state = images[rng.integers(len(images))]
    return state


def all_stabilizer_states(n: int, p: int) -> NDArray[np.complex128]:
    """Every stabilizer state of n qudits of prime dimension p, one row each (with the
    phase that makes its first non-zero amplitude real and positive): the orbit of
    |0...0> under the gates of clifford_images, by breadth-first search. There are
    p^n prod_{k=1..n} (p^k + 1) of them (6 for one qubit, 360 for two qutrits), so
    this is for a few qudits only."""
    if n < 1 or p < 2:
        raise ValueError(f"need n >= 1 and p >= 2, got n={n}, p={p}.")

    def canonical(state: State) -> State:
        first = complex(state[np.argmax(np.abs(state) > 1e-9)])
        rotated: State = state * (abs(first) / first)
        return rotated

    def key(state: State) -> bytes:
        # Adding 0.0 turns the -0.0 of rounding into 0.0, whose bytes differ.
        return (np.round(state, 8) + 0.0).tobytes()

    start = np.zeros(p**n, dtype=np.complex128)
    start[0] = 1
    seen = {key(start): start}
    frontier = [start]
    while frontier:
        following = []
        for state in frontier:
            for image in clifford_images(state, n, p):
                moved = canonical(image)
                if key(moved) not in seen:
                    seen[key(moved)] = moved
                    following.append(moved)
        frontier = following
    states: NDArray[np.complex128] = np.array(list(seen.values()))
    return states


@dataclass(frozen=True)
class CatalogueEntry:
    """A named catalogue state: its builder, the qudit dimension p and the number
    of qudits of one copy."""

    build: Callable[[int], State]
    p: int
    qudits_per_copy: int
    description: str


CATALOGUE: dict[str, CatalogueEntry] = {
    "t": CatalogueEntry(t_state, 2, 1, "qubit T state (|0> + e^(i pi/4)|1>)/sqrt 2"),
    "h": CatalogueEntry(h_state, 2, 1, "qubit H state cos(pi/8)|0> + sin(pi/8)|1>"),
    "ccz": CatalogueEntry(ccz_state, 2, 3, "CCZ state CCZ|+++> on three qubits"),
    "strange": CatalogueEntry(strange_state, 3, 1, "qutrit Strange state (|1> - |2>)/sqrt 2"),
    "norrell": CatalogueEntry(norrell_state, 3, 1, "qutrit Norrell state (-|0> + 2|1> - |2>)/sqrt 6"),
    "qutrit-t": CatalogueEntry(qutrit_t_state, 3, 1,
                               "qutrit T state (|0> + e^(2 pi i/9)|1> + e^(-2 pi i/9)|2>)/sqrt 3"),
    "ququint-t": CatalogueEntry(partial(qudit_t_state, 5), 5, 1,
                                "ququint T state sum_k w^(v_k)|k>/sqrt 5 of Howard and Vala, v = (0, 0, 3, 0, 2)"),
    "qusept-t": CatalogueEntry(partial(qudit_t_state, 7), 7, 1,
                               "p=7 qudit T state sum_k w^(v_k)|k>/sqrt 7 of Howard and Vala, v = (0, 0, 4, 6, 0, 1, 3)"),
}


def named_state(name: str, copies: int = 1) -> tuple[State, int, int]:
    """The catalogue state `name` to the power `copies`, with its n and p.
    Raises ValueError for an unknown name."""
    if name not in CATALOGUE:
        raise ValueError(f"unknown state {name!r}; known states: {', '.join(CATALOGUE)}.")
    entry = CATALOGUE[name]
    return entry.build(copies), entry.qudits_per_copy * copies, entry.p
