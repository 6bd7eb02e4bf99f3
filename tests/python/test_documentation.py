"""The examples of the README, of the pages under docs/ and of the docstrings, run as
they are written; the reference headings of docs/python.md, against the signatures of
the functions they name; and the pages themselves, built into a site.

README.md and every docs/*.md page hold four kinds of fenced blocks: Python sessions
(```python with >>> prompts, run by doctest; a ```python block without prompts holds
imports that every session of the same page starts from), commands (a block whose first
line is `$ corvex ...`, run through the command's main; the block shows standard error,
then standard output), what an example writes to standard error (a block after the marker
comment STDERR_MARKER, compared with what the Python session just before it wrote), the
shell commands of set-up and development, which are not run here, and scripts (a ```python
block whose first line names the script), run with python3 as a file of their own, their
standard output compared with the block after the marker comment STDOUT_MARKER; those for a
machine this suite does not have (a batch cluster) are compiled only.
"""

import ast
import contextlib
import doctest
import importlib
import inspect
import io
import json
import os
import pkgutil
import re
import shlex
import subprocess
import sys
import tomllib
from html.parser import HTMLParser
from pathlib import Path

import numpy as np
import pytest

import corvex
import corvex_core
from corvex import cli
from corvex.base import (catalogue, density_matrix, finite_numbers, optional, qasm_program, qasm_text, stabilizer,
                         states_in, target_digest, weyl_strings)
from corvex.circuits import preparation, stabilizers_out
from corvex.decomposition import (exact_verify, file_schema, files, rank, records, results, search, small_ranks,
                                  symmetry_split, verify)
from corvex.distributed import robustness as distributed_robustness
from corvex.distributed import searches as distributed_searches
from corvex.extent import extent
from corvex.magic import entropies
from corvex.plots import figures
from corvex.cli import main

ROOT = Path(__file__).resolve().parents[2]
README = ROOT / "README.md"
DOCS = ROOT / "docs"
# The pages whose blocks are examples, by their path from the project root.
PAGES = {path.relative_to(ROOT).as_posix(): path for path in [README, *sorted(DOCS.glob("*.md"))]}
STDERR_MARKER = "<!-- standard error of the example above -->"
STDOUT_MARKER = "<!-- standard output of the script above -->"
# The shell commands of set-up and development (they install, build and test).
NOT_RUN = re.compile(r"^(bash scripts/|cmake |PYTHONPATH=)")
# A script, named in its first line: "# local_cluster.py: ...".
SCRIPT = re.compile(r"^# ([\w.-]+\.py): ")
# The scripts for a machine this suite does not have, compiled but not run.
ELSEWHERE = {"run_on_slurm.py": "needs a Slurm cluster"}
FLAGS = doctest.ELLIPSIS


class Block:
    def __init__(self, page, line, info, text, marker):
        self.page, self.line, self.info, self.text, self.marker = page, line, info, text, marker

    @property
    def id(self):
        return f"{self.page}:{self.line}"

    @property
    def kind(self):
        if self.info == "python":
            if SCRIPT.match(self.text):
                return "script"
            return "session" if ">>>" in self.text else "setup"
        if self.info == "" and self.marker == STDERR_MARKER:
            return "stderr"
        if self.info == "" and self.marker == STDOUT_MARKER:
            return "stdout"
        if self.info == "" and self.text.startswith("$ corvex"):
            return "command"
        if self.info == "" and all(NOT_RUN.match(line) for line in self.text.splitlines() if line):
            return "not run"
        return "unknown"


def page_blocks(page):
    """The fenced blocks of a page, in order."""
    lines = PAGES[page].read_text().splitlines(keepends=True)
    blocks = []
    i = 0
    while i < len(lines):
        if lines[i].startswith("```"):
            start = i
            end = next(j for j in range(i + 1, len(lines)) if lines[j].startswith("```"))
            previous = next((lines[j].strip() for j in range(start - 1, -1, -1) if lines[j].strip()), "")
            blocks.append(Block(page, start + 1, lines[i][3:].strip(), "".join(lines[start + 1:end]),
                                previous if previous in (STDERR_MARKER, STDOUT_MARKER) else None))
            i = end
        i += 1
    return blocks


PAGE_BLOCKS = {page: page_blocks(page) for page in PAGES}
BLOCKS = [block for blocks in PAGE_BLOCKS.values() for block in blocks]


