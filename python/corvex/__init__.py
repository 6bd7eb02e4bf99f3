"""corvex: the state catalogue, descriptions of stabilizer states, the stabilizer
extent, stabilizer-rank searches and the `corvex` command around the native module
`corvex_core`."""

import corvex_core

from .extent import ExtentResult, ExtentStep, stabilizer_extent
from .stabilizer import PauliGenerator, StabilizerDescription, describe_stabilizer_state, stabilizer_state_count
from .catalogue import (
    CATALOGUE,
    all_stabilizer_states,
    ccz_state,
    cs_state,
    h_state,
    haar_random_state,
    named_state,
    norrell_state,
    qudit_t_state,
    qutrit_ccz_state,
    qutrit_t_state,
    random_stabilizer_state,
    strange_state,
    t_state,
    tensor_power,
    toffoli_state,
)
from .robustness import RobustnessResult, RobustnessStep, density_matrix, robustness_of_magic
from .rank import RankSearchResult, StabilizerDecomposition, rank_search, stabilizer_decomposition
from .plots import plot_extent_history, plot_fidelity_per_k, plot_trace

# The version of the package metadata (pyproject.toml), compiled into the module.
__version__: str = corvex_core.__version__

__all__ = [
    "CATALOGUE",
    "ExtentResult",
    "ExtentStep",
    "PauliGenerator",
    "RankSearchResult",
    "RobustnessResult",
    "RobustnessStep",
    "StabilizerDecomposition",
    "StabilizerDescription",
    "all_stabilizer_states",
    "ccz_state",
    "cs_state",
    "density_matrix",
    "describe_stabilizer_state",
    "h_state",
    "haar_random_state",
    "named_state",
    "plot_extent_history",
    "plot_fidelity_per_k",
    "plot_trace",
    "norrell_state",
    "qudit_t_state",
    "qutrit_ccz_state",
    "qutrit_t_state",
    "random_stabilizer_state",
    "rank_search",
    "robustness_of_magic",
    "stabilizer_decomposition",
    "stabilizer_extent",
    "stabilizer_state_count",
    "strange_state",
    "t_state",
    "tensor_power",
    "toffoli_state",
]
