"""Magic measures beside the stabilizer fidelity and extent: the stabilizer Renyi
entropies of a pure state (with their distribution over the Weyl operators), and,
for odd p, the discrete Wigner function and the mana of a state or density matrix.

The module `corvex_core` computes every value (one fast transform per X-part); this
module gives the results their types and the distribution its iterator.
"""

from __future__ import annotations

import math
import time
from dataclasses import dataclass
from typing import Any, Iterator, Optional, Sequence, Union

import numpy as np
from numpy.typing import NDArray

import corvex_core

from ..base.state_arguments import operator_and_shape, state_and_shape
from ..runtime.progress_limit import Progress
from ..runtime.run_output import logged_run, passed_progress
from .log_base import nats_per_unit
from .sampled_entropy import SampledStabilizerRenyiEntropy, sampled_stabilizer_renyi_entropy

__all__ = ["StabilizerRenyiEntropy", "mana", "stabilizer_renyi_entropies", "stabilizer_renyi_entropy",
           "weyl_distribution", "wigner_function"]


@logged_run("magic", "mana")
def mana(rho: Any, n: Optional[int] = None, p: Optional[int] = None, tol: float = 1e-8, threads: int = 0,
         progress: Union[Progress, bool, None] = None, *, base: float = math.e,
         verbose: Optional[bool] = False) -> float:
    """The mana log sum_u |W(u)| of a state or density matrix of n qudits of odd
    prime dimension p (corvex_core.mana, which states the definition and the checks).

    Arguments:
        rho: a p^n x p^n density matrix, or anything corvex.as_state takes.
        n, p: the number of qudits and their dimension, or None to take rho's.
        tol, threads: as for corvex_core.mana.
        progress: as for corvex_core.mana, or True for a progress bar (tqdm).
        base: the base of the logarithm, 2 or math.e. The mana of the qudits `keep` of
            a pure state is mana(partial_trace(state, keep, n, p), len(keep), p).
        verbose: True or False, as for the other measures (the mana writes no log
            lines of its own).

    Returns:
        The mana, >= 0, in logarithms of `base`.

    Raises:
        ValueError: as corvex_core.mana, as corvex.as_state for rho, or a base other
            than 2 or math.e.

    Example:
        >>> round(mana(corvex.strange_state()), 6)  # log(5/3)
        0.510826
        >>> round(mana(corvex.strange_state(), 1, 3, base=2), 6)  # log2(5/3)
        0.736966
    """
    unit = nats_per_unit(base)
    rho, n, p = operator_and_shape(rho, n, p)
    value: float = corvex_core.mana(np.asarray(rho, dtype=np.complex128), n, p, tol, threads,
                                    passed_progress(progress))
    return value / unit


@logged_run("magic", "Wigner function")
def wigner_function(rho: Any, n: Optional[int] = None, p: Optional[int] = None, tol: float = 1e-8,
                    threads: int = 0, progress: Union[Progress, bool, None] = None, *,
                    verbose: Optional[bool] = False) -> NDArray[np.float64]:
    """The discrete Wigner function of a state or density matrix of n qudits of odd
    prime dimension p (corvex_core.wigner_function, which states the definition).

    Arguments:
        rho: a p^n x p^n density matrix, or anything corvex.as_state takes.
        n, p: the number of qudits and their dimension, or None to take rho's.
        tol, threads: as for corvex_core.wigner_function.
        progress: as for corvex_core.wigner_function, or True for a progress bar.
        verbose: as for mana.

    Returns:
        W as corvex_core.wigner_function returns it.

    Raises:
        ValueError: as corvex_core.wigner_function, and as corvex.as_state for rho.

    Example:
        >>> round(float(np.sum(wigner_function([1, 1, 1]))), 6)
        1.0
    """
    rho, n, p = operator_and_shape(rho, n, p)
    return corvex_core.wigner_function(np.asarray(rho, dtype=np.complex128), n, p, tol, threads,
                                       passed_progress(progress))


def _min_entropy(state: Any, n: int, p: int, threads: int, progress: Optional[Progress]) -> float:
    # -log of the largest |<P>|^2 besides the identity's (whose Xi = p^-n is always
    # the largest, so that the plain limit of M_alpha is 0 for every pure state).
    largest = corvex_core.largest_weyl_expectation(np.asarray(state), n, p, threads, progress)
    return -math.log(largest) if n > 0 else 0.0


