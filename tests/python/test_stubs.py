import ast
import os
import re
import site
import subprocess
import sys
import sysconfig
import textwrap

import pytest

import corvex
import corvex_core

FUNCTIONS = ["run_sa_pauli_expansion", "least_squares_solve", "apply_random_pauli_string", "max_stabilizer_fidelity",
             "run_decomposition_search", "closest_stabilizer_states", "check_sa_pauli_expansion", "plan_slices",
             "search_slice", "search_slice_closest", "stabilizer_renyi_entropies", "weyl_distribution_row",
             "wigner_function", "mana", "annealing_defaults", "decomposition_search_defaults", "_set_log_sink"]

GOOD = """
    import numpy as np

    import corvex
    import corvex_core
    from corvex.cli import main

    state, n, p = corvex.named_state("ccz")
    result = corvex_core.max_stabilizer_fidelity(state, n, p)
    f_max: float = result["f_max"]
    bound: int = result["extent_lb"]
    per_k: list[float] = result["f_max_per_k"]
    k, basis, coefficients, error, cost, trace = corvex_core.run_sa_pauli_expansion(
        np.ones(8), 3, 2, 2, [], num_iterations_at_temp=1, seed=7)
    first: complex = complex(coefficients[0])
    accepted: list[bool] = [record["accepted"] for record in trace]
    success, fitted, residual = corvex_core.least_squares_solve(np.ones(3), [np.eye(3)[0]])
    projected, letters = corvex_core.apply_random_pauli_string(corvex.t_state(2), 2, 2)
    word: str = letters
    status: int = main(["states"])
    found = corvex_core.run_decomposition_search(corvex.t_state(2), 2, 2, 2, seed=3, time_limit=1.5)
    rows: list[complex] = [complex(row[0]) for row in found["basis"]]
    stop: str = found["stop"]
    decomposition = corvex.stabilizer_decomposition(corvex.t_state(2), 2, 2, 2, time_limit=None)
    exact: bool = decomposition.exact
    smallest: int | None = corvex.rank_search(corvex.t_state(2), 2, 2, max_terms=2).k
"""

BAD = """
    import corvex
    import corvex_core

    corvex_core.max_stabilizer_fidelity(corvex.t_state(), "1", 2)
    corvex_core.least_squares_solve([1.0, 2.0], [])
    text: str = corvex_core.max_stabilizer_fidelity(corvex.t_state(), 1, 2)["f_max"]
    corvex_core.run_sa_pauli_expansion(corvex.t_state(), 1, 2, 1, [], seed=1.5)
    corvex.named_state(3)
    corvex_core.run_decomposition_search(corvex.t_state(), 1, 2, 1, time_limit="1")
    proposals: str = corvex.stabilizer_decomposition(corvex.t_state(), 1, 2, 1).proposals
"""


def stub_search_path():
    """Directories of the modules under test that mypy does not search by itself:
    empty for an installed package, the build and source directories otherwise."""
    installed = set(site.getsitepackages()) | {sysconfig.get_path("purelib"), sysconfig.get_path("platlib")}
    directories = {os.path.dirname(corvex_core.__file__), os.path.dirname(os.path.dirname(corvex.__file__))}
    return os.pathsep.join(sorted(d for d in directories if d not in installed))


def test_mypy_accepts_typed_use_and_reports_wrong_calls(tmp_path):
    pytest.importorskip("mypy")
    (tmp_path / "good.py").write_text(textwrap.dedent(GOOD))
    (tmp_path / "bad.py").write_text(textwrap.dedent(BAD))
    env = dict(os.environ, MYPYPATH=stub_search_path())
    completed = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(tmp_path / "cache"), "good.py", "bad.py"],
        cwd=tmp_path, env=env, capture_output=True, text=True)
    report = completed.stdout
    assert "good.py" not in report, report
    errors = re.findall(r"^bad\.py:(\d+): error: (.*)$", report, re.MULTILINE)
    assert sorted({int(line) for line, _ in errors}) == [5, 6, 7, 8, 9, 10, 11], report
    assert ('Argument 2 to "max_stabilizer_fidelity" has incompatible type "str"; expected "int"'
            in dict(errors)["5"])


def test_mypy_checks_the_corvex_package_strictly(tmp_path):
    pytest.importorskip("mypy")
    env = dict(os.environ, MYPYPATH=stub_search_path())
    completed = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(tmp_path / "cache"), "-p", "corvex"],
        cwd=tmp_path, env=env, capture_output=True, text=True)
    assert completed.returncode == 0, completed.stdout


def stub_file():
    beside = os.path.join(os.path.dirname(corvex_core.__file__), "corvex_core.pyi")
    if not os.path.exists(beside):
        pytest.skip("no stub beside the module")
    return beside


@pytest.mark.parametrize("name", FUNCTIONS)
def test_stub_names_and_defaults_match_the_module(name):
    tree = ast.parse(open(stub_file()).read())
    stub = next(node for node in tree.body if isinstance(node, ast.FunctionDef) and node.name == name)
    text, doc, defaults = getattr(corvex_core, name).__nb_signature__[0]
    runtime_names = re.findall(r"(\w+): ", text.split("(", 1)[1])
    assert [arg.arg for arg in stub.args.args] == runtime_names
    assert [ast.literal_eval(d) for d in stub.args.defaults] == list(defaults or ())
    assert ast.get_docstring(stub) == doc


def test_typed_markers_are_installed():
    assert os.path.exists(os.path.join(os.path.dirname(corvex.__file__), "py.typed"))
    installed_stub = os.path.join(sysconfig.get_path("platlib"), "corvex_core-stubs", "__init__.pyi")
    if os.path.dirname(corvex_core.__file__) == sysconfig.get_path("platlib"):
        assert open(installed_stub).read() == open(stub_file()).read()
