"""Set-up of the worker processes of the local clusters that corvex.distributed
starts (a Dask preload: Dask calls dask_setup in each worker as it starts)."""

from __future__ import annotations

import signal
import threading
from typing import Any


def dask_setup(worker: Any) -> None:
    """Makes the worker process ignore Ctrl-C. The terminal sends Ctrl-C to every
    process of its group, local workers included; the process that started the
    cluster stops the run and closes the cluster, and the workers, interrupted
    themselves, would only print tracebacks meanwhile.

    Arguments:
        worker: the starting `distributed.Worker` (unused).

    Returns:
        None.

    Example:
        >>> dask_setup(None)  # doctest: +SKIP
    """
    if threading.current_thread() is threading.main_thread():
        signal.signal(signal.SIGINT, signal.SIG_IGN)
