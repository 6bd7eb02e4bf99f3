"""corvex: the state catalogue, descriptions of stabilizer states, the stabilizer
extent, the other magic measures (stabilizer Renyi entropies, Wigner function, mana),
stabilizer-rank searches and the `corvex` command around the native module
`corvex_core`."""

import importlib
from types import ModuleType

import corvex_core

# base: the catalogue, the descriptions of stabilizer states, states in
from .base.catalogue import (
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
from .base.stabilizer import PauliGenerator, StabilizerDescription, describe_stabilizer_state, stabilizer_state_count
from .base.states_in import InputState, as_state
# decomposition: the searches, their results and files, the independent check, the records
from .decomposition.results import RankSearchResult, StabilizerDecomposition, load_decomposition
from .decomposition.search import stabilizer_decomposition
from .decomposition.rank import rank_search
from .decomposition.catalogue_products import CatalogueProduct, catalogue_product
from .decomposition.records import known_decompositions, records_table
from .decomposition.verify import Verification, verify_decomposition
from .decomposition.exact_verify import ExactVerification, verify_exactly
# extent, and the column generation it shares with the robustness of magic
from .extent.column_generation import UnconvergedWarning
from .extent.extent import ExtentResult, ExtentStep, stabilizer_extent
# magic: the entropies, the Wigner function and mana, the robustness of magic
from .magic.entropies import (
    StabilizerRenyiEntropy,
    mana,
    stabilizer_renyi_entropies,
    stabilizer_renyi_entropy,
    weyl_distribution,
    wigner_function,
)
from .magic.fidelity import StabilizerFidelity, stabilizer_fidelity
from .magic.sampled_entropy import SampledStabilizerRenyiEntropy, draw_weyl_operators, sampled_stabilizer_renyi_entropy
from .magic.subsystems import partial_trace, stabilizer_nullity
from .magic.robustness import RobustnessResult, RobustnessStep, density_matrix, robustness_of_magic
# circuits: stabilizer states and decompositions out as circuits
from .circuits.cirq_out import to_cirq
from .circuits.pauli_strings import from_qiskit_pauli, from_stim_pauli, to_qiskit_pauli, to_stim_pauli
from .circuits.preparation import Gate, PreparationCircuit, apply_gates, preparation_circuit
from .circuits.stabilizers_out import decomposition_circuits, to_qiskit, to_stim_circuit, to_stim_tableau
# runtime: where the log lines go
from .runtime.log import module_log
# plots
from .plots.figures import plot_decomposition_trace, plot_extent_history, plot_fidelity_per_k, plot_trace

# The version of the package metadata (pyproject.toml), compiled into the module.
__version__: str = corvex_core.__version__

# The modules' old paths, kept for now as re-exports of the areas' modules. Importing
# the package used to import them, so corvex.rank and the like still work without an
# import of their own: each is imported when it is first asked for.
_OLD_MODULES = frozenset({
    "catalogue", "column_pool", "decomposition_file", "extent_program", "norm_sum_program", "progress_limit", "rank",
    "records", "robustness", "small_ranks", "stabilizer", "state_shape", "verify", "weyl_strings",
})


def __getattr__(name: str) -> ModuleType:
    if name in _OLD_MODULES:
        return importlib.import_module(f".{name}", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


__all__ = [
    "CATALOGUE",
    "ExactVerification",
    "ExtentResult",
    "ExtentStep",
    "Gate",
    "InputState",
    "PreparationCircuit",
    "apply_gates",
    "as_state",
    "decomposition_circuits",
    "from_qiskit_pauli",
    "from_stim_pauli",
    "preparation_circuit",
    "to_cirq",
    "to_qiskit",
    "to_qiskit_pauli",
    "to_stim_circuit",
    "to_stim_pauli",
    "to_stim_tableau",
    "PauliGenerator",
    "RankSearchResult",
    "StabilizerFidelity",
    "StabilizerRenyiEntropy",
    "RobustnessResult",
    "RobustnessStep",
    "StabilizerDecomposition",
    "UnconvergedWarning",
    "StabilizerDescription",
    "Verification",
    "all_stabilizer_states",
    "ccz_state",
    "cs_state",
    "density_matrix",
    "describe_stabilizer_state",
    "h_state",
    "mana",
    "module_log",
    "partial_trace",
    "SampledStabilizerRenyiEntropy",
    "draw_weyl_operators",
    "sampled_stabilizer_renyi_entropy",
    "stabilizer_nullity",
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
    "stabilizer_fidelity",
    "stabilizer_renyi_entropies",
    "stabilizer_renyi_entropy",
    "stabilizer_state_count",
    "strange_state",
    "t_state",
    "tensor_power",
    "toffoli_state",
    "verify_decomposition",
    "verify_exactly",
    "weyl_distribution",
    "wigner_function",
]
