"""The old path of the robustness of magic, kept for now: its names now live in
corvex.magic.robustness, and are re-exported here. Patch a name where it lives, not
here."""

from .magic.robustness import Matrix, RobustnessResult, RobustnessStep, States, density_matrix, robustness_of_magic

__all__ = ["Matrix", "RobustnessResult", "RobustnessStep", "States", "density_matrix", "robustness_of_magic"]
