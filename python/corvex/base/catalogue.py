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

import corvex_core

from ..runtime.memory import STATE_VECTORS, require_memory
from .state_shape import is_prime, log2_length, require_int, require_prime

State = NDArray[np.complex128]


def _normalised(amplitudes: list[complex]) -> State:
    vector = np.array(amplitudes, dtype=np.complex128)
    return vector / np.linalg.norm(vector)


def tensor_power(state: State, copies: int) -> State:
    """The tensor product of `copies` copies of `state` (copies >= 1).

    Arguments:
        state: a one-dimensional array of amplitudes.
        copies: the number of copies (at least 1).

    Returns:
        state (x) state (x) ... (x) state, len(state)^copies amplitudes as a complex128
        array, the first copy on the most significant digits; for copies = 1, `state`
        itself.

    Raises:
        ValueError: copies < 1.

    Example:
        >>> tensor_power(np.array([1, 1j]), 2)
        array([ 1.+0.j,  0.+1.j,  0.+1.j, -1.+0.j])
    """
    if copies < 1:
        raise ValueError(f"copies must be at least 1, got {copies}.")
    power = state
    for _ in range(copies - 1):
        power = np.kron(power, state).astype(np.complex128, copy=False)
    return power


def t_state(copies: int = 1) -> State:
    """Qubit T state (|0> + e^(i pi/4)|1>)/sqrt 2, to the power `copies`.

    Arguments:
        copies: the number of copies (at least 1), one qubit each.

    Returns:
        The 2^copies amplitudes, a normalised complex128 array.

    Raises:
        ValueError: copies < 1.

    Example:
        >>> t_state().round(6)
        array([0.707107+0.j , 0.5     +0.5j])
    """
    return tensor_power(_normalised([1, np.exp(1j * math.pi / 4)]), copies)


def h_state(copies: int = 1) -> State:
    """Real qubit H state cos(pi/8)|0> + sin(pi/8)|1>, to the power `copies`.

    Arguments:
        copies: the number of copies (at least 1), one qubit each.

    Returns:
        The 2^copies amplitudes, a normalised complex128 array.

    Raises:
        ValueError: copies < 1.

    Example:
        >>> h_state(2).real.round(6)
        array([0.853553, 0.353553, 0.353553, 0.146447])
    """
    return tensor_power(_normalised([math.cos(math.pi / 8), math.sin(math.pi / 8)]), copies)


def _controlled_phase_state(p: int, qudits: int, order: int) -> State:
    """sum_x e^(2 pi i x_1 x_2 ... x_m / order) |x> / sqrt(p^m) over x in {0..p-1}^m,
    m = `qudits`: the multiply-controlled phase gate |x> -> e^(2 pi i prod(x) / order)|x>
    applied to |+>^m."""
    products = [math.prod(x) for x in itertools.product(range(p), repeat=qudits)]
    return _normalised([np.exp(2j * math.pi * (product % order) / order) for product in products])


def ccz_state(copies: int = 1) -> State:
    """CCZ|+++> = sum_abc (-1)^(abc) |abc> / sqrt 8 on three qubits, to the power `copies`.

    CCZ = diag(1, 1, 1, 1, 1, 1, 1, -1), as in Howard and Campbell, Phys. Rev. Lett.
    118, 090501 (2017); F_max = 9/16.

    Arguments:
        copies: the number of copies (at least 1); the state has 3 copies qubits.

    Returns:
        The 8^copies amplitudes, a normalised complex128 array.

    Raises:
        ValueError: copies < 1.

    Example:
        >>> (ccz_state() * 8**0.5).real
        array([ 1.,  1.,  1.,  1.,  1.,  1.,  1., -1.])
    """
    return tensor_power(_controlled_phase_state(2, 3, 2), copies)


def cs_state(copies: int = 1) -> State:
    """The CS state CS|++> = (|00> + |01> + |10> + i|11>)/2 of two qubits, to the power `copies`.

    CS = diag(1, 1, 1, i) is the controlled phase gate; the state is the one of Howard
    and Campbell, Phys. Rev. Lett. 118, 090501 (2017), and of Bravyi, Browne, Calpin,
    Campbell, Gosset and Howard, Quantum 3, 181 (2019). It is the +1 eigenvector of
    the Clifford gates CS X_q CS^dagger = X_q S_r CZ (q, r the two qubits,
    S = diag(1, i)), and F_max = 5/8, reached by |++> among others.

    Arguments:
        copies: the number of copies (at least 1); the state has 2 copies qubits.

    Returns:
        The 4^copies amplitudes, a normalised complex128 array.

    Raises:
        ValueError: copies < 1.

    Example:
        >>> cs_state().round(3)
        array([0.5+0.j , 0.5+0.j , 0.5+0.j , 0. +0.5j])
    """
    return tensor_power(_controlled_phase_state(2, 2, 4), copies)