def namespace(page):
    """The names a session of the page starts from: those of the page's setup blocks."""
    names = {}
    for block in PAGE_BLOCKS[page]:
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


def test_every_block_is_an_example_or_a_set_up_command():
    assert {"README.md", "docs/index.md", "docs/command.md", "docs/python.md"} <= set(PAGES)
    unknown = [block.id for block in BLOCKS if block.kind == "unknown"]
    assert not unknown, f"blocks of no known kind at {unknown}"
    kinds = [block.kind for block in BLOCKS]
    assert kinds.count("session") >= 8 and kinds.count("command") >= 5
    for blocks in PAGE_BLOCKS.values():
        for i, block in enumerate(blocks):
            if block.kind == "stderr":
                assert i > 0 and blocks[i - 1].kind == "session", f"the block at {block.id} follows no Python session"
            if block.kind == "stdout":
                assert i > 0 and blocks[i - 1].kind == "script", f"the block at {block.id} follows no script"
        if any(block.kind == "session" for block in blocks):
            assert any(block.kind == "setup" for block in blocks), f"{blocks[0].page} has sessions but no imports"


SCRIPTS = [(block, blocks[i + 1] if i + 1 < len(blocks) and blocks[i + 1].kind == "stdout" else None)
           for blocks in PAGE_BLOCKS.values() for i, block in enumerate(blocks) if block.kind == "script"]


def imported_modules(code):
    """The top-level packages a script imports."""
    tree = ast.parse(code)
    return sorted({alias.name.split(".")[0] for node in ast.walk(tree) if isinstance(node, ast.Import)
                   for alias in node.names} |
                  {node.module.split(".")[0] for node in ast.walk(tree)
                   if isinstance(node, ast.ImportFrom) and node.module and not node.level})


@pytest.mark.parametrize("block, stdout", SCRIPTS, ids=[b.id for b, _ in SCRIPTS])
def test_scripts_run_as_files(block, stdout, tmp_path):
    """As a user runs them: a file of its own is the main module, which worker processes
    started by the script (Dask's) import again."""
    compile(block.text, block.id, "exec")
    name = SCRIPT.match(block.text)[1]
    if name in ELSEWHERE:
        assert stdout is None
        pytest.skip(f"{name} {ELSEWHERE[name]}")
    for module in imported_modules(block.text):
        pytest.importorskip(module)
    script = tmp_path / name
    script.write_text(block.text)
    # Where this suite finds corvex and corvex_core (a build folder and the sources, say),
    # then the PYTHONPATH it was given, made absolute.
    folders = [Path(corvex_core.__file__).parent, Path(corvex.__file__).parents[1],
               *(Path(folder) for folder in os.environ.get("PYTHONPATH", "").split(os.pathsep) if folder)]
    path = os.pathsep.join(str(folder.resolve()) for folder in folders)
    ran = subprocess.run([sys.executable, str(script)], cwd=tmp_path, capture_output=True, text=True,
                         env={**os.environ, "PYTHONPATH": path}, timeout=600)
    assert ran.returncode == 0, ran.stderr
    assert stdout is not None, f"the script at {block.id} is followed by no block of its output"
    compare(stdout.text, ran.stdout)


SESSIONS = [(block, blocks[i + 1] if i + 1 < len(blocks) and blocks[i + 1].kind == "stderr" else None)
            for blocks in PAGE_BLOCKS.values() for i, block in enumerate(blocks) if block.kind == "session"]


@pytest.mark.parametrize("block, stderr", SESSIONS, ids=[b.id for b, _ in SESSIONS])
def test_python_session(block, stderr, capfd):
    test = doctest.DocTestParser().get_doctest(block.text, namespace(block.page), block.id,
                                               str(PAGES[block.page]), block.line)
    failures = run_doctest(test)
    assert not failures, failures
    if stderr is not None:
        compare(stderr.text, capfd.readouterr().err)


COMMANDS = [block for block in BLOCKS if block.kind == "command"]


@pytest.mark.parametrize("block", COMMANDS, ids=[b.id for b in COMMANDS])
def test_command(block, capfd, tmp_path, monkeypatch):
    command, expected = block.text.split("\n", 1)
    monkeypatch.chdir(tmp_path)  # where --save writes
    assert main(shlex.split(command)[2:]) == 0
    out, err = capfd.readouterr()
    compare(expected, err + out)


def heading_anchor(heading):
    """The anchor MkDocs (and GitHub, for headings of words) gives a Markdown heading."""
    text = re.sub(r"[^\w\s-]", "", heading.replace("`", "")).strip().lower()
    return re.sub(r"[-\s]+", "-", text)


