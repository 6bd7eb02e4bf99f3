"""The results of the stabilizer-rank searches: a decomposition into stabilizer
states (StabilizerDecomposition), which is saved as a file and read back from one
(load_decomposition), and the outcome of the rank search (RankSearchResult)."""

from __future__ import annotations

import math
import os
from dataclasses import dataclass, field
from functools import cached_property
from typing import Any, Mapping, Optional, Union

import numpy as np
from numpy.typing import NDArray

from ..base.catalogue import named_state
from ..base.target_digest import given_target, named_amplitudes
from .files import decomposition_document, read_document, rebuild_term, term_generators, write_document

# A decomposition is exact when ||target - coefficients @ basis|| is at most this
# times ||target||.
EXACT_TOLERANCE = 1e-9


@dataclass(frozen=True, repr=False, eq=False)
class StabilizerDecomposition:
    """k stabilizer states (the rows of `basis`) and the coefficients of the best fit
    of the target by them. `coefficients` and `residual` are recomputed here with
    numpy.linalg.lstsq from the returned basis, so `residual` is
    ||target - coefficients @ basis|| whatever the search believed; `exact` means
    residual <= 1e-9 ||target||. `stop` says what ended the search: "exact",
    "proposals" (the budget max_proposals) or "time" (time_limit); "exhaustive" for
    the k = 1 and k = 2 that rank_search settles by trying every stabilizer state
    or pair. `save` writes it as a JSON file (corvex.decomposition.files describes
    the format) that load_decomposition reads back and verify_decomposition checks.

    Attributes:
        n, p, k: the number of qudits, their dimension and the number of states.
        basis: the k x p^n complex128 array (read-only) of normalised stabilizer states.
        coefficients: the k complex128 least-squares coefficients (read-only).
        residual: ||target - coefficients @ basis||.
        relative_residual: residual / ||target||.
        exact: residual <= 1e-9 ||target||.
        seed: the seed of the search.
        stop: "exact", "proposals", "time" or "exhaustive".
        proposals, cycles: the work of all replicas together.
        seconds: the wall time of the search.
        trace: the search's record of the best relative residual against the
            proposals (a dict: proposals, best, replica_proposals, replica_best; see
            corvex_core.run_decomposition_search), or None (a decomposition loaded
            from a file); corvex.plot_decomposition_trace draws it.
        target_sha256: the SHA-256 of the target's canonical form
            (corvex.base.target_digest), as a file names it.
        target_scale: the target divided by that form: its norm, or 1 for a
            normalised target (to within 1e-12); a saved file divides the
            coefficients and residual by it.
        method: "search", "exhaustive", or the method a loaded file names.
        settings: the settings of the search (replicas, budgets, moves).
        state, copies: the catalogue state the decomposition is of, when known.
        generators: per state, its n stabilizer generators as Weyl strings.

    Example:
        >>> d = corvex.stabilizer_decomposition(corvex.t_state(2), 2, 2, 2, verbose=False)
        >>> d.exact, d.stop, d.basis.shape
        (True, 'exact', (2, 4))
    """

    n: int
    p: int
    k: int
    basis: NDArray[np.complex128]
    coefficients: NDArray[np.complex128]
    residual: float
    relative_residual: float
    exact: bool
    seed: int
    stop: str
    proposals: int
    cycles: int
    seconds: float
    trace: Optional[Mapping[str, Any]] = None
    target_sha256: str = ""
    target_scale: float = 1.0
    method: str = "search"
    settings: Mapping[str, Any] = field(default_factory=dict)
    state: Optional[str] = None
    copies: Optional[int] = None

    @cached_property
    def generators(self) -> tuple[tuple[str, ...], ...]:
        """The n stabilizer generators of each state, as Weyl strings (corvex.base.weyl_strings)."""
        return tuple(term_generators(row, self.n, self.p) for row in self.basis)

    def document(self, state: Optional[str] = None, copies: Optional[int] = None) -> dict[str, Any]:
        """The decomposition as the JSON-ready object that save writes.

        Arguments:
            state, copies: the catalogue state it is a decomposition of (default: the
                one it records, if any); checked against the target's SHA-256.

        Returns:
            A dict of the format that corvex.decomposition.files describes.

        Raises:
            ValueError: a state that is not the target.

        Example:
            >>> d = corvex.stabilizer_decomposition(corvex.t_state(2), 2, 2, 2, verbose=False)
            >>> d.document("t", 2)["terms"][0]["generators"][:1] == list(d.generators[0][:1])
            True
        """
        return decomposition_document(
            n=self.n, p=self.p, basis=self.basis, coefficients=self.coefficients, sha256=self.target_sha256,
            residual=self.residual, method=self.method, seed=self.seed, settings=self.settings,
            run={"stop": self.stop, "proposals": self.proposals, "cycles": self.cycles, "seconds": self.seconds},
            state=state if state is not None else self.state, copies=copies if copies is not None else self.copies,
            target_scale=self.target_scale)

    def save(self, path: Union[str, os.PathLike[str]], state: Optional[str] = None,
             copies: Optional[int] = None) -> None:
        """Writes the decomposition to `path` as a JSON file: per state its generators
        and coefficient, the target's SHA-256 (and catalogue name), the seed, the
        method, its settings and the version; no amplitudes.

        Arguments:
            path: the file to write (conventionally .json).
            state, copies: as for document.

        Raises:
            ValueError: a state that is not the target, or a coefficient or residual
                that is not finite (nothing is written then).
            OSError: a file that cannot be written.

        Example:
            >>> import os, tempfile
            >>> path = os.path.join(tempfile.mkdtemp(), "t2.json")
            >>> d = corvex.stabilizer_decomposition(corvex.t_state(2), 2, 2, 2, verbose=False)
            >>> d.save(path, "t", 2)
            >>> corvex.load_decomposition(path).exact, corvex.verify_decomposition(path).verified
            (True, True)
        """
        write_document(self.document(state, copies), path)

    def __repr__(self) -> str:
        return (f"StabilizerDecomposition(n={self.n}, p={self.p}, k={self.k}, exact={self.exact}, "
                f"residual={self.residual:.3g}, stop={self.stop!r}, proposals={self.proposals}, "
                f"seconds={self.seconds:.3g})")


