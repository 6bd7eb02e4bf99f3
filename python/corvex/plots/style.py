"""How the figures look and where they are drawn: a new pyplot figure of a paper
column's size or the caller's Axes, the saving, integer ticks, and the catalogue
states' names as mathtext."""

from __future__ import annotations

import os
import re
from collections.abc import Sequence
from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:
    from matplotlib.axes import Axes
    from matplotlib.figure import Figure

# Inches: scaled to a 3.4 in paper column, matplotlib's 10 pt text reads at about 7.5 pt.
COLUMN = (4.5, 3.0)
WIDE = (7.0, 3.0)
# Pixels per inch of a saved raster figure (PNG): sharp when printed in a column.
DPI = 200

# The catalogue's states (corvex.base.catalogue.CATALOGUE) as the papers write them.
_KETS = {
    "t": r"T", "h": r"H", "ccz": r"\mathrm{CCZ}", "cs": r"\mathrm{CS}", "toffoli": r"\mathrm{Tof}",
    "strange": r"\mathbb{S}", "norrell": r"\mathbb{N}", "qutrit-t": r"T_3", "qutrit-ccz": r"\mathrm{CCZ}_3",
    "ququint-t": r"T_5", "qusept-t": r"T_7", "haar": r"\psi_{\mathrm{Haar}}",
}
_MATHTEXT_SPECIALS = re.compile(r"([$\\^_{}%#&~])")


def state_label(name: str) -> str:
    """A state's name for a figure: a catalogue state, with its number of copies
    after "^", as a mathtext ket (t^5 -> |T>^{⊗5}), any other name (a file, a
    circuit) as plain text with mathtext's special characters escaped.

    Arguments:
        name: a catalogue name ("ccz"), a power of one ("t^5"), or any label.

    Returns:
        The label, mathtext between dollar signs for a catalogue state.

    Raises:
        Nothing.

    Example:
        >>> state_label("t^5"), state_label("ccz"), state_label("my_state.npy")
        ('$|T\\\\rangle^{\\\\otimes 5}$', '$|\\\\mathrm{CCZ}\\\\rangle$', 'my\\\\_state.npy')
    """
    base, _, copies = name.partition("^")
    if base in _KETS and (not copies or copies.isdigit()):
        power = rf"^{{\otimes {copies}}}" if copies and copies != "1" else ""
        return rf"$|{_KETS[base]}\rangle{power}$"
    return _MATHTEXT_SPECIALS.sub(r"\\\1", name)


def start(ax: Axes | None, title: str | None, size: tuple[float, float] = COLUMN) -> tuple[Any, Axes | None]:
    """The figure to draw on: that of `ax`, whose title becomes `title`, or a new
    pyplot figure (shown by plt.show() and by notebooks) titled `title`, with no axes
    yet (None is returned in place of `ax`). The figure of an Axes may be a SubFigure,
    hence Any."""
    if title and len(title) > 45 and ": " in title:  # the command's: the state on a line of its own
        title = title.replace(": ", ":\n", 1)
    if ax is not None:
        if title:
            ax.set_title(title)
        return ax.figure, ax
    pyplot = _pyplot()
    figure = pyplot.figure(figsize=size, layout="constrained")
    # Room at the edges for mathtext labels, whose extent the layout underestimates.
    figure.get_layout_engine().set(w_pad=0.06, h_pad=0.06)
    if title:
        figure.suptitle(title)
    return figure, None


def _pyplot() -> Any:
    try:
        from matplotlib import pyplot
    except ImportError as error:
        raise ImportError('the plots need matplotlib: the optional group `plots`, pip install ".[plots]" in a '
                          'source checkout') from error
    return pyplot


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


def finish(figure: Figure, path: str | os.PathLike[str] | None) -> Figure:
    """The figure, saved to `path` first when one is given."""
    if path is not None:
        figure.savefig(saved_path(path), dpi=DPI)
    return figure


def close(figure: Figure) -> None:
    """Lets pyplot forget a figure that was only drawn to be saved (the command's)."""
    _pyplot().close(figure)


def integer_ticks(axis: Any, values: Sequence[int]) -> None:
    """Ticks on `axis` (ax.xaxis) at whole numbers only: at each of `values` when
    there are at most ten, else at most about eight, spread so that none overlap."""
    if len(values) <= 10:
        axis.set_ticks(list(values))
        return
    from matplotlib.ticker import MaxNLocator

    axis.set_major_locator(MaxNLocator(nbins=8, integer=True, min_n_ticks=1))


def legend_outside(axes: Any, handles: list[Any] | None = None, labels: list[str] | None = None) -> None:
    """The legend above the axes, where it covers no curve and takes none of the
    column's width; inside, where matplotlib finds room, when the axes has a title
    there (the caller's axes)."""
    if handles is None:
        handles, labels = axes.get_legend_handles_labels()
    if axes.get_title():
        axes.legend(handles, labels, loc="best", fontsize="small")
        return
    axes.legend(handles, labels, loc="lower center", bbox_to_anchor=(0.5, 1.01), borderaxespad=0.0,
                ncol=min(len(handles), 3), fontsize="small", frameon=False)
