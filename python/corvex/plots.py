"""Figures of the searches' records, for notebooks and the `corvex ... --plot` options:
the annealing trace, the best fidelity per subspace dimension, and the bounds on the
stabilizer extent per iteration.

Each function returns a matplotlib Figure drawn on the Agg canvas (no window, no
pyplot state) and, given `path`, saves it there (the format from the file name's
extension, as matplotlib's savefig does). matplotlib comes with the optional group
`plots`: pip install "corvex_core[plots]".
"""

from __future__ import annotations

import os
from collections.abc import Iterable, Mapping, Sequence
from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:
    from matplotlib.figure import Figure

    from .extent import ExtentResult


def _figure(title: str | None) -> Figure:
    try:
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from matplotlib.figure import Figure
    except ImportError as error:
        raise ImportError('the plots need matplotlib: pip install "corvex_core[plots]"') from error
    figure = Figure(figsize=(7.0, 4.5), layout="constrained")
    FigureCanvasAgg(figure)
    if title:
        figure.suptitle(title)
    return figure


def _finish(figure: Figure, path: str | os.PathLike[str] | None) -> Figure:
    if path is not None:
        figure.savefig(path, dpi=100)
    return figure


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
        ImportError: without matplotlib (`pip install "corvex_core[plots]"`).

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
    costs.legend(handles[0] + more[0], handles[1] + more[1], loc="upper right")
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
        a horizontal line at F_max.

    Raises:
        ValueError: an empty list.
        ImportError: without matplotlib (`pip install "corvex_core[plots]"`).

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
    axes.set_ylim(0, 1.05)
    axes.legend(loc="lower right")
    return _finish(figure, path)


def plot_extent_history(result: ExtentResult | Sequence[tuple[float, float]], *,
                        path: str | os.PathLike[str] | None = None,
                        title: str | None = "Bounds on the stabilizer extent") -> Figure:
    """The certified lower and upper bounds on the stabilizer extent after each
    iteration of corvex.stabilizer_extent: `result` is its ExtentResult (its
    `history`) or that sequence of (lower, upper) pairs.

    Returns the Figure (one axes: the lower bound, then the upper bound, against the
    iteration 1, 2, ...; an ExtentResult whose first bracket was already closed shows
    its bounds at iteration 0); saves it to `path` if given.

    Arguments:
        result: an ExtentResult, or a sequence of (lower, upper) pairs.
        path: a file to save the figure to (PNG by its suffix), or None.
        title: the figure's title, or None for none.

    Returns:
        The matplotlib Figure: one axes with the lower and the upper bound.

    Raises:
        ValueError: an empty sequence.
        ImportError: without matplotlib (`pip install "corvex_core[plots]"`).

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
    axes = figure.add_subplot()
    axes.plot(iterations, [lower for lower, _ in history], marker=".", color="tab:blue", label="lower bound")
    axes.plot(iterations, [upper for _, upper in history], marker=".", color="tab:red", label="upper bound")
    axes.set_xlabel("iteration")
    axes.set_ylabel("stabilizer extent xi")
    axes.legend(loc="upper right")
    return _finish(figure, path)