def _by(attempt: StabilizerDecomposition) -> str:
    """Which strategy an attempt of the rank search was, where it was not the search."""
    return "" if attempt.method in ("search", "") else f" by the {attempt.method}"


@dataclass(frozen=True, repr=False, eq=False)
class RankSearchResult:
    """The outcome of rank_search: `k`, the smallest number of terms found exact (None
    when no k up to max_terms was), its `decomposition` (None likewise), the k
    excluded by an exhaustive check, and one attempt per other k tried, in order.

    Attributes:
        k: the smallest number of terms found exact, or None.
        decomposition: the exact StabilizerDecomposition of k terms, or None.
        excluded: the k proved impossible: 1 when the target is no stabilizer state,
            2 when no pair of stabilizer states spans it (checked where there are
            at most PAIR_SEARCH_STATES stabilizer states).
        attempts: one StabilizerDecomposition per other k tried, in order (stop
            "exhaustive" for a k = 1 or 2 found by the exhaustive checks).
        max_terms: the largest k that could have been tried.
        seconds: the wall time of the whole search.
        outcomes: per k settled or tried, what is known of it, as a sentence.

    Example:
        >>> found = corvex.rank_search(corvex.t_state(2), 2, 2, max_terms=2, verbose=False)
        >>> found.k, found.excluded, found.outcomes
        (2, (1,), ((1, 'excluded (exhaustive)'), (2, 'found (exhaustive)')))
    """

    k: Optional[int]
    decomposition: Optional[StabilizerDecomposition]
    attempts: tuple[StabilizerDecomposition, ...]
    seconds: float
    excluded: tuple[int, ...] = ()
    max_terms: int = 0

    @property
    def outcomes(self) -> tuple[tuple[int, str], ...]:
        said = [(k, "excluded (exhaustive)") for k in self.excluded]
        for attempt in self.attempts:
            seeded = attempt.settings.get("seeded_from")
            start = "" if seeded is None else f" (seeded from {seeded} terms)"
            if attempt.stop == "exhaustive":
                said.append((attempt.k, "found (exhaustive)"))
            elif attempt.stop == "records":
                said.append((attempt.k, "found (the product of the shipped records)"))
            elif attempt.stop == "initial":
                said.append((attempt.k, "found (the initial decomposition)"))
            elif "pruned_from" in attempt.settings:
                said.append((attempt.k, f"found (the {attempt.settings['pruned_from']}-term fit without its spare "
                                        "terms)"))
            elif attempt.exact:
                said.append((attempt.k, f"found{_by(attempt)}{start} in {attempt.proposals:,} proposals"))
            else:
                limit = " (the time limit ended it)" if attempt.stop == "time" else ""
                said.append((attempt.k, f"not found{_by(attempt)}{start} within {attempt.proposals:,} proposals{limit}"))
        # By k: a search downward from a known bound tries the k in decreasing order.
        return tuple(sorted(said, key=lambda outcome: outcome[0]))

    def __repr__(self) -> str:
        tried = ", ".join(f"{a.k}: {a.residual:.3g}" for a in self.attempts)
        return (f"RankSearchResult(k={self.k}, seconds={self.seconds:.3g}, excluded={self.excluded}, "
                f"residual per k={{{tried}}})")


