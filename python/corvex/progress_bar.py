"""The old path of the command's progress bar, which now lives in
corvex.runtime.progress_bar: its names, re-exported. Patch them there."""

from .runtime.progress_bar import STEPS, Progress, ProgressBar, stderr_is_terminal, time_left

__all__ = ["STEPS", "Progress", "ProgressBar", "stderr_is_terminal", "time_left"]
