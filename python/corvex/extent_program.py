"""The old path of the extent's restricted cone program, kept for now: its names now
live in corvex.extent.extent_program, and are re-exported here. Patch a name where
it lives, not here."""

from .extent.extent_program import (State, aligned, certified_decomposition, clarabel_problem, constraint_residual,
                                    restricted_problem, solver_modules)

__all__ = ["State", "aligned", "certified_decomposition", "clarabel_problem", "constraint_residual",
           "restricted_problem", "solver_modules"]
