"""Stabilizer states described for a person: the affine support, the quadratic phase
and the stabilizer generators of a state vector.

A stabilizer state of n qudits of prime dimension p is, up to a global phase, the
uniform superposition over an affine subspace offset + span(support_basis) of
F_p^n (p^k points) with amplitude u^E(x) / sqrt(p^k) at offset + sum_r x_r
support_basis[r], where E is a quadratic form on F_p^k and u = i for qubits
(E taken modulo 4), u = w = exp(2 pi i / p) for odd p (E modulo p). The same state
is the joint +1 eigenvector of n commuting Weyl operators u^phase X^x Z^z, its
stabilizer generators.
"""

from __future__ import annotations

import cmath
import math
from dataclasses import dataclass
from typing import Any, Callable, Optional

import numpy as np
from numpy.typing import NDArray

import corvex_core

from .state_shape import has_length, is_prime, power_text, require_int
from .state_arguments import state_and_shape
from .states_in import amplitudes_of
from .weyl_strings import format_weyl


@dataclass(frozen=True)
class PauliGenerator:
    """The Weyl operator u^phase X^x Z^z on n qudits (X^x_q Z^z_q on qudit q: Z acts
    first, Z|j> = w^j |j>, X|j> = |j + 1 mod p>), with u = i for p = 2 and u = w =
    exp(2 pi i / p) otherwise. As a stabilizer generator it fixes the state:
    u^phase X^x Z^z |s> = |s>.

    Attributes:
        p: the qudit dimension.
        x, z: the exponents of X and Z on each qudit (0..p-1).
        phase: the power of u, modulo 4 for p = 2 and modulo p otherwise.

    str() writes the operator as corvex.base.weyl_strings.format_weyl does: the
    phase apart from the letters, Y for qubits (Y = i X Z), X^a Z^b per qudit for
    odd p.

    Example:
        >>> print(PauliGenerator(2, (1, 0), (1, 1), 1))
        + Y Z
        >>> print(PauliGenerator(3, (2, 0), (1, 1), 2))
        ω² X²Z Z
    """

    p: int
    x: tuple[int, ...]
    z: tuple[int, ...]
    phase: int  # modulo 4 for p = 2, modulo p otherwise

    def __str__(self) -> str:
        return format_weyl(self.p, self.x, self.z, self.phase)


@dataclass(frozen=True)
class StabilizerDescription:
    """A stabilizer state of n qudits of prime dimension p, as its support, phase and
    generators. The support is offset + span(support_basis): support_basis holds k
    rows in reduced echelon form and offset is zero on their pivot columns, so both
    are unique. At offset + sum_r x_r support_basis[r] the amplitude is global_phase
    * u^E(x) / sqrt(p^k) with E(x) = sum_i linear[i] x_i + sum_(i <= j)
    quadratic[i][j] x_i x_j modulo phase_modulus (u = i and phase_modulus = 4 for
    p = 2, u = w and phase_modulus = p otherwise); quadratic is upper triangular.
    stabilizers holds n independent commuting generators: first one per basis row
    (with X part that row), then the Z-type ones.

    Attributes:
        n, p, k: the number of qudits, their dimension and the support dimension.
        offset, support_basis: the support offset + span(support_basis).
        phase_modulus: 4 for p = 2, p otherwise.
        linear, quadratic: the coefficients of E(x).
        global_phase: the phase of the amplitude at the offset (unit modulus).
        stabilizers: n PauliGenerator that fix the state.

    str() gives the description in four lines (see `describe_stabilizer_state`).

    Example:
        >>> d = describe_stabilizer_state(np.array([1, 1, 1, -1]), 2, 2)
        >>> d.k, d.quadratic, [str(g) for g in d.stabilizers]
        (2, ((0, 2), (0, 0)), ['+ X Z', '+ Z X'])
    """

    n: int
    p: int
    k: int
    offset: tuple[int, ...]
    support_basis: tuple[tuple[int, ...], ...]
    phase_modulus: int
    linear: tuple[int, ...]
    quadratic: tuple[tuple[int, ...], ...]
    global_phase: complex
    stabilizers: tuple[PauliGenerator, ...]

    def __str__(self) -> str:
        unit = "i" if self.p == 2 else "w"
        terms = [f"{c} x{i}" for i, c in enumerate(self.linear) if c]
        terms += [f"{c} x{i}^2" if i == j else f"{c} x{i} x{j}"
                  for i, row in enumerate(self.quadratic) for j, c in enumerate(row) if c and j >= i]
        return "\n".join([
            f"stabilizer state of n={self.n} qudits, p={self.p}, support dimension k={self.k}",
            f"  support    {list(self.offset)} + span{[list(row) for row in self.support_basis]}",
            f"  phase      {unit}^E(x), E(x) = {' + '.join(terms) or '0'} (mod {self.phase_modulus})",
            "  generators " + ", ".join(str(g) for g in self.stabilizers),
        ])


