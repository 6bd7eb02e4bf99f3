"""One version, that of pyproject.toml, for the module, the package and the command."""

import pathlib
import re

import corvex
import corvex_core
from corvex.cli import main

PYPROJECT = pathlib.Path(__file__).resolve().parents[2] / "pyproject.toml"


def project_version():
    # The [project] table's version line, read without the code under test.
    return re.search(r'^version = "([^"]+)"', PYPROJECT.read_text(), re.MULTILINE).group(1)


def test_module_package_and_command_give_the_project_version(capsys):
    version = project_version()
    assert corvex_core.__version__ == version
    assert corvex.__version__ == version
    try:
        main(["--version"])
    except SystemExit as exited:
        assert exited.code == 0
    assert capsys.readouterr().out == f"corvex {version}\n"
