"""The old path of the set-up of the local clusters' worker processes, kept for now:
its names now live in corvex.distributed.worker_setup, and are re-exported here.
Patch a name where it lives, not here."""

from .distributed.worker_setup import dask_setup

__all__ = ["dask_setup"]