@dataclass(frozen=True)
class StabilizerRenyiEntropy:
    """The stabilizer Renyi entropy M_alpha of a pure state and its linear entropy,
    in natural logarithms (divide by log 2 for bits).

    Attributes:
        alpha: the order (alpha = 1 is the Shannon form; math.inf the min-entropy form).
        value: M_alpha = (1 - alpha)^(-1) log sum_P Xi_P^alpha - n log p; for alpha =
            math.inf, -log max_(P != I) |<psi|P|psi>|^2. In logarithms of `base`.
        linear_entropy: M_lin = 1 - p^n sum_P Xi_P^2.
        n, p: the number of qudits and their dimension.
        seconds: the wall time of the pass that computed it (shared by every order of
            one stabilizer_renyi_entropies call).

    Example:
        >>> m = stabilizer_renyi_entropy(corvex.t_state(), 1, 2)
        >>> round(m.value, 6), round(m.linear_entropy, 6), m.alpha
        (0.287682, 0.25, 2.0)
    """

    alpha: float
    value: float
    linear_entropy: float
    n: int
    p: int
    seconds: float
    base: float = math.e

    def __float__(self) -> float:
        return self.value


@logged_run("magic", "stabilizer Renyi entropies")
def stabilizer_renyi_entropies(state: Any, n: Optional[int] = None, p: Optional[int] = None,
                               alphas: Sequence[float] = (1.0, 2.0), *,
                               threads: int = 0, progress: Union[Progress, bool, None] = None,
                               verbose: Optional[bool] = None, base: float = math.e
                               ) -> tuple[StabilizerRenyiEntropy, ...]:
    """The stabilizer Renyi entropies of a pure state for several orders, in one pass
    over the p^(2n) Weyl operators (corvex_core.stabilizer_renyi_entropies).

    Arguments:
        state: p**n amplitudes (normalised first), or anything corvex.as_state takes.
        n: the number of qudits, or None to take the state's.
        p: the qudit dimension, a prime, or None to take the state's.
        alphas: the orders, each a finite number > 0 or math.inf (one more pass:
            -log max_(P != I) |<psi|P|psi>|^2).
        threads: worker threads (0: every usable processor).
        progress: True draws a progress bar on standard error (tqdm), None or False
            none; or progress(fraction, seconds_left), called about every 0.1 s.
        verbose: False silences the module's log lines during the call (see
            corvex.module_log); the entropies write none of their own.
        base: the base of the logarithms, 2 or math.e.

    Returns:
        One StabilizerRenyiEntropy per order, in the order of `alphas`.

    Raises:
        ValueError: an alpha that is not a finite number > 0, or a bad state (wrong
            length, p not a prime, zero or non-finite amplitudes).
        KeyboardInterrupt: on Ctrl-C.

    Example:
        >>> [round(m.value, 6) for m in stabilizer_renyi_entropies(corvex.strange_state(), 1, 3, (1, 2))]
        [0.924196, 0.693147]
    """
    unit = nats_per_unit(base)
    progress = passed_progress(progress)
    state, n, p = state_and_shape(state, n, p)
    orders = [float(alpha) for alpha in alphas]
    finite = [alpha for alpha in orders if alpha != math.inf]
    start = time.perf_counter()
    values = corvex_core.stabilizer_renyi_entropies(np.asarray(state), n, p, finite, threads, progress)
    by_order = dict(zip(finite, values["entropies"]))
    if len(finite) < len(orders):
        by_order[math.inf] = _min_entropy(state, n, p, threads, progress)
    seconds = time.perf_counter() - start
    return tuple(StabilizerRenyiEntropy(alpha, by_order[alpha] / unit, values["linear_entropy"], n, p, seconds, base)
                 for alpha in orders)


