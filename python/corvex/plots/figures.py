"""Figures of the searches' records, for papers, notebooks and the `corvex ... --plot`
options: the annealing trace, the decomposition search's trace (and what a rank
search settled per k), the best fidelity per subspace dimension, and the bounds on the
stabilizer extent per iteration.

Each function draws into the Axes given as `ax` and returns its figure, or creates
a pyplot figure the size of a paper column (so plt.show() and notebooks display it);
given `path`, it saves the figure there (the format from the file name's extension,
as matplotlib's savefig does). Labels are mathtext. matplotlib comes with the optional
group `plots`: pip install ".[plots]" in a source checkout.
"""

from __future__ import annotations

import os
from collections.abc import Mapping, Sequence
from typing import TYPE_CHECKING, Any, cast

from .style import WIDE, finish, integer_ticks, legend_outside, saved_path, start, state_label

if TYPE_CHECKING:
    from matplotlib.axes import Axes
    from matplotlib.figure import Figure

    from ..decomposition.results import RankSearchResult, StabilizerDecomposition
    from ..extent.extent import ExtentResult

__all__ = ["RESIDUAL_FLOOR", "plot_decomposition_trace", "plot_extent_history", "plot_fidelity_per_k", "plot_trace",
           "saved_path", "state_label"]

# Residuals below this (an exact fit, up to rounding) are drawn at it on log axes.
RESIDUAL_FLOOR = 1e-16

_RESIDUAL = r"$\|\psi - \Sigma_j c_j \phi_j\| \,/\, \|\psi\|$"
_FIDELITY = r"$|\langle s|\psi\rangle|^2$"
_EXTENT = r"$\xi(\psi)$"


def _axes(figure: Figure, ax: Axes | None) -> Axes:
    return ax if ax is not None else figure.add_subplot()


def _log_if_positive(axes: Any, values: Sequence[float]) -> None:
    """A log scale for quantities spanning decades, unless one is not positive."""
    if all(value > 0 for value in values):
        axes.set_yscale("log")


def plot_trace(trace: Sequence[Mapping[str, Any]], *, path: str | os.PathLike[str] | None = None,
               title: str | None = "Annealing trace", ax: Axes | None = None) -> Figure:
    """The annealing trace of corvex_core.run_sa_pauli_expansion(..., enable_tracing=True)
    (the last element of its result: one dict per proposal with "iteration",
    "temperature", "current_cost" and "best_cost"): the current and best cost against
    the proposal number (log scale when every cost is positive), the temperature on a
    second axis (log scale).

    Arguments:
        trace: the list of per-proposal dicts.
        path: a file to save the figure to (PNG by its suffix), or None.
        title: the figure's title (the axes' title with `ax`), or None for none.
        ax: the matplotlib Axes to draw into, or None for a new pyplot figure.

    Returns:
        The matplotlib Figure: axes[0] (or `ax`) holds the costs, the twin axes the
        temperature; the legend sits above the axes.

    Raises:
        ValueError: an empty trace (the search ran without tracing).
        ImportError: without matplotlib (`pip install ".[plots]" in a source checkout`).

    Example:
        >>> trace = corvex_core.run_sa_pauli_expansion(corvex.t_state(2), 2, 2, 1, [], num_iterations_at_temp=5,
        ...                                           min_temperature=0.5, enable_tracing=True)[5]
        >>> figure = plot_trace(trace)
        >>> [line.get_label() for line in figure.axes[0].get_lines()]
        ['current cost', 'best cost']
    """
    if len(trace) == 0:
        raise ValueError("the trace is empty: run the search with enable_tracing=True.")
    proposals = [record["iteration"] for record in trace]
    current = [record["current_cost"] for record in trace]
    best = [record["best_cost"] for record in trace]
    figure, ax = start(ax, title)
    costs = _axes(figure, ax)
    # Markers too, so that a trace of one proposal is a point, not an empty axes.
    one = len(trace) == 1
    costs.plot(proposals, current, color="tab:blue", linewidth=0.8, marker="o" if one else None,
               label="current cost")
    costs.plot(proposals, best, color="tab:red", linewidth=1.5, marker="o" if one else None, label="best cost")
    _log_if_positive(costs, current + best)
    costs.set_xlabel("proposal")
    integer_ticks(costs.xaxis, proposals)
    costs.set_ylabel(r"cost $\|\psi - \Sigma_j c_j \phi_j\|$")
    temperature = costs.twinx()
    temperature.plot(proposals, [record["temperature"] for record in trace], color="tab:gray", linestyle="--",
                     marker="o" if one else None, label="temperature")
    temperature.set_yscale("log")
    temperature.set_ylabel("temperature $T$")
    handles, labels = costs.get_legend_handles_labels()
    more, more_labels = temperature.get_legend_handles_labels()
    legend_outside(costs, handles + more, labels + more_labels)
    return finish(figure, path)


