"""Memory budgeting: work whose arrays of amplitudes do not fit in the memory
available is refused before anything is allocated."""

from __future__ import annotations

import math
import os

import numpy as np

import corvex_core

AMPLITUDE_BYTES = np.dtype(np.complex128).itemsize

# Working copies while a state is built: the amplitudes and the temporaries of the
# Kronecker products, Gaussian draws and normalisation.
STATE_VECTORS = 4


# What corvex_core.available_memory_bytes reports when it knows neither source.
UNKNOWN_MEMORY = 2**64 - 1


def _available_memory() -> int:
    """Bytes this process may still allocate, as the module's searches count them (the
    machine's available memory lowered to a cgroup limit), or the physical memory
    where the module cannot tell."""
    available = corvex_core.available_memory_bytes()
    if available == UNKNOWN_MEMORY:
        return os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    return available


def _byte_count(log2_bytes: float) -> str:
    if log2_bytes < 80:
        return f"about {round(2**log2_bytes)} bytes"
    return f"about 10^{math.floor(log2_bytes * math.log10(2))} bytes"


class InsufficientMemoryError(ValueError):
    """Work refused because its arrays do not fit in the memory available; the
    command reports it as its own one-line error."""


def require_memory(what: str, log2_amplitudes: float, vectors: float) -> None:
    """Refuses, before anything is allocated, work that needs `vectors` arrays of
    2^log2_amplitudes complex128 amplitudes when they do not fit in the available
    memory (the number of amplitudes itself may be far too large to compute), with
    an InsufficientMemoryError."""
    log2_bytes = log2_amplitudes + math.log2(AMPLITUDE_BYTES * vectors)
    available = _available_memory()
    if log2_bytes > math.log2(max(available, 1)):
        raise InsufficientMemoryError(f"{what} needs {_byte_count(log2_bytes)} of memory; "
                                      f"{available} bytes are available.")

