"""The command's memory checks: the library's refusal (corvex.runtime.memory, where
AMPLITUDE_BYTES, STATE_VECTORS and UNKNOWN_MEMORY now live) raised as the command's
one-line error, and the memory of the decomposition searches, refused before any
search."""

from __future__ import annotations

import math

import corvex_core

from ..runtime import memory as runtime_memory
from ..runtime.memory import AMPLITUDE_BYTES, STATE_VECTORS, UNKNOWN_MEMORY
from .checks import CommandError

__all__ = ["AMPLITUDE_BYTES", "STATE_VECTORS", "UNKNOWN_MEMORY", "annealing_vectors", "require_memory",
           "require_search_memory"]


def require_memory(what: str, log2_amplitudes: float, vectors: float) -> None:
    """corvex.runtime.memory.require_memory, its refusal raised as a CommandError with
    the same message."""
    try:
        runtime_memory.require_memory(what, log2_amplitudes, vectors)
    except runtime_memory.InsufficientMemoryError as refused:
        raise CommandError(str(refused)) from None


def annealing_vectors(terms: int, chains: int, threads: int) -> float:
    """Arrays of p^n amplitudes an annealing search of `chains` chains on `threads`
    threads holds at once: per running chain its starting, working and best bases,
    the fit's matrix and factorisation (5 per state) and a few for the target and the
    proposals; then the copies of the result."""
    running = min(chains, threads)
    return (5 * terms + 8) * running + 3 * terms + 4


def require_search_memory(what: str, n: int, p: int, terms: int, replicas: int) -> None:
    """Refuses, before any search, a decomposition search of `terms` states whose
    memory, as the module counts it (corvex_core.decomposition_search_bytes: every
    basis and k x k matrix of every replica), is not available."""
    needed = corvex_core.decomposition_search_bytes(n, p, terms, replicas)
    require_memory(what, math.log2(max(needed, 1)), 1 / AMPLITUDE_BYTES)