def plot_fidelity_per_k(result: Mapping[str, Any] | Sequence[float], *, path: str | os.PathLike[str] | None = None,
                        title: str | None = "Best stabilizer fidelity per subspace dimension",
                        ax: Axes | None = None) -> Figure:
    r"""The best fidelity for each subspace dimension k = 0..n: `result` is the dict
    of corvex_core.max_stabilizer_fidelity (its "f_max_per_k"), a result with an
    `f_max_per_k` field (corvex.stabilizer_fidelity's), or that list itself.

    Arguments:
        result: the search's dict or result, or the list of the best fidelity per k.
        path: a file to save the figure to (PNG by its suffix), or None.
        title: the figure's title (the axes' title with `ax`), or None for none.
        ax: the matplotlib Axes to draw into, or None for a new pyplot figure.

    Returns:
        The matplotlib Figure: one axes, the points at k = 0..n joined by a line and
        a horizontal line at F_max; integer ticks on k; the y-axis runs from 0 to
        just above the largest value, and the legend sits above the axes.

    Raises:
        ValueError: an empty list.
        ImportError: without matplotlib (`pip install ".[plots]" in a source checkout`).

    Example:
        >>> figure = plot_fidelity_per_k([0.5, 0.75, 0.6])
        >>> figure.axes[0].get_lines()[0].get_ydata().tolist()
        [0.5, 0.75, 0.6]
        >>> figure.axes[0].get_ylabel()
        '$|\\langle s|\\psi\\rangle|^2$'
    """
    if isinstance(result, Mapping):
        per_k = list(result["f_max_per_k"])
    else:
        per_k = list(getattr(result, "f_max_per_k", result))
    if not per_k:
        raise ValueError("no fidelities to plot.")
    figure, ax = start(ax, title)
    axes = _axes(figure, ax)
    axes.plot(range(len(per_k)), per_k, marker="o", color="tab:blue", label="best $F$ for this $k$")
    axes.axhline(max(per_k), color="tab:red", linewidth=0.8, linestyle=":", label=rf"$F_{{\max}} = {max(per_k):.6g}$")
    integer_ticks(axes.xaxis, range(len(per_k)))
    axes.set_xlim(-0.5, len(per_k) - 0.5)
    axes.set_xlabel(r"subspace dimension $k$ (support of $p^k$ points)")
    axes.set_ylabel(_FIDELITY)
    # Scaled to the data (an unnormalised target's fidelities can exceed 1), from 0.
    axes.set_ylim(0, max(max(per_k), 1e-300) * 1.08)
    legend_outside(axes)
    return finish(figure, path)


def _history(result: ExtentResult | Sequence[tuple[float, float]]) -> tuple[list[tuple[float, float]], list[int]]:
    """The (lower, upper) pairs and their iterations; an ExtentResult whose first
    bracket was already closed gives its bounds at iteration 0."""
    if isinstance(result, Sequence):
        history = [(float(low), float(high)) for low, high in result]
        return history, list(range(1, len(history) + 1))
    history = [(float(low), float(high)) for low, high in result.history]
    if not history:
        return [(result.lower_bound, result.upper_bound)], [0]
    return history, list(range(1, len(history) + 1))


