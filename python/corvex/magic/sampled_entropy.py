"""Monte Carlo estimates of the stabilizer Renyi entropies with a standard error, and
exact draws of Weyl operators from their distribution Xi, for states too large for
the exact pass over all p^(2n) operators (corvex_core does the work)."""

from __future__ import annotations

import math
from dataclasses import dataclass
from typing import Optional

import numpy as np
from numpy.typing import ArrayLike, NDArray

import corvex_core

from ..runtime.progress_limit import Progress
from .log_base import nats_per_unit

__all__ = ["SampledStabilizerRenyiEntropy", "draw_weyl_operators", "sampled_stabilizer_renyi_entropy"]


@dataclass(frozen=True)
class SampledStabilizerRenyiEntropy:
    """An estimate of M_alpha from sampled Weyl operators.

    Attributes:
        value: the estimate, in logarithms of `base`.
        standard_error: one standard error of `value` (same unit): the error bar.
        samples: the number of X-parts drawn.
        alpha: the order.
        n, p: the number of qudits and their dimension.
        seed: the seed of the draws (the same seed gives the same estimate for any
            number of threads).
        base: 2 or math.e.

    Example:
        >>> m = sampled_stabilizer_renyi_entropy(corvex.t_state(), 1, 2, 2, samples=100, seed=1)
        >>> m.samples, m.seed, abs(m.value - math.log(4 / 3)) < 4 * m.standard_error + 1e-12
        (100, 1, True)
    """

    value: float
    standard_error: float
    samples: int
    alpha: float
    n: int
    p: int
    seed: int
    base: float = math.e

    def __float__(self) -> float:
        return self.value


def _seed_or_fresh(seed: Optional[int]) -> int:
    if seed is None:
        return int(np.random.SeedSequence().generate_state(1, np.uint64)[0])
    if not 0 <= int(seed) < 2**64:
        raise ValueError(f"seed must be in [0, 2**64), got {seed}.")
    return int(seed)


def sampled_stabilizer_renyi_entropy(state: ArrayLike, n: int, p: int, alpha: float = 2, *, samples: int,
                                     seed: Optional[int] = None, threads: int = 0,
                                     progress: Optional[Progress] = None,
                                     base: float = math.e) -> SampledStabilizerRenyiEntropy:
    """M_alpha = (1 - alpha)^(-1) log E_Xi[e^(alpha - 1)] (M_1 = E_Xi[-log e]),
    e = |<psi|P|psi>|^2, estimated from `samples` X-parts a drawn exactly from their
    marginal under Xi, each contributing the exact mean over its row of Z-parts
    (corvex_core.sampled_stabilizer_renyi_entropy), with the standard error of that
    mean carried through the logarithm (delta method). Time O(samples n p^n), memory
    O(p^n) per thread. For a Haar-random state about 7000 samples give one standard
    error of 0.01 in M_2 at any size; fewer when the rows differ little.

    Arguments:
        state: p**n amplitudes (normalised first).
        n, p: the number of qudits and their (prime) dimension.
        alpha: the order, a finite number > 0.
        samples: the number of X-parts drawn, >= 2.
        seed: the seed of the draws; None draws a fresh one (recorded in the result).
        threads: worker threads (0: every usable processor).
        progress: None, or progress(fraction, seconds_left), called about every 0.1 s.
        base: the base of the logarithm, 2 or math.e.

    Returns:
        A SampledStabilizerRenyiEntropy.

    Raises:
        ValueError: a bad state, alpha, sample count, seed or base.
        KeyboardInterrupt: on Ctrl-C.
    """
    unit = nats_per_unit(base)
    chosen = _seed_or_fresh(seed)
    result = corvex_core.sampled_stabilizer_renyi_entropy(np.asarray(state), n, p, float(alpha), samples, chosen,
                                                          threads, progress)
    return SampledStabilizerRenyiEntropy(result["value"] / unit, result["standard_error"] / unit,
                                         result["samples"], float(alpha), n, p, chosen, base)


def draw_weyl_operators(state: ArrayLike, n: int, p: int, count: int,
                        seed: int) -> tuple[NDArray[np.int64], NDArray[np.int64]]:
    """`count` Weyl operators X^a Z^z drawn independently and exactly from
    Xi(a, z) = |<psi|X^a Z^z|psi>|^2 / p^n (corvex_core.draw_weyl_operators); a and z
    are indices of Z_p^n as in weyl_distribution.

    Returns:
        (x_parts, z_parts), two integer arrays of length `count`.

    Raises:
        ValueError: a bad state or seed.

    Example:
        >>> x, z = draw_weyl_operators(corvex.t_state(), 1, 2, 1000, seed=3)
        >>> sorted(set(zip(x.tolist(), z.tolist())))  # Xi(0, 1) = 0: Z is never drawn
        [(0, 0), (1, 0), (1, 1)]
    """
    x_parts, z_parts = corvex_core.draw_weyl_operators(np.asarray(state), n, p, count, _seed_or_fresh(seed))
    return x_parts.astype(np.int64), z_parts.astype(np.int64)
