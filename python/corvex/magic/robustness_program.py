"""The restricted linear program of the robustness of magic, kept in one HiGHS model
for the whole column generation:

    minimise sum_j (x+_j + x-_j)  subject to  sum_j (x+_j - x-_j) c(sigma_j) = c(rho),  x+-, >= 0,

in the Weyl coordinates c of the stabilizer projectors sigma_j (columns) and of rho
(the right-hand side). Columns enter and leave between solves. Small programs are
solved by the primal simplex from the previous basis, which stays primal feasible
when columns enter (they enter at 0) and when nonbasic ones leave; larger ones by the
interior point method until the run settles, then, from its crossover's basis, by the
simplex too. Columns whose reduced cost 1 - |y.c(sigma_j)| stays large are dropped,
except the protected ones (the product basis, which keeps every program feasible)."""

from __future__ import annotations

from typing import Any

import numpy as np
from numpy.typing import NDArray

# A column leaves once its reduced cost 1 - |y.c(sigma)| has been above this for
# _RETIRE_AFTER solves in a row: far from entering again, it only slows the pivots.
_RETIRE_LEVEL = 0.5
_RETIRE_AFTER = 4
# Up to this many rows (4 qubits, 2 qutrits) the programs are solved by the primal
# simplex from the previous basis: columns enter at 0, so that basis stays primal
# feasible, and the re-solves took 1.6 times less than with the dual simplex
# (bench/magic/bench_robustness.py). Beyond, the basis matrices are dense (a
# projector has p^n of the p^(2n) coordinates, and their LU fills in): a pivot
# costs milliseconds and a re-solve thousands of them, about as many as a solve from
# scratch; the interior point method, without crossover, solves each program
# faster and its central duals price better columns.
_SIMPLEX_ROWS = 300
_PRIMAL_SIMPLEX = 4  # HiGHS's option simplex_strategy


def sparse_module() -> Any:
    """scipy.sparse, from the optional group `extent`."""
    try:
        import scipy.sparse as sparse  # type: ignore[import-untyped, unused-ignore]
    except ImportError as error:
        raise ImportError('robustness_of_magic needs SciPy: pip install ".[extent]" in a source checkout') from error
    return sparse


def solver_module() -> Any:
    """highspy, from the optional group `extent`."""
    try:
        import highspy  # type: ignore[import-untyped, unused-ignore]
    except ImportError as error:
        raise ImportError('robustness_of_magic needs highspy: pip install ".[extent]" in a source checkout') from error
    return highspy


