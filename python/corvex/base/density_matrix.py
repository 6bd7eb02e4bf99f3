"""The one check of a density matrix that corvex takes: finite entries, Hermitian,
of unit trace and positive semidefinite, each to within DENSITY_TOLERANCE, with a
message that says which property fails and by how much."""

from __future__ import annotations

from typing import Any

import numpy as np
from numpy.typing import NDArray

# How far from Hermitian (largest |rho_ij - conj rho_ji|), from unit trace and from
# positive semidefinite (the smallest eigenvalue) a density matrix may be.
DENSITY_TOLERANCE = 1e-9


def checked_density_matrix(matrix: NDArray[Any], name: str) -> NDArray[np.complex128]:
    """The density matrix `matrix`, its Hermitian part taken and its trace set to 1,
    once it is known to be one to within DENSITY_TOLERANCE.

    Arguments:
        matrix: a square array.
        name: what it is, for the messages ("rho", "the qiskit DensityMatrix").

    Returns:
        The complex128 Hermitian part of the matrix divided by its trace.

    Raises:
        ValueError: "NAME holds a non-finite entry.", "NAME is not Hermitian:
            |rho - rho^dagger| reaches X.", "NAME must have unit trace, got T." or
            "NAME is not positive semidefinite: its smallest eigenvalue is E.".

    Example:
        >>> checked_density_matrix(np.diag([1.5, -0.5]), "rho")
        Traceback (most recent call last):
        ...
        ValueError: rho is not positive semidefinite: its smallest eigenvalue is -0.5.
    """
    array = np.asarray(matrix, dtype=np.complex128)
    if not np.all(np.isfinite(array)):
        raise ValueError(f"{name} holds a non-finite entry.")
    asymmetry = float(np.max(np.abs(array - array.conj().T), initial=0.0))
    if asymmetry > DENSITY_TOLERANCE:
        raise ValueError(f"{name} is not Hermitian: |rho - rho^dagger| reaches {asymmetry:.3g}.")
    hermitian = (array + array.conj().T) / 2
    trace = float(np.trace(hermitian).real)
    if abs(trace - 1) > DENSITY_TOLERANCE:
        raise ValueError(f"{name} must have unit trace, got {trace:.12g}.")
    smallest = float(np.linalg.eigvalsh(hermitian)[0])
    if smallest < -DENSITY_TOLERANCE:
        raise ValueError(f"{name} is not positive semidefinite: its smallest eigenvalue is {smallest:.3g}.")
    return np.asarray(hermitian / trace, dtype=np.complex128)
