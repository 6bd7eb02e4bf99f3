"""Figures of the searches' records, for notebooks and the `corvex ... --plot` options:
the annealing trace, the decomposition search's trace, the best fidelity per subspace
dimension, and the bounds on the stabilizer extent per iteration.

Each function returns a matplotlib Figure drawn on the Agg canvas (no window, no
pyplot state) and, given `path`, saves it there (the format from the file name's
extension, as matplotlib's savefig does). matplotlib comes with the optional group
`plots`: pip install ".[plots]" in a source checkout.
"""

from __future__ import annotations

import os
from collections.abc import Iterable, Mapping, Sequence
from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:
    from matplotlib.figure import Figure

    from ..decomposition.results import RankSearchResult, StabilizerDecomposition
    from ..extent.extent import ExtentResult

# Residuals below this (an exact fit, up to rounding) are drawn at it on log axes.
RESIDUAL_FLOOR = 1e-16


def _figure(title: str | None) -> Figure:
    try:
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from matplotlib.figure import Figure
    except ImportError as error:
        raise ImportError('the plots need matplotlib: pip install ".[plots]" in a source checkout') from error
    figure = Figure(figsize=(7.0, 4.5), layout="constrained")
    FigureCanvasAgg(figure)
    if title:
        figure.suptitle(title)
    return figure


def saved_path(path: str | os.PathLike[str]) -> str:
    """The file a figure saved to `path` is written to: `path` itself, or with ".png"
    added when it has no extension (the command reports this name).

    Arguments:
        path: the file name given.

    Returns:
        The name of the file written.

    Raises:
        Nothing.

    Example:
        >>> saved_path("runs/trace"), saved_path("trace.pdf")
        ('runs/trace.png', 'trace.pdf')
    """
    path = os.fspath(path)
    return path if os.path.splitext(path)[1] else path + ".png"


def _finish(figure: Figure, path: str | os.PathLike[str] | None) -> Figure:
    if path is not None:
        figure.savefig(saved_path(path), dpi=100)
    return figure


def _legend_outside(axes: Any) -> None:
    """The legend beside the axes, where it cannot cover a curve."""
    axes.legend(loc="upper left", bbox_to_anchor=(1.02, 1.0), borderaxespad=0.0, fontsize="small")


def _log_if_positive(axes: Any, values: Iterable[float]) -> None:
    """A log scale for quantities spanning decades, unless one is not positive."""
    if all(value > 0 for value in values):
        axes.set_yscale("log")