def toffoli_state(copies: int = 1) -> State:
    """The Toffoli state Toffoli|++0> = sum_ab |a, b, ab> / 2 of three qubits, to the power `copies`.

    The state of Shor's fault-tolerant Toffoli gate (Proc. 37th FOCS, 56 (1996)), the
    Toffoli state of Eastin, Phys. Rev. A 87, 032321 (2013): with it, Clifford gates
    and measurements apply a Toffoli gate. (Toffoli|+++> would be |+++> itself, a
    stabilizer state.) It is the +1 eigenvector of Toffoli X_1 Toffoli, Toffoli X_2
    Toffoli and Toffoli Z_3 Toffoli, Clifford gates, and equals H_3 CCZ|+++> (H on the
    third qubit), so it shares F_max = 9/16 with `ccz_state`.

    Arguments:
        copies: the number of copies (at least 1); the state has 3 copies qubits.

    Returns:
        The 8^copies amplitudes, a normalised complex128 array.

    Raises:
        ValueError: copies < 1.

    Example:
        >>> toffoli_state().real
        array([0.5, 0. , 0.5, 0. , 0.5, 0. , 0. , 0.5])
    """
    return tensor_power(_normalised([1, 0, 1, 0, 1, 0, 0, 1]), copies)


def qutrit_ccz_state(copies: int = 1) -> State:
    """The qutrit CCZ state CCZ|+++> = sum_xyz w^(xyz) |xyz> / sqrt 27, w = exp(2 pi i/3), to the power `copies`.

    CCZ|x, y, z> = w^(xyz)|x, y, z> is the qutrit controlled-controlled-Z gate, a
    diagonal gate of the third level of the Clifford hierarchy (Cui, Gottesman and
    Krishna, Phys. Rev. A 95, 012329 (2017)), and |+> = sum_x |x> / sqrt 3. The state
    is the +1 eigenvector of the Clifford gates CCZ X_q CCZ^dagger = X_q CZ_rs (r, s
    the other two qutrits, CZ|y, z> = w^(yz)|y, z>); F_max = 1/3.

    Arguments:
        copies: the number of copies (at least 1); the state has 3 copies qutrits.

    Returns:
        The 27^copies amplitudes, a normalised complex128 array.

    Raises:
        ValueError: copies < 1.

    Example:
        >>> state = qutrit_ccz_state()
        >>> len(state), round(float(abs(state.sum())) ** 2 / 27, 6)  # the fidelity with |+++>: (15/27)^2
        (27, 0.308642)
    """
    return tensor_power(_controlled_phase_state(3, 3, 3), copies)


def strange_state(copies: int = 1) -> State:
    """Qutrit Strange state (|1> - |2>)/sqrt 2, to the power `copies`.

    Arguments:
        copies: the number of copies (at least 1), one qutrit each.

    Returns:
        The 3^copies amplitudes, a normalised complex128 array.

    Raises:
        ValueError: copies < 1.

    Example:
        >>> strange_state().real.round(6)
        array([ 0.      ,  0.707107, -0.707107])
    """
    return tensor_power(_normalised([0, 1, -1]), copies)


def norrell_state(copies: int = 1) -> State:
    """Qutrit Norrell state (-|0> + 2|1> - |2>)/sqrt 6, to the power `copies`.

    Arguments:
        copies: the number of copies (at least 1), one qutrit each.

    Returns:
        The 3^copies amplitudes, a normalised complex128 array.

    Raises:
        ValueError: copies < 1.

    Example:
        >>> (norrell_state() * 6**0.5).real.round(6)
        array([-1.,  2., -1.])
    """
    return tensor_power(_normalised([-1, 2, -1]), copies)


def qutrit_t_state(copies: int = 1) -> State:
    """Qutrit T state (|0> + e^(2 pi i/9)|1> + e^(-2 pi i/9)|2>)/sqrt 3, to the power `copies`.

    Arguments:
        copies: the number of copies (at least 1), one qutrit each.

    Returns:
        The 3^copies amplitudes, a normalised complex128 array.

    Raises:
        ValueError: copies < 1.

    Example:
        >>> np.angle(qutrit_t_state()) * 9 / (2 * np.pi)  # the phases, in ninths of a turn
        array([ 0.,  1., -1.])
    """
    phase = np.exp(2j * math.pi / 9)
    return tensor_power(_normalised([1, phase, np.conj(phase)]), copies)


