"""The symmetry split: a target written as the sum of its components in the eigenspaces
of a Weyl operator W, t = sum_j P_j t with P_j = (1/p) sum_s w^(-js) W^s, each
component searched on its own with a share of the k terms and the union of the terms
fitted to the target. Where W maps the target to a state orthogonal to it (Y^n for H^n,
Z^n for T^n), the components are the sum and difference of the target and its image,
each an eigenvector of W: a landscape the plain search does not see."""

from __future__ import annotations

from typing import Any, Optional

import numpy as np
from numpy.typing import NDArray

from ..base.weyl_strings import format_weyl, parse_weyl
from ..runtime.progress_limit import Progress
from .results import StabilizerDecomposition
from .search import _decompose, _fitted

# A component below this share of the target's norm is taken as zero.
_EMPTY_COMPONENT = 1e-12


def apply_weyl(vector: NDArray[np.complex128], n: int, p: int, x: tuple[int, ...], z: tuple[int, ...],
               phase: int) -> NDArray[np.complex128]:
    """u^phase X^x Z^z applied to p^n amplitudes (Z first; u = i for qubits, w otherwise).

    Arguments:
        vector: the p^n amplitudes, qudit 0 the most significant digit.
        n, p: the number of qudits and their dimension.
        x, z, phase: the operator, as parse_weyl returns it.

    Returns:
        The p^n amplitudes of the image.

    Raises:
        nothing.

    Example:
        >>> apply_weyl(np.array([1, 0], complex), 1, 2, (1,), (0,), 0)
        array([0.+0.j, 1.+0.j])
    """
    w = np.exp(2j * np.pi / p)
    u = 1j if p == 2 else w
    digits = np.indices((p,) * n).reshape(n, -1).T
    scaled = vector * w ** ((digits @ np.array(z)) % p)
    shifted = np.roll(scaled.reshape((p,) * n), shift=x, axis=tuple(range(n)))
    return np.asarray(u**phase * shifted.reshape(-1), dtype=np.complex128)


def split_components(target: NDArray[np.complex128], n: int, p: int,
                     weyl: str) -> list[tuple[int, NDArray[np.complex128]]]:
    """The non-zero components of the target in the eigenspaces of the Weyl operator
    `weyl`, by the power j of w (the eigenvalue w^j, (-1)^j for qubits, of the
    Hermitian operator for p = 2), so that they sum to the target.

    Arguments:
        target: p^n amplitudes.
        n, p: the number of qudits and their dimension.
        weyl: a Weyl string (as "+ Y Y Y") with W^p = I.

    Returns:
        The pairs (j, component), the components of norm below 1e-12 ||target'|| left out.

    Raises:
        ValueError: an unreadable Weyl string, or one with W^p != I.

    Example:
        >>> parts = split_components(corvex.h_state(2), 2, 2, "+ Y Y")
        >>> [j for j, _ in parts], np.allclose(sum(c for _, c in parts), corvex.h_state(2))
        ([0, 1], True)
    """
    x, z, phase = parse_weyl(weyl, p, n)
    images = [np.asarray(target, dtype=np.complex128)]
    for _ in range(p):
        images.append(apply_weyl(images[-1], n, p, x, z, phase))
    if not np.allclose(images[p], images[0], atol=1e-12 * np.linalg.norm(images[0])):
        raise ValueError(f"split_by {weyl!r} is not of order p = {p} (W^p is not the identity).")
    w = np.exp(2j * np.pi / p)
    root = -1 if p == 2 else w
    parts = []
    for j in range(p):
        component = np.sum([root ** (-j * s) * images[s] for s in range(p)], axis=0) / p
        if np.linalg.norm(component) > _EMPTY_COMPONENT * np.linalg.norm(images[0]):
            parts.append((j, component))
    return parts


