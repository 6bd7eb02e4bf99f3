"""The modules' old paths, kept for now: each still imports and offers the names it
offered, as the very objects of the modules they now live in, and a shim left at an
old path does nothing but re-export them."""

import ast
import importlib
import os
import subprocess
import sys
from pathlib import Path

import pytest

PACKAGE = Path(__file__).resolve().parents[2] / "python" / "corvex"

# Per old path, where each of the names it offered now lives: its public names, and
# the private ones that other code or the tests took from it.
OLD_PATHS = {
    "corvex.extent": {"corvex.extent.extent": ["State", "Pricing", "ExtentStep", "ExtentResult", "stabilizer_extent"]},
    "corvex.rank": {
        "corvex.decomposition.results": ["EXACT_TOLERANCE", "StabilizerDecomposition", "RankSearchResult"],
        "corvex.decomposition.search": ["DEFAULT_PROPOSALS", "INT32_MAX", "Initial", "stabilizer_decomposition"],
        "corvex.decomposition.rank": ["DEFAULT_RANK_PROPOSALS", "rank_search"],
        "corvex.decomposition.small_ranks": ["PAIR_SEARCH_STATES"],
        "corvex.runtime.progress_limit": ["Progress"],
    },
    "corvex.magic": {"corvex.magic.entropies": ["mana", "wigner_function", "StabilizerRenyiEntropy",
                                                "stabilizer_renyi_entropies", "stabilizer_renyi_entropy",
                                                "weyl_distribution"]},
    "corvex.robustness": {"corvex.magic.robustness": ["Matrix", "States", "density_matrix", "RobustnessStep",
                                                      "RobustnessResult", "robustness_of_magic"]},
    "corvex.decomposition_file": {
        "corvex.decomposition.files": ["FORMAT", "KIND", "target_sha256", "term_generators", "decomposition_document",
                                       "write_document", "read_document", "rebuild_term"],
        "corvex.decomposition.results": ["load_decomposition"],
    },
    "corvex.small_ranks": {"corvex.decomposition.small_ranks": ["single_stabilizer_state", "pair_search_affordable",
                                                                "best_stabilizer_pair"]},
    "corvex.verify": {"corvex.decomposition.verify": ["DIGITS", "EXACT_TARGET_TOLERANCE", "DOUBLE_TARGET_TOLERANCE",
                                                      "COEFFICIENT_TOLERANCE", "Verification", "verify_decomposition"]},
    "corvex.records": {"corvex.decomposition.records": ["TABLE_START", "TABLE_END", "PUBLISHED", "known_decompositions",
                                                        "records_table"]},
    "corvex.catalogue": {"corvex.base.catalogue": [
        "State", "tensor_power", "t_state", "h_state", "ccz_state", "cs_state", "toffoli_state", "qutrit_ccz_state",
        "strange_state", "norrell_state", "qutrit_t_state", "qudit_t_phases", "qudit_t_state", "haar_random_state",
        "clifford_images", "random_stabilizer_state", "all_stabilizer_states", "CatalogueEntry", "CATALOGUE",
        "named_state"]},
    "corvex.stabilizer": {"corvex.base.stabilizer": ["PauliGenerator", "StabilizerDescription",
                                                     "describe_stabilizer_state", "stabilizer_state_count"]},
    "corvex.state_shape": {"corvex.base.state_shape": ["is_prime", "require_int", "require_prime", "log2_length",
                                                       "power_text", "has_length", "require_length"]},
    "corvex.weyl_strings": {"corvex.base.weyl_strings": ["format_weyl", "parse_weyl"]},
    "corvex.column_pool": {"corvex.extent.column_pool": ["State", "_Columns", "_add_new", "_add_violated",
                                                         "_state_keys"]},
    "corvex.extent_program": {"corvex.extent.extent_program": ["State", "solver_modules", "restricted_problem",
                                                               "clarabel_problem", "constraint_residual", "aligned",
                                                               "certified_decomposition"]},
    "corvex.norm_sum_program": {"corvex.extent.norm_sum_program": ["Matrix", "NormSumSolution", "solve_norm_sum",
                                                                   "_nesterov_todd"]},
    "corvex.progress_bar": {"corvex.runtime.progress_bar": ["STEPS", "Progress", "stderr_is_terminal", "time_left",
                                                            "ProgressBar"]},
    "corvex.progress_limit": {"corvex.runtime.progress_limit": ["REPORT_INTERVAL", "CALLBACK_TIME_MULTIPLE",
                                                                "RateLimitedProgress"]},
    "corvex.worker_setup": {"corvex.distributed.worker_setup": ["dask_setup"]},
    "corvex.distributed": {"corvex.distributed.searches": [
        "State", "Slice", "Target", "cluster_client", "slice_count", "plan", "max_stabilizer_fidelity",
        "closest_stabilizer_states", "stabilizer_extent", "run_sa_pauli_expansion", "map_states", "_SharedBounds"]},
    "corvex.plots": {"corvex.plots.figures": ["RESIDUAL_FLOOR", "saved_path", "plot_trace", "plot_fidelity_per_k",
                                              "plot_extent_history", "plot_decomposition_trace"]},
    "corvex.circuits.states_in": {"corvex.base.states_in": ["InputState", "big_endian", "as_state", "amplitudes_of"]},
    "corvex.circuits.optional": {"corvex.base.optional": ["GROUPS", "require"]},
    "corvex.cli.memory": {"corvex.runtime.memory": ["AMPLITUDE_BYTES", "STATE_VECTORS", "UNKNOWN_MEMORY"],
                          "corvex.cli.memory": ["require_memory", "annealing_vectors", "require_search_memory"]},
    "corvex.cli.npy_file": {"corvex.cli.npy_file": ["EXPECTED", "read_state"],
                            "corvex.base.state_shape": ["prime_power"]},
}
OFFERED = [(old, home, name) for old, homes in OLD_PATHS.items() for home, names in homes.items() for name in names]