def _product(left: NDArray[np.int64], right: NDArray[np.int64]) -> NDArray[np.int64]:
    """left @ right for small non-negative ints, through floating point (exact: every
    sum stays far below 2^53), where NumPy's integer product has no fast routine."""
    return np.rint(left.astype(np.float64) @ right.astype(np.float64)).astype(np.int64)


def _row_reduce(rows: NDArray[np.int64], p: int) -> tuple[NDArray[np.int64], list[int]]:
    """The nonzero rows of the reduced echelon form of `rows` over F_p, and their pivots."""
    matrix = rows.copy() % p
    pivots: list[int] = []
    top = 0
    # Whole-column steps: the rows are the p^k points of a support, up to 2^31 of them.
    for column in range(matrix.shape[1]):
        candidates = np.flatnonzero(matrix[top:, column])
        if len(candidates) == 0:
            continue
        found = top + int(candidates[0])
        matrix[[top, found]] = matrix[[found, top]]
        matrix[top] = matrix[top] * pow(int(matrix[top, column]), -1, p) % p
        factors = matrix[:, column].copy()
        factors[top] = 0
        matrix = (matrix - factors[:, None] * matrix[top]) % p
        pivots.append(column)
        top += 1
        if top == matrix.shape[0]:
            break
    return matrix[:top], pivots