class RestrictedProgram:
    """The restricted program over the columns added so far, column j standing for
    the pair x+_j, x-_j (HiGHS columns 2j and 2j + 1).

    Arguments:
        target: the coordinates of rho, the right-hand side.
        tolerance: the primal and dual feasibility tolerance of the first solve.
    """

    def __init__(self, target: NDArray[np.float64], tolerance: float) -> None:
        self._highs_module = solver_module()
        self._sparse = sparse_module()
        self._highs = self._highs_module.Highs()
        self._highs.silent()
        self._highs.setOptionValue("simplex_strategy", _PRIMAL_SIMPLEX)
        self.interior = len(target) > _SIMPLEX_ROWS
        self._crossing = False
        if self.interior:
            self._highs.setOptionValue("solver", "ipm")
            self._highs.setOptionValue("run_crossover", "off")
        self._highs.setOptionValue("presolve", "off")  # a warm start skips it anyway
        self.set_tolerance(tolerance)
        rows = len(target)
        self._highs.addRows(rows, target, target, 0, np.zeros(rows, dtype=np.int32), np.zeros(0, dtype=np.int32),
                            np.zeros(0))
        self._protected = np.zeros(0, dtype=bool)
        self._large_for = np.zeros(0, dtype=np.int64)

    def __len__(self) -> int:
        return len(self._protected)

    def set_tolerance(self, tolerance: float) -> None:
        for option in ("primal_feasibility_tolerance", "dual_feasibility_tolerance", "ipm_optimality_tolerance"):
            self._highs.setOptionValue(option, tolerance)

    def add(self, coordinates: Any, protected: bool = False) -> None:
        """Adds a column per row of `coordinates` (a scipy.sparse CSR matrix, one
        projector's coordinates a row), after the present ones."""
        count = coordinates.shape[0]
        if count == 0:
            return
        # x+ and x- of each state: its row, then the row negated.
        order = np.arange(2 * count).reshape(2, count).T.reshape(-1)
        pairs = self._sparse.vstack([coordinates, -coordinates]).tocsr()[order]
        self._highs.addCols(2 * count, np.ones(2 * count), np.zeros(2 * count),
                            np.full(2 * count, self._highs_module.kHighsInf), pairs.nnz,
                            pairs.indptr[:-1].astype(np.int32), pairs.indices.astype(np.int32), pairs.data)
        self._protected = np.concatenate([self._protected, np.full(count, protected)])
        self._large_for = np.concatenate([self._large_for, np.zeros(count, dtype=np.int64)])

    def settle(self) -> None:
        """Ends the interior point solves: the next one crosses over to a basis, and
        the primal simplex re-solves from it after that. Once few columns enter per
        iteration, a re-solve takes few pivots."""
        if self.interior and not self._crossing:
            self._highs.setOptionValue("run_crossover", "on")
            self._crossing = True

    def solve(self, time_left: float | None) -> tuple[NDArray[np.float64], NDArray[np.float64]]:
        """Solves the program from the previous basis. Returns x = x+ - x- (one per
        column) and the dual vector y of the equality rows (y . target is the value).

        Raises:
            TimeoutError: the time limit passed first.
            RuntimeError: the solver ended without an optimal solution.
        """
        highs = self._highs
        # HiGHS's clock runs on across solves: the limit is set past its reading.
        limit = self._highs_module.kHighsInf if time_left is None else highs.getRunTime() + max(time_left, 0.01)
        highs.setOptionValue("time_limit", limit)
        highs.run()
        if self._crossing:
            # The crossover's basis starts the simplex of the next solves.
            highs.setOptionValue("solver", "simplex")
            self.interior = self._crossing = False
        status = highs.getModelStatus()
        if status == self._highs_module.HighsModelStatus.kTimeLimit:
            raise TimeoutError("the time limit passed while the linear program was being solved.")
        if status != self._highs_module.HighsModelStatus.kOptimal:
            raise RuntimeError(f"the linear program failed: {highs.modelStatusToString(status)}")
        solution = highs.getSolution()
        split = np.asarray(solution.col_value, dtype=np.float64)
        return split[0::2] - split[1::2], np.asarray(solution.row_dual, dtype=np.float64)

    def retire(self, priced: NDArray[np.float64]) -> NDArray[np.bool_]:
        """Counts, for each column, the solves in a row whose |y.c(sigma_j)| (given as
        `priced`) left it a reduced cost above _RETIRE_LEVEL, and deletes the
        unprotected columns for which that has lasted _RETIRE_AFTER solves. Their
        reduced cost is positive, so they are nonbasic at 0: the basis and the
        solution stay as they are. Returns the mask of the columns kept."""
        large = 1 - np.abs(priced) > _RETIRE_LEVEL
        self._large_for = np.where(large, self._large_for + 1, 0)
        leaving = (self._large_for >= _RETIRE_AFTER) & ~self._protected
        kept: NDArray[np.bool_] = ~leaving
        if leaving.any():
            which = np.flatnonzero(leaving)
            columns = np.sort(np.concatenate([2 * which, 2 * which + 1])).astype(np.int32)
            self._highs.deleteCols(len(columns), columns)
            self._protected = self._protected[kept]
            self._large_for = self._large_for[kept]
        return kept