def plot_extent_history(result: ExtentResult | Sequence[tuple[float, float]], *,
                        path: str | os.PathLike[str] | None = None,
                        title: str | None = "Bounds on the stabilizer extent",
                        ax: Axes | Sequence[Axes] | None = None) -> Figure:
    """The certified lower and upper bounds on the stabilizer extent after each
    iteration of corvex.stabilizer_extent: `result` is its ExtentResult (its
    `history`) or that sequence of (lower, upper) pairs.

    One iteration is drawn as a point with its interval (an error bar from the lower
    to the upper bound), and the axes say that the bracket closed in one iteration.

    Arguments:
        result: an ExtentResult, or a sequence of (lower, upper) pairs.
        path: a file to save the figure to (PNG by its suffix), or None.
        title: the figure's title (the first axes' title with `ax`), or None for none.
        ax: None for a new pyplot figure of two panels; one Axes to draw the bounds
            only into; or a pair of Axes for the bounds and the relative width.

    Returns:
        The matplotlib Figure: axes[0] holds the lower and the upper bound against
        the iteration (integer ticks, plain values, a readable range even when the
        bounds meet), axes[1] the relative width (upper - lower) / upper on a log
        scale (widths below 1e-16 drawn at 1e-16).

    Raises:
        ValueError: an empty sequence.
        ImportError: without matplotlib (`pip install ".[plots]" in a source checkout`).

    Example:
        >>> figure = plot_extent_history([(1.0, 2.0), (1.5, 1.6)])
        >>> [line.get_ydata().tolist() for line in figure.axes[0].get_lines()][:2]
        [[1.0, 1.5], [2.0, 1.6]]
    """
    history, iterations = _history(result)
    if not history:
        raise ValueError("the history is empty: there are no bounds to draw.")
    if ax is None or hasattr(ax, "plot"):
        figure, one = start(cast("Axes | None", ax), title, WIDE)
        bounds, width = (one, None) if one is not None else figure.subplots(1, 2, width_ratios=(3, 2))
    else:  # a pair, such as the array plt.subplots(1, 2) returns
        bounds, width = ax
        figure, _ = start(bounds, title)
    lower = [low for low, _ in history]
    upper = [high for _, high in history]
    if len(history) == 1:
        middle = (lower[0] + upper[0]) / 2
        bounds.errorbar(iterations, [middle], yerr=[[middle - lower[0]], [upper[0] - middle]], fmt="o",
                        color="tab:red", ecolor="tab:blue", capsize=6, elinewidth=1.5,
                        label=r"$\xi \in$ [lower, upper]")
        bounds.annotate(f"closed in one iteration:\n$\\xi \\in$ [{lower[0]:.12g},\n       {upper[0]:.12g}]",
                        xy=(0.04, 0.95),
                        xycoords="axes fraction", va="top", fontsize="small")
    else:
        bounds.plot(iterations, lower, marker="o", color="tab:blue", label="lower bound")
        bounds.plot(iterations, upper, marker="o", color="tab:red", label="upper bound")
    bounds.set_xlabel("iteration")
    bounds.set_ylabel(_EXTENT)
    # Plain values, never an offset such as "1e-11+1.608": the bounds are read off.
    bounds.ticklabel_format(axis="y", useOffset=False, style="plain")
    if max(upper) - min(lower) < 1e-6 * max(abs(max(upper)), 1e-300):
        middle = (max(upper) + min(lower)) / 2
        bounds.set_ylim(middle * (1 - 1e-3), middle * (1 + 1e-3))
    bounds.legend(loc="lower right", fontsize="small")
    panels = [bounds]
    if width is not None:
        relative = [max((high - low) / high, RESIDUAL_FLOOR) if high > 0 else 1.0 for low, high in history]
        width.plot(iterations, relative, marker="o", color="tab:purple")
        width.set_yscale("log")
        width.set_xlabel("iteration")
        width.set_ylabel(r"$(\xi_{\mathrm{up}} - \xi_{\mathrm{low}}) \,/\, \xi_{\mathrm{up}}$")
        panels.append(width)
    for axes in panels:
        integer_ticks(axes.xaxis, iterations)
        axes.set_xlim(min(iterations) - 0.5, max(iterations) + 0.5)
    return finish(figure, path)


def _trace_of(result: Any) -> list[tuple[str, Mapping[str, Any]]]:
    """(label, trace) per search: a StabilizerDecomposition's, a RankSearchResult's per
    k, or a run_decomposition_search dict or its "trace"."""
    if hasattr(result, "attempts"):
        return [(f"$k = {attempt.k}$", attempt.trace) for attempt in result.attempts if attempt.trace is not None]
    if hasattr(result, "trace"):
        return [(f"$k = {result.k}$", result.trace)] if result.trace is not None else []
    if isinstance(result, Mapping):
        return [("search", result["trace"] if "trace" in result else result)]
    raise TypeError(f"cannot draw the trace of a {type(result).__name__}.")


def _floored(values: Sequence[float]) -> list[float]:
    return [max(value, RESIDUAL_FLOOR) for value in values]


def _draw_search(axes: Axes, trace: Mapping[str, Any]) -> None:
    """One search's replicas (thin grey, one legend entry) and their best (black)."""
    # A search settled in its first round has one point per curve: markers show it.
    marker = "o" if len(trace["proposals"]) == 1 else None
    replicas = []
    for r, column in enumerate(zip(*trace["replica_best"])):
        replicas += axes.step(trace["proposals"], _floored(column), where="post", linewidth=0.7, alpha=0.6,
                              color="tab:gray", marker=marker, markersize=3, label=f"replica {r}")
    best = axes.step(trace["proposals"], _floored(trace["best"]), where="post", color="black", linewidth=2.0,
                     marker=marker, label="best of all replicas")
    if marker:
        axes.annotate(f"settled in the first round\n({trace['proposals'][0]:,} proposals)", xy=(0.5, 0.5),
                      xycoords="axes fraction", ha="center", fontsize="small")
        axes.set_xlim(0, trace["proposals"][0] * 1.25)
    legend_outside(axes, replicas[:1] + best, ["each replica", "best of all replicas"])
    axes.set_xlabel("proposals (all replicas together)")


