"""Figures of the searches' records, for papers, notebooks and the `corvex ... --plot`
options (figures), and how they look (style).

corvex.plots was a single module, today's corvex.plots.figures, whose names are
offered here too."""

from .figures import (RESIDUAL_FLOOR, plot_decomposition_trace, plot_extent_history, plot_fidelity_per_k, plot_trace,
                      saved_path, state_label)

__all__ = ["RESIDUAL_FLOOR", "plot_decomposition_trace", "plot_extent_history", "plot_fidelity_per_k", "plot_trace",
           "saved_path", "state_label"]
