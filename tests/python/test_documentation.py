"""The examples of the README and of the docstrings, run as they are written.

README.md holds four kinds of fenced blocks: Python sessions (```python with >>>
prompts, run by doctest; a ```python block without prompts holds imports that every
session starts from), commands (a block whose first line is `$ corvex ...`, run
through the command's main; the block shows standard error, then standard output),
what an example writes to standard error (a block after the marker comment
STDERR_MARKER, compared with what the Python session just before it wrote), the
shell commands of set-up and development, which are not run here, and scripts for a
batch cluster (a ```python block whose first line names the script), which are
compiled only.
"""

import doctest
import inspect
import re
import shlex
from pathlib import Path

import numpy as np
import pytest

import corvex
import corvex_core
from corvex import catalogue, cli, distributed, extent, plots, rank, stabilizer
from corvex.cli import main

README = Path(__file__).resolve().parents[2] / "README.md"
STDERR_MARKER = "<!-- standard error of the example above -->"
# The shell commands of set-up and development (they install, build and test).
NOT_RUN = re.compile(r"^(bash scripts/|cmake |PYTHONPATH=)")
# A script for a machine this suite does not have (a batch cluster), named in its first
# line: "# run_on_slurm.py: ...". It is compiled, not run.
SCRIPT = re.compile(r"^# [\w.-]+\.py: ")
FLAGS = doctest.ELLIPSIS


class Block:
    def __init__(self, line, info, text, after_marker):
        self.line, self.info, self.text, self.after_marker = line, info, text, after_marker

    @property
    def kind(self):
        if self.info == "python":
            if SCRIPT.match(self.text):
                return "script"
            return "session" if ">>>" in self.text else "setup"
        if self.info == "" and self.after_marker:
            return "stderr"
        if self.info == "" and self.text.startswith("$ corvex"):
            return "command"
        if self.info == "" and all(NOT_RUN.match(line) for line in self.text.splitlines() if line):
            return "not run"
        return "unknown"


def readme_blocks():
    lines = README.read_text().splitlines(keepends=True)
    blocks = []
    i = 0
    while i < len(lines):
        if lines[i].startswith("```"):
            start = i
            end = next(j for j in range(i + 1, len(lines)) if lines[j].startswith("```"))
            previous = next((lines[j].strip() for j in range(start - 1, -1, -1) if lines[j].strip()), "")
            blocks.append(Block(start + 1, lines[i][3:].strip(), "".join(lines[start + 1:end]),
                                previous == STDERR_MARKER))
            i = end
        i += 1
    return blocks


BLOCKS = readme_blocks()


def namespace():
    names = {}
    for block in BLOCKS:
        if block.kind == "setup":
            exec(block.text, names)
    return names


def run_doctest(test):
    """Runs a doctest, returning the report of its failures ('' when it passed)."""
    report = []
    runner = doctest.DocTestRunner(optionflags=FLAGS)
    runner.run(test, out=report.append)
    return "".join(report)


def compare(expected, got):
    checker = doctest.OutputChecker()
    assert checker.check_output(expected, got, FLAGS), checker.output_difference(
        doctest.Example("", expected), got, FLAGS)


def test_every_readme_block_is_an_example_or_a_set_up_command():
    unknown = [block.line for block in BLOCKS if block.kind == "unknown"]
    assert not unknown, f"README.md blocks of no known kind at lines {unknown}"
    kinds = [block.kind for block in BLOCKS]
    assert kinds.count("session") >= 8 and kinds.count("command") >= 5
    for i, block in enumerate(BLOCKS):
        if block.kind == "stderr":
            assert BLOCKS[i - 1].kind == "session", f"the block at line {block.line} follows no Python session"


SCRIPTS = [block for block in BLOCKS if block.kind == "script"]


@pytest.mark.parametrize("block", SCRIPTS, ids=[f"README.md:{b.line}" for b in SCRIPTS])
def test_readme_scripts_compile(block):
    compile(block.text, f"README.md:{block.line}", "exec")


SESSIONS = [(block, BLOCKS[i + 1] if i + 1 < len(BLOCKS) and BLOCKS[i + 1].kind == "stderr" else None)
            for i, block in enumerate(BLOCKS) if block.kind == "session"]