@pytest.mark.parametrize("old, home, name", OFFERED, ids=[f"{old}.{name}" for old, _, name in OFFERED])
def test_an_old_path_offers_the_name_it_offered_as_the_object_where_it_lives(old, home, name):
    assert getattr(importlib.import_module(old), name) is getattr(importlib.import_module(home), name)


def old_module_file(old):
    """The file of an old path that is a module of its own (not a package, nor a module
    that keeps code of its own), or None."""
    path = PACKAGE.joinpath(*old.split(".")[1:]).with_suffix(".py")
    return path if path.is_file() and all(home != old for home in OLD_PATHS[old]) else None


SHIMS = [old for old in OLD_PATHS if old_module_file(old) is not None]


def test_every_old_path_that_is_no_package_is_a_shim():
    assert set(OLD_PATHS) - set(SHIMS) == {"corvex.extent", "corvex.magic", "corvex.distributed", "corvex.plots",
                                          "corvex.cli.memory", "corvex.cli.npy_file"}


@pytest.mark.parametrize("old", SHIMS)
def test_a_shim_only_re_exports_and_says_where_its_names_live(old):
    tree = ast.parse(old_module_file(old).read_text())
    docstring = ast.get_docstring(tree) or ""
    for home in OLD_PATHS[old]:
        assert home in " ".join(docstring.split()), f"{old}'s docstring does not name {home}"
    statements = tree.body[1:]
    assert all(isinstance(statement, ast.ImportFrom) for statement in statements[:-1])
    assert isinstance(statements[-1], ast.Assign) and statements[-1].targets[0].id == "__all__"
    exported = ast.literal_eval(statements[-1].value)
    assert sorted(exported) == sorted(name for names in OLD_PATHS[old].values() for name in names)


# The modules that importing corvex made attributes of the package.
ATTRIBUTES = ["catalogue", "circuits", "column_pool", "decomposition_file", "extent", "extent_program", "magic",
              "norm_sum_program", "plots", "progress_limit", "rank", "records", "robustness", "small_ranks",
              "stabilizer", "state_shape", "verify", "weyl_strings"]


def test_the_old_module_paths_are_attributes_of_the_package_without_an_import_of_their_own():
    # A fresh interpreter: here earlier tests may have imported them already.
    code = ("import importlib, sys, corvex\n"
            "print([name for name in sys.argv[1:] if getattr(corvex, name) is not importlib.import_module("
            "'corvex.' + name)], hasattr(corvex, 'no_such_module'))")
    done = subprocess.run([sys.executable, "-c", code, *ATTRIBUTES], capture_output=True, text=True, timeout=300,
                          env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert done.stdout.split() == ["[]", "False"], done.stderr