def anchors(path):
    return {heading_anchor(line.lstrip("#")) for line in path.read_text().splitlines()
            if re.match(r"#{1,6} ", line)}


LINK = re.compile(r"\]\(([^)\s]+)\)")


@pytest.mark.parametrize("page", sorted(PAGES))
def test_links_between_pages_reach_a_page_and_a_heading(page):
    """README.md links to the pages (which MkDocs does not check), the pages to each other
    (never outside docs/, which MkDocs cannot build), both to headings that exist."""
    broken = []
    for target in sorted(set(LINK.findall(PAGES[page].read_text()))):
        if re.match(r"[a-z]+:", target):
            continue  # a link to a website
        file, _, anchor = target.partition("#")
        path = (PAGES[page].parent / file).resolve() if file else PAGES[page]
        if not path.is_file() or (page != "README.md" and not path.is_relative_to(DOCS)):
            broken.append(target)
        elif anchor and anchor not in anchors(path):
            broken.append(target)
    assert not broken, f"{page} links to {broken}"


class _Html(HTMLParser):
    """The text of a built page outside code and math (and outside the markdown cells of a
    notebook, which MathJax reads whole), its math elements, the code of its blocks, and
    the entries of its sidebar (the table of contents)."""

    def __init__(self, html):
        super().__init__(convert_charrefs=True)
        self.prose, self.code, self.math, self.sidebar = [], [], [], []
        self._open = []  # (tag, what its text is) of the elements open
        self.feed(html)

    def _inside(self, kind):
        return any(what == kind for _, what in self._open)

    def handle_starttag(self, tag, attrs):
        classes = (dict(attrs).get("class") or "").split()
        what = ("math" if "arithmatex" in classes else
                # A notebook's cell is also kept, hidden, as the text its copy button copies.
                "code" if tag in ("code", "pre") or "clipboard-copy-txt" in classes else
                "cell" if "jp-MarkdownOutput" in classes else
                "sidebar" if "bs-sidebar" in classes else "link" if tag == "a" and self._inside("sidebar") else None)
        if what == "math":
            self.math.append(tag)
        if what == "link":
            self.sidebar.append("")
        if tag not in ("br", "img", "input", "link", "meta", "hr"):
            self._open.append((tag, what))

    def handle_endtag(self, tag):
        while self._open:
            if self._open.pop()[0] == tag:
                break

    def handle_data(self, data):
        if self._inside("link"):
            self.sidebar[-1] += data
        if self._inside("code") and not self._inside("math"):
            self.code.append(data)
        elif not (self._inside("math") or self._inside("cell")
                  or any(tag in ("script", "style") for tag, _ in self._open)):
            self.prose.append(data)


NOTEBOOKS = sorted(DOCS.glob("tutorial/*.ipynb"))


def test_the_pages_build_into_a_site_with_math_the_notebooks_and_a_sidebar_of_short_entries(tmp_path):
    """MkDocs builds every page, the notebooks too (mkdocs-jupyter), with their math for
    MathJax (pymdownx.arithmatex), each page and notebook in the navigation."""
    for module in ("mkdocs", "mkdocs_jupyter", "pymdownx"):
        pytest.importorskip(module)
    yaml = pytest.importorskip("yaml")
    site = tmp_path / "site"
    built = subprocess.run([sys.executable, "-m", "mkdocs", "build", "--strict", "--site-dir", str(site)],
                           cwd=ROOT, capture_output=True, text=True)
    assert built.returncode == 0, built.stderr
    config = yaml.safe_load((ROOT / "mkdocs.yml").read_text())
    navigation = {next(iter(entry.values())) for entry in config["nav"]}
    pages = {path.relative_to(DOCS).as_posix() for path in [*DOCS.glob("*.md"), *NOTEBOOKS]}
    assert NOTEBOOKS and navigation == pages
    built_pages = {}
    for name in pages:
        html = site / ("index.html" if name == "index.md" else f"{name.rsplit('.', 1)[0]}/index.html")
        assert html.is_file(), f"{name} was not built"
        built_pages[name] = _Html(html.read_text())
    for name, page in built_pages.items():
        # Math left as $...$ is math that arithmatex missed (a $ in code is code).
        assert "$" not in "".join(page.prose), f"{name} shows a $ outside code and math"
        long = [entry.strip() for entry in page.sidebar if len(entry.strip()) > 60 or re.match(r"\w+\(", entry.strip())]
        assert page.sidebar and not long, f"the sidebar of {name} holds long entries: {long}"
    # Inline math and displayed formulas, for MathJax.
    for name, spans, divs in (("python.md", 10, 3), ("command.md", 5, 0)):
        math = built_pages[name].math
        assert math.count("span") >= spans and math.count("div") >= divs, f"docs/{name} lacks math: {math}"
    for notebook in NOTEBOOKS:
        # Compared without white space, which the highlighter splits and joins its own way.
        code = "".join("".join(built_pages[notebook.relative_to(DOCS).as_posix()].code).split())
        cells = [cell for cell in json.loads(notebook.read_text())["cells"] if cell["cell_type"] == "code"]
        assert cells
        for cell in cells:
            source = "".join("".join(cell["source"]).split())
            assert source in code, f"{notebook.name} is shown without the cell {source[:60]!r}"


