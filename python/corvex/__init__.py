"""corvex: the state catalogue, descriptions of stabilizer states, the stabilizer
extent, the other magic measures (stabilizer Renyi entropies, Wigner function, mana),
stabilizer-rank searches and the `corvex` command around the native module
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
from .magic import (
    StabilizerRenyiEntropy,
    mana,
    stabilizer_renyi_entropies,
    stabilizer_renyi_entropy,
    weyl_distribution,
    wigner_function,
)
from .robustness import RobustnessResult, RobustnessStep, density_matrix, robustness_of_magic
from .rank import RankSearchResult, StabilizerDecomposition, rank_search, stabilizer_decomposition
from .plots import plot_decomposition_trace, plot_extent_history, plot_fidelity_per_k, plot_trace
from .circuits import (
    Gate,
    InputState,
    PreparationCircuit,
    apply_gates,
    as_state,
    decomposition_circuits,
    preparation_circuit,
    to_qiskit,
    to_stim_circuit,
    to_stim_tableau,
)
from .decomposition_file import load_decomposition
from .records import known_decompositions, records_table
from .verify import Verification, verify_decomposition

# The version of the package metadata (pyproject.toml), compiled into the module.
__version__: str = corvex_core.__version__

__all__ = [
    "CATALOGUE",
    "ExtentResult",
    "ExtentStep",
    "Gate",
    "InputState",
    "PreparationCircuit",
    "apply_gates",
    "as_state",
    "decomposition_circuits",
    "preparation_circuit",
    "to_qiskit",
    "to_stim_circuit",
    "to_stim_tableau",
    "PauliGenerator",
    "RankSearchResult",
    "StabilizerRenyiEntropy",
    "RobustnessResult",
    "RobustnessStep",
    "StabilizerDecomposition",
    "StabilizerDescription",
    "Verification",
    "all_stabilizer_states",
    "ccz_state",
    "cs_state",
    "density_matrix",
    "describe_stabilizer_state",
    "h_state",
    "mana",
    "haar_random_state",
    "known_decompositions",
    "load_decomposition",
    "named_state",
    "plot_decomposition_trace",
    "plot_extent_history",
    "plot_fidelity_per_k",
    "plot_trace",
    "norrell_state",
    "qudit_t_state",
    "qutrit_ccz_state",
    "qutrit_t_state",
    "random_stabilizer_state",
    "records_table",
    "rank_search",
    "robustness_of_magic",
    "stabilizer_decomposition",
    "stabilizer_extent",
    "stabilizer_renyi_entropies",
    "stabilizer_renyi_entropy",
    "stabilizer_state_count",
    "strange_state",
    "t_state",
    "tensor_power",
    "toffoli_state",
    "verify_decomposition",
    "weyl_distribution",
    "wigner_function",
]
