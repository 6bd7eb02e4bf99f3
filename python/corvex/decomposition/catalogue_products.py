"""Products of catalogue states ("t^3 * ccz^2") as states every corvex function
takes, and the decomposition of such a product, or of a plain catalogue power, from
the shipped records: the tensor product of the records of its factors, each power
split into the shipped powers whose counts multiply to the fewest terms (t^9 as
t^6 (x) t^3, 6 x 3 = 18 terms)."""

from __future__ import annotations

import re
import time
from dataclasses import dataclass
from functools import lru_cache
from typing import Optional

import numpy as np
from numpy.typing import NDArray

from ..base.catalogue import CATALOGUE, named_state
from ..base.states_in import InputState
from ..runtime.memory import STATE_VECTORS, require_memory
from .files import read_document
from .records import known_decompositions
from .results import StabilizerDecomposition, load_decomposition
from .search import _fitted

_FACTOR = re.compile(r"\s*(?P<name>[a-z][a-z0-9-]*)\s*(?:\^\s*(?P<copies>\d+))?\s*")
# The most amplitudes (terms times p^n) a product of records is built with.
_LARGEST_PRODUCT = 2**24


@dataclass(frozen=True, repr=False, eq=False)
class CatalogueProduct(InputState):
    """A product of catalogue powers as a state: an InputState (every corvex function
    takes it) that also names its factors, first factor on the most significant
    qudits, so that rank_search starts from the product of their records.

    Attributes:
        amplitudes, n, p, source: as InputState.
        factors: (name, copies) per factor, in order.

    Example:
        >>> catalogue_product("t^3 * ccz^2")
        CatalogueProduct('t^3 * ccz^2', n=9, p=2)
    """

    factors: tuple[tuple[str, int], ...] = ()

    def __repr__(self) -> str:
        return f"CatalogueProduct({self.source!r}, n={self.n}, p={self.p})"


def _label(name: str, copies: int) -> str:
    return name if copies == 1 else f"{name}^{copies}"


def catalogue_product(expression: str) -> CatalogueProduct:
    """The state of a product of catalogue powers, written as "t^3 * ccz^2" (or with
    "⊗" between the factors): names as `corvex states` lists them, each with an
    optional ^copies, all of one qudit dimension.

    Arguments:
        expression: the product.

    Returns:
        A CatalogueProduct: the normalised amplitudes, n, p and the factors.

    Raises:
        ValueError: an expression that does not parse (the message names the known
            states), copies below 1, factors of different dimensions, or a state too
            large for the memory available.
        TypeError: an expression that is not a string.

    Example:
        >>> state = catalogue_product("h^2 * t")
        >>> state.n, state.p, state.factors
        (3, 2, (('h', 2), ('t', 1)))
    """
    if not isinstance(expression, str):
        raise TypeError(f"a catalogue product must be a string such as 't^3 * ccz^2', got {type(expression).__name__}.")
    factors = []
    for part in re.split(r"[*⊗]", expression):
        match = _FACTOR.fullmatch(part)
        if match is None or match["name"] not in CATALOGUE or int(match["copies"] or 1) < 1:
            raise ValueError(f"{expression!r} is not a product of catalogue powers such as 't^3 * ccz^2' "
                             f"(at {part.strip()!r}); known states: {', '.join(CATALOGUE)}.")
        factors.append((match["name"], int(match["copies"] or 1)))
    dimensions = {CATALOGUE[name].p for name, _ in factors}
    if len(dimensions) != 1:
        raise ValueError(f"{expression!r} mixes qudits of dimensions {sorted(dimensions)}; a state has one.")
    p = dimensions.pop()
    n = sum(CATALOGUE[name].qudits_per_copy * copies for name, copies in factors)
    require_memory(f"the state {expression}", n * np.log2(p), STATE_VECTORS)
    vector: NDArray[np.complex128] = np.ones(1, dtype=np.complex128)
    for name, copies in factors:
        vector = np.kron(vector, named_state(name, copies)[0]).astype(np.complex128)
    vector.setflags(write=False)
    return CatalogueProduct(vector, n, p, " * ".join(_label(name, copies) for name, copies in factors),
                            tuple(factors))


@lru_cache(maxsize=None)
def _shipped_counts(name: str) -> dict[int, int]:
    """The number of terms of each shipped power of `name`, by copies."""
    counts = {}
    for label, path in known_decompositions().items():
        base, _, copies = label.partition("^")
        if base == name:
            counts[int(copies or 1)] = len(read_document(path)["terms"])
    return counts