def load_decomposition(path: str | os.PathLike[str], target: Any = None) -> StabilizerDecomposition:
    """Reads a decomposition file written by StabilizerDecomposition.save or by
    `corvex rank --save`/`corvex decompose --save FILE.json`, rebuilding each state
    from its generators.

    The residual is recomputed against the target: the one given, or else the
    catalogue state the file names; a file that names its target only by SHA-256
    keeps the residual it holds when no target is given.

    Arguments:
        path: the .json file.
        target: None, or the target's p^n amplitudes (checked against the file's
            SHA-256, which names its canonical form; see corvex.base.target_digest).

    Returns:
        A StabilizerDecomposition whose basis holds the rebuilt states and whose
        coefficients are the file's.

    Raises:
        ValueError: a file that is not a decomposition of this format (every field is
            checked, and the memory its terms need, before any is rebuilt), a
            generator set that fixes no single state, a target that is not exactly
            p^n finite amplitudes, not all zero, or one whose SHA-256 differs.
        OSError: a file that cannot be read.

    Example:
        >>> d = corvex.load_decomposition(corvex.known_decompositions()["h^2"])
        >>> d.k, d.exact, d.state, d.copies
        (2, True, 'h', 2)
    """
    document = read_document(path)
    n, p = document["n"], document["p"]
    named = document.get("target") or {}
    sha256 = named.get("sha256") or None
    if target is None and named.get("state") is not None:
        target = named_state(named["state"], named.get("copies") or 1)[0]
    scale = 1.0
    if target is not None:
        vector = given_target(target, n, p)
        if sha256 is not None:
            found = named_amplitudes(sha256, vector)
            if found is None:
                raise ValueError(f"{os.fspath(path)}: the target's SHA-256 differs from the file's.")
            vector, scale = found
    basis = np.array([rebuild_term(term["generators"], n, p) for term in document["terms"]])
    coefficients = np.array([complex(*term["coefficient"]) for term in document["terms"]])
    if target is not None:
        residual = float(np.linalg.norm(vector - coefficients @ basis))
        norm = float(np.linalg.norm(vector))
    else:
        residual, norm = float(document.get("residual", math.inf)), float(np.linalg.norm(coefficients @ basis))
    run = document.get("run") or {}
    basis.setflags(write=False)
    coefficients.setflags(write=False)
    # All-zero coefficients make no state: no relative residual, and not exact.
    return StabilizerDecomposition(
        n=n, p=p, k=len(basis), basis=basis, coefficients=coefficients, residual=residual,
        relative_residual=residual / norm if norm > 0 else math.inf,
        exact=norm > 0 and residual <= EXACT_TOLERANCE * norm,
        seed=int(document.get("seed") or 0), stop=str(run.get("stop") or "loaded"),
        proposals=int(run.get("proposals") or 0), cycles=int(run.get("cycles") or 0),
        seconds=float(run.get("seconds") or 0.0), target_sha256=sha256 or "", target_scale=scale,
        method=str(document.get("method") or ""), settings=dict(document.get("settings") or {}),
        state=named.get("state"), copies=named.get("copies"))