def help_texts():
    """{command: its --help} for the command itself ("") and each of its commands."""
    from corvex.cli.dispatch import COMMANDS
    texts = {}
    for command in ("", *COMMANDS):
        out = io.StringIO()
        with contextlib.redirect_stdout(out), pytest.raises(SystemExit) as exited:
            main([command, "--help"] if command else ["--help"])
        assert exited.value.code == 0
        texts[command] = out.getvalue()
    return texts


OPTIONAL_GROUPS = set(tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]["optional-dependencies"])
# An install hint, as the messages and help texts write it: pip install ".[group]" (the
# quotes escaped in a string literal, the group a placeholder in optional.py's).
INSTALL_HINT = re.compile(r"""pip\s+install\s+(\S+)""")


def install_hint_problems(text):
    """The install hints of `text` that are not ".[group]" of an optional group."""
    problems = []
    for hint in INSTALL_HINT.findall(text):
        form = re.fullmatch(r"\.\[(\w+|\{group\})\]", hint.replace("\\", "").lstrip("`'\"").rstrip("`'\".,;)"))
        if not form or (form[1] != "{group}" and form[1] not in OPTIONAL_GROUPS):
            problems.append(hint)
    return problems


def test_help_texts_name_only_what_exists():
    """Installs from a source checkout (the project is not on a package index), and only
    decomposition records that ship."""
    texts = help_texts()
    assert set(optional.GROUPS.values()) <= OPTIONAL_GROUPS
    assert {command: install_hint_problems(text) for command, text in texts.items()
            if install_hint_problems(text)} == {}
    sources = {path.relative_to(ROOT).as_posix(): path.read_text() for path in (ROOT / "python").rglob("*.py")}
    assert any(INSTALL_HINT.search(text) for text in sources.values())
    assert {name: install_hint_problems(text) for name, text in sources.items() if install_hint_problems(text)} == {}
    known = set(corvex.known_decompositions())
    named = set()
    for text in texts.values():
        # The records an example passes to --known, and those the option's help lists
        # ("h^1..8", "qutrit-ccz^1").
        named |= set(re.findall(r"--known\s+([a-z][\w-]*\^\d+)", text))
        listed = re.search(r"^\s+--known LABEL(.*?)(?=\n\s+-|\Z)", text, re.S | re.M)
        for state, first, last in re.findall(r"([a-z][\w-]*)\^(\d+)(?:\.\.(\d+))?", listed[1] if listed else ""):
            named |= {f"{state}^{copies}" for copies in range(int(first), int(last or first) + 1)}
    assert "h^6" in named and named <= known, f"the help names records that do not ship: {sorted(named - known)}"


def command_modules():
    """The module of the command and, once it is a package, every module in it."""
    modules = [cli]
    if hasattr(cli, "__path__"):
        modules += [importlib.import_module(info.name)
                    for info in pkgutil.walk_packages(cli.__path__, f"{cli.__name__}.")]
    return modules