def balanced_split(target: NDArray[np.complex128], n: int, p: int) -> str:
    """The Weyl operator P_1 ... P_n whose factor on each qudit q is the one-qudit
    Weyl operator other than I with the smallest |<target|P_q|target>| on that qudit:
    for a power of a one-qudit state a, the P with P a orthogonal to a wherever there is
    one (Y^n for H^n, Z^n for T^n, and their images in any local frame), so that W maps
    the target to an orthogonal state.

    Arguments:
        target: p^n amplitudes.
        n, p: the number of qudits and their dimension.

    Returns:
        The Weyl string (Hermitian for qubits).

    Raises:
        nothing.

    Example:
        >>> balanced_split(corvex.t_state(3), 3, 2)
        '+ Z Z Z'
    """
    factors = [(a, b) for a in range(p) for b in range(p) if (a, b) != (0, 0)]
    norm = np.vdot(target, target).real
    x, z = [0] * n, [0] * n
    for q in range(n):
        overlaps = []
        for a, b in factors:
            single_x, single_z = [0] * n, [0] * n
            single_x[q], single_z[q] = a, b
            # For qubits X Z is -i Y: the factor i keeps the operator Hermitian.
            image = apply_weyl(target, n, p, tuple(single_x), tuple(single_z), a * b if p == 2 else 0)
            overlaps.append(abs(np.vdot(target, image)) / norm)
        # The first of the smallest, to within rounding.
        chosen = next(j for j, value in enumerate(overlaps) if value <= min(overlaps) + 1e-12)
        x[q], z[q] = factors[chosen]
    phase = sum(a * b for a, b in zip(x, z)) % 4 if p == 2 else 0
    return format_weyl(p, x, z, phase)


def _shares(k: int, parts: int) -> list[int]:
    return [k // parts + (1 if j < k % parts else 0) for j in range(parts)]


def _split_decomposition(vector: NDArray[np.complex128], n: int, p: int, k: int, split_by: Optional[str],
                        seed: int, time_limit: Optional[float], max_proposals: int, replicas: int,
                        threads: Optional[int], pauli_projections: bool, verbose: Optional[bool],
                        progress: Optional[Progress]) -> StabilizerDecomposition:
    """stabilizer_decomposition's strategy "split": the components of the target in
    the eigenspaces of split_by (balanced_split's when None) each searched with an even
    share of the k terms, of the proposals and of the time, then the union fitted to
    the target."""
    weyl = balanced_split(vector, n, p) if split_by is None else split_by
    parts = split_components(vector, n, p, weyl)
    if len(parts) > k:
        raise ValueError(f"the split by {weyl} has {len(parts)} components, more than k = {k}.")
    # One budget for the whole split (0 proposals: unlimited).
    proposals = max_proposals if max_proposals == 0 else max(1, max_proposals // len(parts))
    seconds = None if time_limit is None else time_limit / len(parts)
    found = [(j, _decompose(component, n, p, share, seed, seconds, proposals, replicas, threads,
                            pauli_projections, verbose, progress))
             for (j, component), share in zip(parts, _shares(k, len(parts)))]
    basis = np.vstack([d.basis for _, d in found])
    components: list[dict[str, Any]] = [
        {"eigenvalue_power": j, "k": d.k, "exact": d.exact, "proposals": d.proposals, "stop": d.stop}
        for j, d in found]
    settings = {"split_by": weyl, "components": components, "replicas": replicas, "max_proposals": max_proposals,
                "time_limit": time_limit, "pauli_projections": pauli_projections, "initial": False}
    exact = all(d.exact for _, d in found)
    return _fitted(vector, basis, n=n, p=p, seed=seed, stop="exact" if exact else found[-1][1].stop,
                   proposals=sum(d.proposals for _, d in found), cycles=sum(d.cycles for _, d in found),
                   seconds=sum(d.seconds for _, d in found), method="symmetry split", settings=settings)


__all__ = ["apply_weyl", "balanced_split", "split_components"]