@logged_run("magic", "stabilizer Renyi entropy")
def stabilizer_renyi_entropy(state: Any, n: Optional[int] = None, p: Optional[int] = None, alpha: float = 2, *,
                             threads: int = 0, progress: Union[Progress, bool, None] = None,
                             verbose: Optional[bool] = None, samples: Optional[int] = None,
                             seed: Optional[int] = None, base: float = math.e
                             ) -> Union[StabilizerRenyiEntropy, SampledStabilizerRenyiEntropy]:
    """The stabilizer Renyi entropy M_alpha of a pure state of n qudits of prime
    dimension p (Leone, Oliviero and Hamma), over the Weyl operators P = X^a Z^z:

        M_alpha = (1 - alpha)^(-1) log sum_P Xi_P^alpha - n log p,   Xi_P = |<psi|P|psi>|^2 / p^n,

    with alpha = 1 the limit -sum_P Xi_P log Xi_P - n log p, natural logarithms, and
    the linear entropy 1 - p^n sum_P Xi_P^2 beside it. M_alpha is 0 on the
    stabilizer states, invariant under Clifford gates and additive under tensor
    products; it falls towards 0 for every pure state as alpha grows. The distribution
    Xi itself comes from weyl_distribution. Time O(n p^(2n)), memory O(p^n) per thread.

    Arguments:
        state: p**n amplitudes (normalised first), or anything corvex.as_state takes.
        n: the number of qudits, or None to take the state's.
        p: the qudit dimension, a prime, or None to take the state's.
        alpha: the order, a finite number > 0, or math.inf (exact only).
        threads: worker threads (0: every usable processor).
        progress: True draws a progress bar on standard error (tqdm), None or False
            none; or progress(fraction, seconds_left), called about every 0.1 s.
        verbose: False silences the module's log lines during the call (see
            corvex.module_log); the entropies write none of their own.
        samples: None for the exact value; else the number of sampled X-parts of an
            estimate with a standard error (sampled_stabilizer_renyi_entropy).
        seed: the seed of the samples (None: a fresh one, recorded in the result).
        base: the base of the logarithms, 2 or math.e.

    Returns:
        A StabilizerRenyiEntropy, or with `samples` a SampledStabilizerRenyiEntropy
        (float() of either is M_alpha).

    Raises:
        ValueError: alpha not a finite number > 0 (or math.inf when exact), a bad
            state, sample count, seed or base.
        KeyboardInterrupt: on Ctrl-C.

    Example:
        >>> round(float(stabilizer_renyi_entropy(corvex.t_state(), 1, 2, alpha=1)), 6)  # log(2)/2
        0.346574
    """
    if samples is not None:
        state, n, p = state_and_shape(state, n, p)
        return sampled_stabilizer_renyi_entropy(state, n, p, alpha, samples=samples, seed=seed, threads=threads,
                                                progress=passed_progress(progress), base=base)
    return stabilizer_renyi_entropies(state, n, p, (alpha,), threads=threads, progress=progress, verbose=verbose,
                                      base=base)[0]


def weyl_distribution(state: Any, n: Optional[int] = None,
                      p: Optional[int] = None) -> Iterator[tuple[int, NDArray[np.float64]]]:
    """The distribution Xi of the stabilizer Renyi entropies, one X-part at a time,
    so that memory stays at O(p^n): for each a = 0 .. p**n - 1 the pair (a, row) with
    row[z] = |<psi|X^a Z^z|psi>|^2 / p^n, X^a Z^z |u> = w^(z . u) |u + a> (a and z
    indices of Z_p^n, qudit 0 the most significant digit). Every row is one transform
    (corvex_core.weyl_distribution_row); the values of all rows sum to 1.

    Arguments:
        state: p**n amplitudes (normalised first), or anything corvex.as_state takes.
        n: the number of qudits, or None to take the state's.
        p: the qudit dimension, a prime, or None to take the state's.

    Returns:
        An iterator over (a, row) pairs, a in increasing order.

    Raises:
        ValueError: a bad state, when the iteration starts.

    Example:
        >>> [row.round(3).tolist() for a, row in weyl_distribution(corvex.t_state(), 1, 2)]
        [[0.5, 0.0], [0.25, 0.25]]
    """
    state, n, p = state_and_shape(state, n, p)
    vector = np.ascontiguousarray(state, dtype=np.complex128)
    # Row 0 first: the module checks the state (and that its length is p**n) there.
    yield 0, corvex_core.weyl_distribution_row(vector, n, p, 0)
    for a in range(1, len(vector)):
        yield a, corvex_core.weyl_distribution_row(vector, n, p, a)