def _fewest_terms(name: str, copies: int) -> Optional[list[int]]:
    """The shipped powers whose product is `name`^copies with the fewest terms
    (fewest factors among those), or None when there is no record of `name`."""
    counts = _shipped_counts(name)
    if not counts:
        return None
    best: list[Optional[tuple[int, list[int]]]] = [(1, [])] + [None] * copies
    for m in range(1, copies + 1):
        options = [(counts[j] * best[m - j][0], [j] + best[m - j][1])  # type: ignore[index]
                   for j in sorted(counts, reverse=True) if j <= m and best[m - j] is not None]
        best[m] = min(options, key=lambda option: (option[0], len(option[1])), default=None)
    return None if best[copies] is None else best[copies][1]  # type: ignore[index]


def _records_of(factors: tuple[tuple[str, int], ...]) -> Optional[list[tuple[str, int]]]:
    """The shipped powers (name, copies) whose product is that of `factors`, in order,
    or None when a factor has no record."""
    splits = [_fewest_terms(name, copies) for name, copies in factors]
    if any(split is None for split in splits):
        return None
    return [(name, m) for (name, _), split in zip(factors, splits) for m in split]  # type: ignore[union-attr]


def record_terms(factors: tuple[tuple[str, int], ...], p: int) -> Optional[NDArray[np.complex128]]:
    """The terms of the product of the records of `factors`, one row each, first
    factor on the most significant qudits; None when a factor has no record or the
    product would hold more than 2^24 amplitudes.

    Arguments:
        factors: (catalogue name, copies) per factor.
        p: the qudit dimension of them all.

    Returns:
        The rows (the tensor products of one term of each record), or None.

    Example:
        >>> record_terms((("t", 3), ("ccz", 2)), 2).shape
        (12, 512)
    """
    records = _records_of(factors)
    if records is None:
        return None
    count = int(np.prod([_shipped_counts(name)[m] for name, m in records]))
    n = sum(CATALOGUE[name].qudits_per_copy * copies for name, copies in factors)
    if count * p**n > _LARGEST_PRODUCT:
        return None
    rows = np.ones((1, 1), dtype=np.complex128)
    for name, m in records:
        basis = np.asarray(load_decomposition(known_decompositions()[f"{name}^{m}"]).basis)
        rows = np.einsum("ia,jb->ijab", rows, basis).reshape(len(rows) * len(basis), -1)
    return rows


def catalogue_power(vector: NDArray[np.complex128], n: int, p: int) -> Optional[tuple[str, int]]:
    """The catalogue power with a record that `vector` is, up to its norm and a
    global phase, or None.

    Arguments:
        vector: the p^n amplitudes.
        n, p: the number of qudits and their dimension.

    Returns:
        (name, copies), or None.

    Example:
        >>> catalogue_power(1j * corvex.t_state(7), 7, 2)
        ('t', 7)
    """
    norm = float(np.linalg.norm(vector))
    if norm == 0 or len(vector) * 16 > _LARGEST_PRODUCT:
        return None
    for name, entry in CATALOGUE.items():
        if entry.p != p or n % entry.qudits_per_copy or not _shipped_counts(name):
            continue
        power = named_state(name, n // entry.qudits_per_copy)[0]
        overlap = np.vdot(power, vector)
        if abs(overlap) > 0 and np.allclose(vector / norm, power * overlap / abs(overlap), rtol=0, atol=1e-12):
            return name, n // entry.qudits_per_copy
    return None


def product_decomposition(factors: tuple[tuple[str, int], ...], vector: NDArray[np.complex128], n: int,
                          p: int) -> Optional[StabilizerDecomposition]:
    """The decomposition of `vector`, the product of `factors`, by the product of
    their records, its coefficients fitted by least squares; None as record_terms.

    Arguments:
        factors: (catalogue name, copies) per factor.
        vector: the amplitudes of their product (any norm and global phase).
        n, p: the number of qudits and their dimension.

    Returns:
        A StabilizerDecomposition with method "records" and stop "records", or None.

    Example:
        >>> found = product_decomposition((("t", 9),), corvex.t_state(9), 9, 2)
        >>> found.k, found.exact, found.settings["records"]
        (18, True, ['t^6', 't^3'])
    """
    started = time.monotonic()
    rows = record_terms(factors, p)
    if rows is None:
        return None
    splits = [f"{name}^{m}" for name, m in _records_of(factors) or []]
    return _fitted(vector, rows, n=n, p=p, seed=0, stop="records", proposals=0, cycles=0,
                   seconds=time.monotonic() - started, method="records", settings={"records": splits})


__all__ = ["CatalogueProduct", "catalogue_power", "catalogue_product", "product_decomposition", "record_terms"]