def describe_stabilizer_state(state: Any, n: Optional[int] = None, p: Optional[int] = None, *,
                              atol: float = 1e-8) -> StabilizerDescription:
    """Describes the stabilizer state `state` (p^n amplitudes, qudit 0 the most
    significant digit; any norm and global phase). Raises ValueError when the
    length is not p^n, p is not a prime, or the vector is not a stabilizer state
    to within `atol` (relative to its norm).

    Arguments:
        state: the p^n amplitudes (any norm and global phase).
        n: the number of qudits.
        p: the qudit dimension, a prime.
        atol: how far, relative to its norm, the vector may be from a stabilizer state.

    Returns:
        A StabilizerDescription: support, phase form, global phase and generators.

    Raises:
        ValueError: a length other than p^n, p not a prime, a zero or non-finite
            vector, or a vector that is not a stabilizer state to within atol.

    Example:
        >>> print(describe_stabilizer_state(np.array([1, 0, 0, 1j]), 2, 2))
        stabilizer state of n=2 qudits, p=2, support dimension k=1
          support    [0, 0] + span[[1, 1]]
          phase      i^E(x), E(x) = 1 x0 (mod 4)
          generators + Y X, + Z Z
    """
    state, n, p = state_and_shape(state, n, p)
    n = require_int("n", n, 0)
    p = require_int("p", p, 2)
    if not is_prime(p):
        raise ValueError(f"the qudit dimension must be a prime, got {p}.")
    if isinstance(atol, (bool, np.bool_)) or not isinstance(atol, (int, float, np.integer, np.floating)):
        raise TypeError(f"atol must be a number, got {type(atol).__name__}.")
    if not (math.isfinite(atol) and atol >= 0):
        raise ValueError(f"atol must be finite and nonnegative, got {atol}.")
    vector = np.asarray(amplitudes_of(state, n, p), dtype=np.complex128)
    if vector.ndim != 1 or not has_length(vector.shape[0], n, p):
        raise ValueError(f"a state of n={n} qudits of dimension {p} has {power_text(n, p)} amplitudes, "
                         f"got shape {vector.shape}.")
    if not np.all(np.isfinite(vector)):
        raise ValueError("the state is zero or not finite.")
    norm = corvex_core.state_norm(vector, "the state")
    if norm == 0:
        raise ValueError("the state is zero or not finite.")
    vector = vector / norm
    not_stabilizer = ValueError("the vector is not a stabilizer state (to within atol).")

    support = np.flatnonzero(np.abs(vector) ** 2 > 0.5 / len(vector))
    outside = np.delete(vector, support)
    digits = (support[:, None] // p ** np.arange(n - 1, -1, -1)) % p
    differences = digits - digits[0]
    # A few rows usually span the support: when their span has as many points as the
    # support, and every point is checked to lie in it (below), it is the support.
    sample = np.unique(np.concatenate([np.arange(min(len(support), 2 * n + 2)),
                                       np.linspace(0, len(support) - 1, 4 * n + 4).astype(np.int64)]))
    basis, pivots = _row_reduce(differences[sample], p)
    if len(support) != p ** len(pivots):
        basis, pivots = _row_reduce(differences, p)
    k = len(pivots)
    if len(support) != p**k or np.linalg.norm(outside) > atol:
        raise not_stabilizer
    # The point of the coset that is zero on the pivot columns, and each point's coordinates x.
    offset = (digits[0] - digits[0][pivots] @ basis) % p
    coordinates = (digits - offset)[:, pivots] % p
    if not np.array_equal((offset + _product(coordinates, basis)) % p, digits):
        raise not_stabilizer

    modulus = 4 if p == 2 else p
    at_offset = vector[support[np.flatnonzero(~coordinates.any(axis=1))[0]]]
    turns = np.angle(vector[support] / at_offset) / (2 * math.pi) * modulus
    exponents = np.rint(turns).astype(np.int64) % modulus
    expected = np.exp(2j * math.pi * exponents / modulus) / math.sqrt(p**k)
    if np.max(np.abs(vector[support] / at_offset * abs(at_offset) - expected), initial=0.0) > atol:
        raise not_stabilizer
    powers = p ** np.arange(n - 1, -1, -1, dtype=np.int64)

    def exponent_at(x: list[int]) -> int:
        # The support is sorted, so the point's index is found by bisection.
        index = int((offset + np.array(x, dtype=np.int64) % p @ basis) % p @ powers)
        return int(exponents[np.searchsorted(support, index)])

    def unit_vector(*ones: int) -> list[int]:
        return [sum(1 for one in ones if one == i) for i in range(k)]

    linear = [exponent_at(unit_vector(i)) for i in range(k)]
    quadratic = [[0] * k for _ in range(k)]
    for i in range(k):
        if p > 2:
            # E(2 e_i) - 2 E(e_i) = 2 c_i, and 2 is invertible modulo an odd p.
            quadratic[i][i] = (exponent_at(unit_vector(i, i)) - 2 * linear[i]) * pow(2, -1, p) % p
            linear[i] = (linear[i] - quadratic[i][i]) % p
        for j in range(i + 1, k):
            quadratic[i][j] = (exponent_at(unit_vector(i, j)) - exponent_at(unit_vector(i))
                               - exponent_at(unit_vector(j))) % modulus

    # E(x) = x.linear + x.Q.x with Q upper triangular.
    upper = np.array(quadratic, dtype=np.int64).reshape(k, k)
    linear_form = np.array(linear, dtype=np.int64).reshape(k)

    def form(x: list[int]) -> int:
        point = np.array(x, dtype=np.int64).reshape(k)
        return int((point @ linear_form + point @ upper @ point) % modulus)

    # At every point at once.
    forms = (_product(coordinates, linear_form) + (_product(coordinates, upper) * coordinates).sum(axis=1)) % modulus
    if np.any(forms != exponents) or (p == 2 and np.any(upper % 2)):
        raise not_stabilizer

    stabilizers = _generators(n, p, offset, basis, pivots, form)
    return StabilizerDescription(
        n=n, p=p, k=k, offset=tuple(int(v) for v in offset),
        support_basis=tuple(tuple(int(v) for v in row) for row in basis), phase_modulus=modulus,
        linear=tuple(linear), quadratic=tuple(tuple(row) for row in quadratic),
        global_phase=complex(cmath.exp(1j * cmath.phase(at_offset))), stabilizers=stabilizers)


def _generators(n: int, p: int, offset: NDArray[np.int64], basis: NDArray[np.int64], pivots: list[int],
                form: Callable[[list[int]], int]) -> tuple[PauliGenerator, ...]:
    """n generators of the state with support offset + span(basis) and phase u^form(x).

    (X^a Z^b s)(y) = w^(b.(y - a)) s(y - a). For a = basis row r and b zero off the
    pivot columns (so b.y(x) = b.offset + sum_i b[pivot_i] x_i), this is
    u^t s(y) for all x exactly when (m/p) b[pivot_i] = D_i and t = (m/p)(b.offset -
    b[pivot_r]) - D_0, where D(x) = E(x) - E(x - e_r) = D_0 + sum_i D_i x_i is affine
    because E is quadratic. The Z-type generators Z^h, h.basis = 0, take the value
    w^(h.offset) on the whole support."""
    k = len(pivots)
    modulus = 4 if p == 2 else p
    step = modulus // p  # w = u^step
    generators = []
    for r in range(k):
        def difference(x: list[int]) -> int:
            return (form(x) - form([(v - (i == r)) % p for i, v in enumerate(x)])) % modulus

        constant = difference([0] * k)
        b = np.zeros(n, dtype=np.int64)
        for i, column in enumerate(pivots):
            b[column] = (difference([int(j == i) for j in range(k)]) - constant) % modulus // step
        eigen = (step * (int(b @ offset) - int(b[pivots[r]])) - constant) % modulus
        generators.append(PauliGenerator(p, tuple(int(v) for v in basis[r]), tuple(int(v) for v in b),
                                         (-eigen) % modulus))
    for free in (c for c in range(n) if c not in pivots):
        h = np.zeros(n, dtype=np.int64)
        h[free] = 1
        for r, column in enumerate(pivots):
            h[column] = -basis[r, free] % p
        eigen = step * int(h @ offset) % modulus
        generators.append(PauliGenerator(p, (0,) * n, tuple(int(v) for v in h), (-eigen) % modulus))
    return tuple(generators)


# The longest count stabilizer_state_count computes (it takes well under a second).
_MAX_COUNT_DIGITS = 300_000


def stabilizer_state_count(n: int, p: int) -> int:
    """The number of distinct stabilizer states of n qudits of prime dimension p (up
    to a global phase), p^n prod_{k=1..n} (p^k + 1), as an exact int.

    The exhaustive searches count parameterisations instead, a far larger number in
    which a state appears many times.

    Arguments:
        n: the number of qudits (n >= 0).
        p: the qudit dimension, a prime.

    Returns:
        The count, an exact int (beyond 2^64 for 9 qubits and more).

    Raises:
        ValueError: n < 0, p not a prime, or a count of more than 300,000 decimal
            digits (about 1,100 qubits), refused before it is computed.
        TypeError: n or p not an int.

    Example:
        >>> stabilizer_state_count(1, 2), stabilizer_state_count(2, 3)
        (6, 360)
    """
    n = require_int("n", n, 0)
    p = require_int("p", p, 2)
    if not is_prime(p):
        raise ValueError(f"the qudit dimension must be a prime, got {p}.")
    # log10 of the count, about (n + n (n + 1) / 2) log10 p, from n alone.
    digits = (n + n * (n + 1) / 2) * math.log10(p)
    if digits > _MAX_COUNT_DIGITS:
        raise ValueError(f"the count for n={n}, p={p} has about {digits:.3g} decimal digits, more than the "
                         f"{_MAX_COUNT_DIGITS:,} this function writes out.")
    return int(p**n) * math.prod(int(p**k) + 1 for k in range(1, n + 1))
