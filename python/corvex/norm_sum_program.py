"""The old path of the interior-point method of the extent's restricted program, kept
for now: its names now live in corvex.extent.norm_sum_program, and are re-exported
here. Patch a name where it lives, not here."""

from .extent.norm_sum_program import Matrix, NormSumSolution, _nesterov_todd, solve_norm_sum

__all__ = ["Matrix", "NormSumSolution", "_nesterov_todd", "solve_norm_sum"]