def qudit_t_phases(p: int) -> NDArray[np.int64]:
    """The exponents v_k (k = 0..p-1) of the qudit pi/8 gate U = sum_k w^(v_k) |k><k|,
    w = exp(2 pi i/p), of Howard and Vala (Phys. Rev. A 86, 022316 (2012)) for a
    prime p > 3: v_k = 12^(-1) k (g + k (6 z + (2k - 3) g)) + k e mod p, with z = e = 0
    and g = 1, so v_k = 12^(-1) k (k - 1) (2k - 1) mod p. A diagonal gate with a cubic
    exponent maps every Weyl operator to a Clifford gate (the third level of the
    Clifford hierarchy).

    Arguments:
        p: a prime above 3.

    Returns:
        The int64 array (v_0, ..., v_{p-1}), each in 0..p-1.

    Raises:
        ValueError: p is not a prime above 3.

    Example:
        >>> qudit_t_phases(5)
        array([0, 0, 3, 0, 2])
    """
    if p <= 3 or not is_prime(p):
        raise ValueError(f"the qudit T state is defined here for primes p > 3, got {p}.")
    # In Python integers, exact for any p (k^3 / 12 mod p would overflow int64 for large p).
    inverse = pow(12, -1, p)
    return np.array([k * (k - 1) * (2 * k - 1) * inverse % p for k in range(p)], dtype=np.int64)


def qudit_t_state(p: int, copies: int = 1) -> State:
    """Qudit T state U|+> = sum_k w^(v_k) |k> / sqrt p of the pi/8 gate of Howard and
    Vala for a prime p > 3 (see `qudit_t_phases`), to the power `copies`: the +1
    eigenvector of the Clifford gate U X U^dagger.

    Arguments:
        p: a prime above 3 (the catalogue holds p = 5 as `ququint-t` and p = 7 as
            `qusept-t`).
        copies: the number of copies (at least 1), one qudit each.

    Returns:
        The p^copies amplitudes, a normalised complex128 array.

    Raises:
        ValueError: p is not a prime above 3, or copies < 1.

    Example:
        >>> np.round(np.angle(qudit_t_state(5)) * 5 / (2 * np.pi)) % 5  # the phases v_k
        array([0., 0., 3., 0., 2.])
    """
    phases = np.exp(2j * math.pi * qudit_t_phases(p) / p)
    return tensor_power(_normalised(list(phases)), copies)


def haar_random_state(n: int, p: int, seed: int = 0) -> State:
    """A Haar-random state of n qudits of dimension p: a normalised vector of
    independent standard complex Gaussians drawn from numpy.random.default_rng(seed).

    Arguments:
        n: the number of qudits (n >= 0).
        p: the qudit dimension (p >= 2).
        seed: the seed of the draw; the same seed gives the same state.

    Returns:
        The p^n amplitudes, a normalised complex128 array.

    Raises:
        ValueError: n < 0 or p < 2.

    Example:
        >>> state = haar_random_state(2, 3, seed=1)
        >>> state.shape, round(float(np.linalg.norm(state)), 12)
        ((9,), 1.0)
    """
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
    shift), then on every ordered pair the controlled shift |c, t> -> |c, t + c>.

    Arguments:
        state: p^n amplitudes, qudit 0 the most significant digit.
        n: the number of qudits.
        p: the qudit dimension.

    Returns:
        An iterator of arrays of p^n amplitudes: 3 n images, then n (n - 1).

    Raises:
        ValueError: (from NumPy, when iterated) a state whose length is not p^n.

    Example:
        >>> [image.round(3) for image in clifford_images(np.array([1, 0j]), 1, 2)]
        [array([0.707+0.j, 0.707+0.j]), array([1.+0.j, 0.+0.j]), array([0.+0.j, 1.+0.j])]
    """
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
    6 n^2 gates drawn uniformly from clifford_images with numpy.random.default_rng(seed).

    Arguments:
        n: the number of qudits (n >= 1).
        p: the qudit dimension, a prime (the gates of clifford_images make
            stabilizer states of prime dimensions only).
        seed: the seed of the draw; the same seed gives the same state.

    Returns:
        The p^n amplitudes, a normalised complex128 array.

    Raises:
        ValueError: n < 1 or p not a prime.
        TypeError: n or p not an int.

    Example:
        >>> state = random_stabilizer_state(2, 3, seed=4)
        >>> np.unique(np.round(np.abs(state) ** 2, 6)).tolist()  # uniform on its support
        [0.111111]
    """
    n = require_int("n", n, 1)
    p = require_prime("p", p)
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
    this is for a few qudits only.

    Arguments:
        n: the number of qudits (n >= 1).
        p: the qudit dimension, a prime.

    Returns:
        A complex128 array of shape (number of stabilizer states, p^n).

    Raises:
        ValueError: n < 1, p not a prime, or states that would not fit in the memory
            available (corvex_core.available_memory_bytes), refused before any is built.
        TypeError: n or p not an int.

    Example:
        >>> all_stabilizer_states(1, 2).shape, all_stabilizer_states(2, 3).shape
        ((6, 2), (360, 9))
    """
    n = require_int("n", n, 1)
    p = require_prime("p", p)
    # The rows, and the dictionary's rounded copies of them: logarithms first, as the
    # count has n^2 / 2 digits of p.
    log2_bytes = math.log2(2 * 16) + log2_length(n, p) + (n + n * (n + 1) / 2) * math.log2(p)
    available = corvex_core.available_memory_bytes()
    if log2_bytes > math.log2(max(available, 1)):
        raise ValueError(f"the stabilizer states of n={n} qudits of dimension {p} need about 2^{log2_bytes:.0f} "
                         f"bytes, more than the {available} bytes available.")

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
    of qudits of one copy.

    Attributes:
        build: called with the number of copies, returns the state's amplitudes.
        p: the qudit dimension.
        qudits_per_copy: the number of qudits of one copy.
        description: the state in words, as `corvex states` lists it.

    Example:
        >>> entry = CATALOGUE["cs"]
        >>> entry.p, entry.qudits_per_copy, entry.build(2).shape
        (2, 2, (16,))
    """

    build: Callable[[int], State]
    p: int
    qudits_per_copy: int
    description: str


