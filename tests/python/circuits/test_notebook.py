"""The tutorial notebook runs from top to bottom, writes nothing to standard error
and keeps its figures."""

import pathlib

import pytest

from conftest import execute_notebook, notebook_outputs

pytest.importorskip("qiskit")
pytest.importorskip("stim")

TUTORIAL = pathlib.Path(__file__).parents[3] / "docs" / "tutorial" / "circuits_to_decompositions.ipynb"


def test_the_tutorial_runs_and_keeps_its_figures(monkeypatch):
    outputs = notebook_outputs(execute_notebook(TUTORIAL, monkeypatch))
    assert not [output for output in outputs if output.output_type == "error"]
    assert [output.text for output in outputs if output.get("name") == "stderr"] == []
    assert sum("image/png" in output.get("data", {}) for output in outputs) == 3
    text = "".join(output.get("text", "") for output in outputs)
    assert "T-count: 7" in text
    assert "largest difference from the state" in text