def docstring_tests():
    """The doctests of the docstrings of the corvex modules and of corvex_core's functions."""
    names = {"np": np, "corvex": corvex, "corvex_core": corvex_core}
    finder = doctest.DocTestFinder()
    modules = (catalogue, *command_modules(), files, distributed_robustness, distributed_searches, extent, entropies,
               figures, results, search, rank, records, small_ranks, stabilizer, verify, exact_verify, symmetry_split,
               weyl_strings, optional, preparation, stabilizers_out, states_in, finite_numbers, target_digest,
               file_schema, density_matrix, qasm_program, qasm_text)
    tests = [test for module in modules for test in finder.find(module, extraglobs=names) if test.examples]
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
    """The public functions and classes of the corvex modules (the command's own module,
    or package and its submodules, aside) and the functions of corvex_core."""
    for module in (catalogue, files, distributed_robustness, distributed_searches, extent, entropies, figures, results,
                   search, rank, records, small_ranks, stabilizer, verify, exact_verify, symmetry_split, weyl_strings,
                   optional, preparation, stabilizers_out, states_in, finite_numbers, target_digest, file_schema,
                   density_matrix, qasm_program, qasm_text):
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


_NO_DEFAULT = object()
# A reference section of docs/python.md: the heading "## `name`" (short, for the sidebar),
# then the signature alone on the first line of text, "`name(parameters)`", the
# parameters as a def line writes them; ", ...)" ends one that lists only the first ones.
REFERENCE_HEADING = re.compile(r"^## `(\w+)`\s*$")
SIGNATURE_LINE = re.compile(r"^`(\w+)\((.*)\)`\s*$")


def reference_signatures(text):
    """[(name, the signature's first line or None)] of the reference headings of a page."""
    lines = text.splitlines()
    found = []
    for i, line in enumerate(lines):
        heading = REFERENCE_HEADING.match(line)
        if heading:
            first = next((following for following in lines[i + 1:] if following.strip()), "")
            signature = SIGNATURE_LINE.match(first)
            found.append((heading[1], signature[2] if signature and signature[1] == heading[1] else None))
    return found


REFERENCE_HEADINGS = reference_signatures(PAGES["docs/python.md"].read_text())


def test_every_reference_heading_is_followed_by_its_signature():
    assert len(REFERENCE_HEADINGS) >= 8
    assert [name for name, signature in REFERENCE_HEADINGS if signature is None] == []


def _top_level_split(text):
    """`text` cut at the commas outside brackets."""
    pieces, depth, start = [], 0, 0
    for i, char in enumerate(text):
        depth += (char in "([{") - (char in ")]}")
        if char == "," and depth == 0:
            pieces.append(text[start:i])
            start = i + 1
    return [piece.strip() for piece in pieces + [text[start:]] if piece.strip()]


def documented_parameters(text):
    """[(name, keyword only, default)] of a heading's parameters, and whether the
    heading lists only the first ones."""
    partial = text.endswith("...")
    arguments = ast.parse(f"def f({text[:-3].rstrip(', ') if partial else text}): pass").body[0].args
    positional = [_NO_DEFAULT] * (len(arguments.args) - len(arguments.defaults)) + arguments.defaults
    keyword = [_NO_DEFAULT if value is None else value for value in arguments.kw_defaults]
    parameters = [(a.arg, False, d) for a, d in zip(arguments.args, positional)]
    parameters += [(a.arg, True, d) for a, d in zip(arguments.kwonlyargs, keyword)]
    return [(name, only, d if d is _NO_DEFAULT else ast.literal_eval(d)) for name, only, d in parameters], partial


def actual_parameters(function):
    """[(name, keyword only, default)] of a Python function or of a binding of the module."""
    if not hasattr(function, "__nb_signature__"):
        return [(parameter.name, parameter.kind is inspect.Parameter.KEYWORD_ONLY,
                 _NO_DEFAULT if parameter.default is inspect.Parameter.empty else parameter.default)
                for parameter in inspect.signature(function).parameters.values()]
    text, _, defaults = function.__nb_signature__[0]
    parameters, keyword_only = [], False
    for piece in _top_level_split(text[text.index("(") + 1:text.rindex(") ->")]):
        if piece == "*":
            keyword_only = True
            continue
        name, _, default = piece.partition(" = ")
        value = _NO_DEFAULT if not default else (defaults[int(default[1:])] if default.startswith("\\")
                                                 else ast.literal_eval(default))
        parameters.append((name.split(":")[0].strip(), keyword_only, value))
    return parameters


@pytest.mark.parametrize("name, parameters", REFERENCE_HEADINGS, ids=[name for name, _ in REFERENCE_HEADINGS])
def test_the_reference_headings_give_each_function_as_it_is(name, parameters):
    function = getattr(corvex, name, None) or getattr(corvex_core, name)
    documented, partial = documented_parameters(parameters)
    actual = actual_parameters(function)
    assert documented == (actual[:len(documented)] if partial else actual)
