"""The old path of the progress callbacks' rate limit, kept for now: its names now live
in corvex.runtime.progress_limit, and are re-exported here. Patch a name where it
lives, not here."""

from .runtime.progress_limit import CALLBACK_TIME_MULTIPLE, REPORT_INTERVAL, RateLimitedProgress

__all__ = ["CALLBACK_TIME_MULTIPLE", "REPORT_INTERVAL", "RateLimitedProgress"]
