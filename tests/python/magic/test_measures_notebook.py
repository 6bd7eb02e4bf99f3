"""The notebook of the measures of magic runs from top to bottom, as a new user
would write it: no error, no line on standard error (no log line, no warning),
its three figures, and sampled M_2 within a few standard errors of the exact one."""

import pathlib
import re

import pytest

from conftest import execute_notebook, notebook_outputs

pytest.importorskip("qiskit")
pytest.importorskip("cirq")
pytest.importorskip("matplotlib")

NOTEBOOK = pathlib.Path(__file__).parents[3] / "docs" / "tutorial" / "measures_of_magic.ipynb"


@pytest.fixture(scope="module")
def outputs():
    with pytest.MonkeyPatch.context() as monkeypatch:
        return notebook_outputs(execute_notebook(NOTEBOOK, monkeypatch))


def test_the_notebook_runs_without_an_error_or_a_line_on_standard_error(outputs):
    assert not [output for output in outputs if output.output_type == "error"]
    assert [output.text for output in outputs if output.get("name") == "stderr"] == []


def test_the_notebook_keeps_its_three_figures(outputs):
    assert sum("image/png" in output.get("data", {}) for output in outputs) == 3


@pytest.mark.parametrize("said", [
    "InputState(n=4, p=2, source='qiskit QuantumCircuit')",
    "converged: True",
    "RankSearchResult(k=",
    "InputState(n=2, p=3, source='cirq Circuit')",
    "the two orders give other amplitudes: True",
    "(p = 3, inferred)",
])
def test_each_study_shows_its_result(outputs, said):
    assert said in "".join(output.get("text", "") for output in outputs)


def test_the_sampled_entropies_lie_within_a_few_standard_errors_of_the_exact_ones(outputs):
    text = "".join(output.get("text", "") for output in outputs)
    found = re.search(r"largest \|sampled - exact\| in standard errors: ([0-9.]+)", text)
    assert found and float(found.group(1)) < 4
