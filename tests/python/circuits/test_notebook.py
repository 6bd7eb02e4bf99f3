"""The tutorial notebook runs from top to bottom and keeps its figures."""

import os
import pathlib

import pytest

nbformat = pytest.importorskip("nbformat")
nbclient = pytest.importorskip("nbclient")
pytest.importorskip("ipykernel")
pytest.importorskip("qiskit")
pytest.importorskip("stim")

TUTORIAL = pathlib.Path(__file__).parents[3] / "docs" / "tutorial" / "circuits_to_decompositions.ipynb"


def test_the_tutorial_runs_and_keeps_its_figures(monkeypatch):
    # The kernel is a new process: it finds the module and the package as this one does.
    import corvex
    import corvex_core

    paths = [os.path.dirname(os.path.dirname(corvex.__file__)), os.path.dirname(corvex_core.__file__)]
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join([*paths, os.environ.get("PYTHONPATH", "")]))
    notebook = nbformat.read(TUTORIAL, as_version=4)
    nbclient.NotebookClient(notebook, timeout=120, kernel_name="python3",
                            resources={"metadata": {"path": str(TUTORIAL.parent)}}).execute()
    outputs = [output for cell in notebook.cells if cell.cell_type == "code" for output in cell.outputs]
    assert not [output for output in outputs if output.output_type == "error"]
    assert sum("image/png" in output.get("data", {}) for output in outputs) == 3
    text = "".join(output.get("text", "") for output in outputs)
    assert "T-count: 7" in text
    assert "largest difference from the state" in text