def plot_trace(trace: Sequence[Mapping[str, Any]], *, path: str | os.PathLike[str] | None = None,
               title: str | None = "Annealing trace") -> Figure:
    """The annealing trace of corvex_core.run_sa_pauli_expansion(..., enable_tracing=True)
    (the last element of its result: one dict per proposal with "iteration",
    "temperature", "current_cost" and "best_cost"): the current and best cost against
    the proposal number (log scale when every cost is positive), the temperature on a
    second axis (log scale).

    Arguments:
        trace: the list of per-proposal dicts.
        path: a file to save the figure to (PNG by its suffix), or None.
        title: the figure's title, or None for none.

    Returns:
        The matplotlib Figure: axes[0] holds the costs, axes[1] the temperature.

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
    figure = _figure(title)
    costs = figure.add_subplot()
    costs.plot(proposals, current, color="tab:blue", linewidth=0.8, label="current cost")
    costs.plot(proposals, best, color="tab:red", linewidth=1.5, label="best cost")
    _log_if_positive(costs, current + best)
    costs.set_xlabel("proposal")
    costs.set_ylabel("cost ||target - fit||")
    temperature = costs.twinx()
    temperature.plot(proposals, [record["temperature"] for record in trace], color="tab:gray", linestyle="--",
                     label="temperature")
    temperature.set_yscale("log")
    temperature.set_ylabel("temperature")
    handles = costs.get_legend_handles_labels()
    more = temperature.get_legend_handles_labels()
    # Below the axes, where it covers no curve (the right edge holds the temperature axis).
    costs.legend(handles[0] + more[0], handles[1] + more[1], loc="upper center", bbox_to_anchor=(0.5, -0.14),
                 ncol=3, fontsize="small")
    return _finish(figure, path)


def plot_fidelity_per_k(result: Mapping[str, Any] | Sequence[float], *, path: str | os.PathLike[str] | None = None,
                        title: str | None = "Best stabilizer fidelity per subspace dimension") -> Figure:
    """The best fidelity for each subspace dimension k = 0..n: `result` is the dict
    of corvex_core.max_stabilizer_fidelity (its "f_max_per_k") or that list itself.

    Arguments:
        result: the search's dict, or the list of the best fidelity per k.
        path: a file to save the figure to (PNG by its suffix), or None.
        title: the figure's title, or None for none.

    Returns:
        The matplotlib Figure: one axes, the points at k = 0..n joined by a line and
        a horizontal line at F_max; the y-axis runs from 0 to just above the largest
        value, and the legend sits beside the axes.

    Raises:
        ValueError: an empty list.
        ImportError: without matplotlib (`pip install ".[plots]" in a source checkout`).

    Example:
        >>> figure = plot_fidelity_per_k([0.5, 0.75, 0.6])
        >>> figure.axes[0].get_lines()[0].get_ydata().tolist()
        [0.5, 0.75, 0.6]
    """
    per_k = list(result["f_max_per_k"] if isinstance(result, Mapping) else result)
    if not per_k:
        raise ValueError("no fidelities to plot.")
    figure = _figure(title)
    axes = figure.add_subplot()
    axes.plot(range(len(per_k)), per_k, marker="o", color="tab:blue", label="best F for this k")
    axes.axhline(max(per_k), color="tab:red", linewidth=0.8, linestyle=":", label=f"F_max = {max(per_k):.6g}")
    axes.set_xticks(range(len(per_k)))
    axes.set_xlabel("subspace dimension k (the state is supported on p^k points)")
    axes.set_ylabel("fidelity |<s|psi>|^2")
    # Scaled to the data (an unnormalised target's fidelities can exceed 1), from 0.
    axes.set_ylim(0, max(max(per_k), 1e-300) * 1.08)
    _legend_outside(axes)
    return _finish(figure, path)


def plot_extent_history(result: ExtentResult | Sequence[tuple[float, float]], *,
                        path: str | os.PathLike[str] | None = None,
                        title: str | None = "Bounds on the stabilizer extent") -> Figure:
    """The certified lower and upper bounds on the stabilizer extent after each
    iteration of corvex.stabilizer_extent: `result` is its ExtentResult (its
    `history`) or that sequence of (lower, upper) pairs.

    Returns the Figure (the lower and the upper bound against the iteration 1, 2, ...,
    and beside them the relative width of the bracket; an ExtentResult whose first
    bracket was already closed shows its bounds at iteration 0); saves it to `path`
    if given.

    Arguments:
        result: an ExtentResult, or a sequence of (lower, upper) pairs.
        path: a file to save the figure to (PNG by its suffix), or None.
        title: the figure's title, or None for none.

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
    if isinstance(result, Sequence):
        history = list(result)
        iterations = list(range(1, len(history) + 1))
    else:
        history = list(result.history)
        iterations = list(range(1, len(history) + 1))
        if not history:
            history, iterations = [(result.lower_bound, result.upper_bound)], [0]
    if not history:
        raise ValueError("the history is empty: no iteration was needed.")
    figure = _figure(title)
    bounds, width = figure.subplots(1, 2, width_ratios=(3, 2))
    lower = [low for low, _ in history]
    upper = [high for _, high in history]
    bounds.plot(iterations, lower, marker="o", color="tab:blue", label="lower bound")
    bounds.plot(iterations, upper, marker="o", color="tab:red", label="upper bound")
    bounds.set_xlabel("iteration")
    bounds.set_ylabel("stabilizer extent xi")
    # Plain values, never an offset such as "1e-11+1.608": the bounds are read off.
    bounds.ticklabel_format(axis="y", useOffset=False, style="plain")
    if max(upper) - min(lower) < 1e-6 * max(abs(max(upper)), 1e-300):
        middle = (max(upper) + min(lower)) / 2
        bounds.set_ylim(middle * (1 - 1e-3), middle * (1 + 1e-3))
    bounds.legend(loc="best", fontsize="small")
    relative = [max((high - low) / high, RESIDUAL_FLOOR) if high > 0 else 1.0 for low, high in history]
    width.plot(iterations, relative, marker="o", color="tab:purple")
    width.set_yscale("log")
    width.set_xlabel("iteration")
    width.set_ylabel("(upper - lower) / upper")
    for axes in (bounds, width):
        axes.set_xticks(iterations)
        axes.set_xlim(min(iterations) - 0.5, max(iterations) + 0.5)
    return _finish(figure, path)