@pytest.mark.parametrize("block, stderr", SESSIONS, ids=[f"README.md:{b.line}" for b, _ in SESSIONS])
def test_readme_python_session(block, stderr, capfd):
    test = doctest.DocTestParser().get_doctest(block.text, namespace(), f"README.md:{block.line}", str(README),
                                               block.line)
    failures = run_doctest(test)
    assert not failures, failures
    if stderr is not None:
        compare(stderr.text, capfd.readouterr().err)


COMMANDS = [block for block in BLOCKS if block.kind == "command"]


@pytest.mark.parametrize("block", COMMANDS, ids=[f"README.md:{b.line}" for b in COMMANDS])
def test_readme_command(block, capfd, tmp_path, monkeypatch):
    command, expected = block.text.split("\n", 1)
    monkeypatch.chdir(tmp_path)  # where --save writes
    assert main(shlex.split(command)[2:]) == 0
    out, err = capfd.readouterr()
    compare(expected, err + out)


def docstring_tests():
    """The doctests of the docstrings of the corvex modules and of corvex_core's functions."""
    names = {"np": np, "corvex": corvex, "corvex_core": corvex_core}
    finder = doctest.DocTestFinder()
    tests = [test for module in (catalogue, cli, distributed, extent, plots, rank, stabilizer)
             for test in finder.find(module, extraglobs=names) if test.examples]
    parser = doctest.DocTestParser()
    for name, function in inspect.getmembers(corvex_core, callable):
        doc = function.__doc__ or ""
        if ">>>" in doc:
            tests.append(parser.get_doctest(doc, dict(names), f"corvex_core.{name}", None, 0))
    return tests


DOCSTRING_TESTS = docstring_tests()


@pytest.mark.parametrize("test", DOCSTRING_TESTS, ids=[test.name for test in DOCSTRING_TESTS])
def test_docstring_examples(test):
    failures = run_doctest(test)
    assert not failures, failures


def public_objects():
    """The public functions and classes of the corvex modules (the command's own module
    aside) and the functions of corvex_core."""
    for module in (catalogue, distributed, extent, plots, rank, stabilizer):
        for name, value in vars(module).items():
            if (not name.startswith("_") and (inspect.isfunction(value) or inspect.isclass(value))
                    and value.__module__ == module.__name__):
                yield f"{module.__name__}.{name}", value
    for name, function in inspect.getmembers(corvex_core, callable):
        if not name.startswith("_"):
            yield f"corvex_core.{name}", function


PUBLIC = dict(public_objects())


@pytest.mark.parametrize("name", sorted(PUBLIC))
def test_public_docstrings_have_every_section(name):
    doc = inspect.getdoc(PUBLIC[name]) or ""
    sections = ("Attributes:", "Example:") if inspect.isclass(PUBLIC[name]) else (
        "Arguments:", "Returns:", "Raises:", "Example:")
    missing = [section for section in sections if f"\n{section}\n" not in doc]
    assert not missing and ">>>" in doc, f"{name} lacks {missing or 'an example'}"


def returns_section(function):
    doc = function.__doc__
    return doc[doc.index("\nReturns:\n"):doc.index("\nRaises:\n")]


@pytest.mark.parametrize("function, keys", [
    (corvex_core.max_stabilizer_fidelity, lambda: corvex_core.max_stabilizer_fidelity(corvex.t_state(), 1, 2)),
    (corvex_core.run_decomposition_search,
     lambda: corvex_core.run_decomposition_search(corvex.t_state(), 1, 2, 1, max_proposals=10, verbose=False)),
    (corvex_core.run_sa_pauli_expansion, lambda: corvex_core.run_sa_pauli_expansion(
        corvex.t_state(), 1, 2, 1, [], num_iterations_at_temp=1, min_temperature=0.5, enable_tracing=True)[5][0]),
], ids=["max_stabilizer_fidelity", "run_decomposition_search", "run_sa_pauli_expansion trace"])
def test_the_returns_section_names_every_key_of_the_result(function, keys):
    section = returns_section(function)
    assert [key for key in keys() if not re.search(rf"\b{key}\b", section)] == []
