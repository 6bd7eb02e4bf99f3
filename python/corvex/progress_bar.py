"""The old path of the command's progress bar, kept for now: its names now live in
corvex.runtime.progress_bar, and are re-exported here. Patch a name where it lives,
not here."""

from .runtime.progress_bar import STEPS, Progress, ProgressBar, stderr_is_terminal, time_left

__all__ = ["STEPS", "Progress", "ProgressBar", "stderr_is_terminal", "time_left"]