def _trace_of(result: Any) -> list[tuple[str, Mapping[str, Any]]]:
    """(label, trace) per search: a StabilizerDecomposition's, a RankSearchResult's per
    k, or a run_decomposition_search dict or its "trace"."""
    if hasattr(result, "attempts"):
        return [(f"k = {attempt.k}", attempt.trace) for attempt in result.attempts if attempt.trace is not None]
    if hasattr(result, "trace"):
        return [(f"k = {result.k}", result.trace)] if result.trace is not None else []
    if isinstance(result, Mapping):
        return [("search", result["trace"] if "trace" in result else result)]
    raise TypeError(f"cannot draw the trace of a {type(result).__name__}.")


def plot_decomposition_trace(result: StabilizerDecomposition | RankSearchResult | Mapping[str, Any], *,
                             path: str | os.PathLike[str] | None = None,
                             title: str | None = None) -> Figure:
    """The trace of the decomposition search: the best relative residual against the
    proposals of all replicas together (the replicas advance in step), on a log
    scale, for each replica (thin lines) and over all replicas (thick);
    for a RankSearchResult the overall best of each k tried, one curve per k.

    Residuals below 1e-16 (exact fits) are drawn at 1e-16.

    Arguments:
        result: a StabilizerDecomposition or RankSearchResult of corvex, or the dict of
            corvex_core.run_decomposition_search (or its "trace").
        path: a file to save the figure to (PNG by its suffix), or None.
        title: the figure's title, or None for "Decomposition search (n=N, p=P)"
            (with k for a single search) when the result carries n and p.

    Returns:
        The matplotlib Figure: one axes, log-scaled y; the overall curves are labelled
        "best of all replicas" (or "k = K"), the replicas' "replica R".

    Raises:
        ValueError: no trace to draw (a decomposition loaded from a file keeps none).
        TypeError: an object without a trace.
        ImportError: without matplotlib (`pip install ".[plots]" in a source checkout`).

    Example:
        >>> d = corvex.stabilizer_decomposition(corvex.t_state(2), 2, 2, 2, replicas=2, verbose=False)
        >>> figure = plot_decomposition_trace(d)
        >>> figure.axes[0].get_yscale(), figure.axes[0].get_lines()[-1].get_label()
        ('log', 'best of all replicas')
    """
    traces = _trace_of(result)
    if not traces or not any(trace["best"] for _, trace in traces):
        raise ValueError("there is no trace to draw: the decomposition search records one, a loaded "
                         "decomposition keeps none.")
    if title is None and hasattr(result, "n"):
        single = f", k={getattr(result, 'k')}" if hasattr(result, "trace") else ""
        title = f"Decomposition search (n={getattr(result, 'n')}, p={getattr(result, 'p')}{single})"
    elif title is None:
        title = "Decomposition search"
    figure = _figure(title)
    axes = figure.add_subplot()
    floor = RESIDUAL_FLOOR
    if not hasattr(result, "attempts"):
        trace = traces[0][1]
        for r, column in enumerate(zip(*trace["replica_best"])):
            axes.step(trace["proposals"], [max(v, floor) for v in column], where="post", linewidth=0.8,
                      alpha=0.7, label=f"replica {r}")
        axes.step(trace["proposals"], [max(v, floor) for v in trace["best"]], where="post", color="black",
                  linewidth=2.0, label="best of all replicas")
        axes.set_xlabel("proposals (all replicas together)")
    else:
        for label, trace in traces:
            axes.step(trace["proposals"], [max(v, floor) for v in trace["best"]], where="post", linewidth=1.5,
                      marker=".", label=label)
        axes.set_xlabel("proposals of the k (all replicas together)")
    axes.set_yscale("log")
    axes.ticklabel_format(axis="x", style="sci", scilimits=(-3, 4))
    axes.set_ylabel("best relative residual ||target - fit|| / ||target||")
    _legend_outside(axes)
    return _finish(figure, path)