CATALOGUE: dict[str, CatalogueEntry] = {
    "t": CatalogueEntry(t_state, 2, 1, "qubit T state (|0> + e^(i pi/4)|1>)/sqrt 2"),
    "h": CatalogueEntry(h_state, 2, 1, "qubit H state cos(pi/8)|0> + sin(pi/8)|1>"),
    "ccz": CatalogueEntry(ccz_state, 2, 3, "CCZ state CCZ|+++> on three qubits"),
    "cs": CatalogueEntry(cs_state, 2, 2, "CS state CS|++> = (|00> + |01> + |10> + i|11>)/2 on two qubits"),
    "toffoli": CatalogueEntry(toffoli_state, 2, 3, "Toffoli state Toffoli|++0> = sum_ab |a, b, ab>/2 on three qubits"),
    "strange": CatalogueEntry(strange_state, 3, 1, "qutrit Strange state (|1> - |2>)/sqrt 2"),
    "norrell": CatalogueEntry(norrell_state, 3, 1, "qutrit Norrell state (-|0> + 2|1> - |2>)/sqrt 6"),
    "qutrit-t": CatalogueEntry(qutrit_t_state, 3, 1,
                               "qutrit T state (|0> + e^(2 pi i/9)|1> + e^(-2 pi i/9)|2>)/sqrt 3"),
    "qutrit-ccz": CatalogueEntry(qutrit_ccz_state, 3, 3,
                                 "qutrit CCZ state CCZ|+++> = sum_xyz w^(xyz)|xyz>/sqrt 27 on three qutrits"),
    "ququint-t": CatalogueEntry(partial(qudit_t_state, 5), 5, 1,
                                "ququint T state sum_k w^(v_k)|k>/sqrt 5 of Howard and Vala, v = (0, 0, 3, 0, 2)"),
    "qusept-t": CatalogueEntry(partial(qudit_t_state, 7), 7, 1,
                               "p=7 qudit T state sum_k w^(v_k)|k>/sqrt 7 of Howard and Vala, v = (0, 0, 4, 6, 0, 1, 3)"),
}


def named_state(name: str, copies: int = 1) -> tuple[State, int, int]:
    """The catalogue state `name` to the power `copies`, with its n and p.
    Raises ValueError for an unknown name.

    Arguments:
        name: a key of CATALOGUE (the names `corvex states` lists, as `--state`
            takes them).
        copies: the number of copies (at least 1).

    Returns:
        A tuple (state, n, p): the normalised complex128 amplitudes, the number of
        qudits (qudits_per_copy times copies) and the qudit dimension.

    Raises:
        ValueError: an unknown name, copies < 1, or a state whose amplitudes and their
            working copies do not fit in the memory available (InsufficientMemoryError,
            refused before any is built: "the state t^60 needs about ... of memory").
        TypeError: a name that is not a string, copies that are not an int.

    Example:
        >>> state, n, p = named_state("qutrit-ccz")
        >>> state.shape, n, p
        ((27,), 3, 3)
    """
    if not isinstance(name, str):
        raise TypeError(f"the name of a catalogue state must be a string, got {type(name).__name__}.")
    if name not in CATALOGUE:
        raise ValueError(f"unknown state {name!r}; known states: {', '.join(CATALOGUE)}.")
    copies = require_int("copies", copies, 1)
    entry = CATALOGUE[name]
    n = entry.qudits_per_copy * copies
    require_memory(f"the state {name if copies == 1 else f'{name}^{copies}'}", log2_length(n, entry.p),
                   STATE_VECTORS)
    return entry.build(copies), n, entry.p