def _draw_settled(axes: Axes, result: RankSearchResult) -> None:
    """What a rank search without a traced search knows per k: the k excluded, and
    the relative residual of each k tried."""
    tried = sorted(result.attempts, key=lambda attempt: attempt.k)
    for k in result.excluded:
        axes.axvspan(k - 0.4, k + 0.4, color="tab:red", alpha=0.15, linewidth=0)
        axes.annotate("excluded", xy=(k, 0.5), xycoords=("data", "axes fraction"), ha="center", rotation=90,
                      color="tab:red", fontsize="small")
    axes.plot([a.k for a in tried], _floored([a.relative_residual for a in tried]), linestyle="none", marker="o",
              color="black", label="best residual of the $k$ tried")
    axes.plot([], [], color="tab:red", alpha=0.3, linewidth=6, label="excluded (proved)")
    # From exact (the floor) to no fit at all (1), so that a point's height reads.
    axes.set_ylim(RESIDUAL_FLOOR / 10, 3.0)
    ks = [*result.excluded, *(a.k for a in tried)]
    axes.set_xlim(min(ks) - 0.6, max(ks) + 0.6)
    axes.set_xlabel("number of terms $k$")
    integer_ticks(axes.xaxis, sorted(set(ks)))
    legend_outside(axes)


def plot_decomposition_trace(result: StabilizerDecomposition | RankSearchResult | Mapping[str, Any], *,
                             path: str | os.PathLike[str] | None = None,
                             title: str | None = None, ax: Axes | None = None) -> Figure:
    r"""The trace of the decomposition search: the best relative residual against the
    proposals of all replicas together (the replicas advance in step), on a log
    scale, for each replica (thin grey lines) and over all replicas (thick black);
    for a RankSearchResult the overall best of each k searched, one curve per k, or,
    when no k needed a search (each was settled exhaustively), the relative residual
    of each k tried with the k excluded shaded.

    A search settled in its first round draws its one point per curve as markers,
    and says so. Residuals below 1e-16 (exact fits) are drawn at 1e-16.

    Arguments:
        result: a StabilizerDecomposition or RankSearchResult of corvex, or the dict of
            corvex_core.run_decomposition_search (or its "trace").
        path: a file to save the figure to (PNG by its suffix), or None.
        title: the figure's title (the axes' title with `ax`), or None for
            "Decomposition search ($n=N$, $p=P$)" (with k for a single search) when the
            result carries n and p.
        ax: the matplotlib Axes to draw into, or None for a new pyplot figure.

    Returns:
        The matplotlib Figure: one axes, log-scaled y; the overall curves are labelled
        "best of all replicas" (or "$k = K$"), the replicas' "replica R".

    Raises:
        ValueError: nothing to draw (a decomposition loaded from a file keeps no
            trace; a rank search that tried no k).
        TypeError: an object without a trace.
        ImportError: without matplotlib (`pip install ".[plots]" in a source checkout`).

    Example:
        >>> d = corvex.stabilizer_decomposition(corvex.t_state(2), 2, 2, 2, replicas=2, verbose=False)
        >>> figure = plot_decomposition_trace(d)
        >>> figure.axes[0].get_yscale(), figure.axes[0].get_lines()[-1].get_label()
        ('log', 'best of all replicas')
    """
    traces = _trace_of(result)
    ranked = hasattr(result, "attempts")
    settled = ranked and not traces and bool(getattr(result, "attempts") or getattr(result, "excluded"))
    if not settled and (not traces or not any(trace["best"] for _, trace in traces)):
        raise ValueError("there is no trace to draw: the decomposition search records one, a loaded "
                         "decomposition keeps none.")
    if title is None and hasattr(result, "n"):
        single = f", $k={getattr(result, 'k')}$" if hasattr(result, "trace") else ""
        title = f"Decomposition search ($n={getattr(result, 'n')}$, $p={getattr(result, 'p')}${single})"
    elif title is None:
        title = "Rank search" if ranked else "Decomposition search"
    figure, ax = start(ax, title)
    axes = _axes(figure, ax)
    if settled:
        _draw_settled(axes, cast("RankSearchResult", result))
    elif not ranked:
        _draw_search(axes, traces[0][1])
    else:
        for label, trace in traces:
            axes.step(trace["proposals"], _floored(trace["best"]), where="post", linewidth=1.5, marker=".",
                      label=label)
        axes.set_xlabel("proposals of the $k$ (all replicas together)")
        legend_outside(axes)
    axes.set_yscale("log")
    if not settled:
        axes.ticklabel_format(axis="x", style="sci", scilimits=(-3, 4))
    axes.set_ylabel(_RESIDUAL)
    return finish(figure, path)
