"""The dispatcher: a run imports the module of its command and no other command's,
and still helps and refuses as the parser of every command does."""

import argparse
import json
import os
import subprocess
import sys

import pytest

from corvex.cli import build_parser, main

# Every command of `corvex`, each in the module of corvex.cli of its name.
COMMANDS = ["demo", "states", "fidelity", "decompose", "extent", "robustness", "rank", "verify", "magic"]

RUN = f"""
import json, sys
from corvex.cli import main
try:
    status = main(sys.argv[1:])
except SystemExit as exited:
    status = exited.code
print(json.dumps([status, [name for name in {COMMANDS!r} if "corvex.cli." + name in sys.modules]]))
"""


def commands_imported(*argv):
    """The exit status of `corvex ARGV` in a fresh interpreter, and the commands whose
    modules it imported."""
    done = subprocess.run([sys.executable, "-c", RUN, *argv], capture_output=True, text=True, timeout=300,
                          env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert done.stdout, done.stderr
    return json.loads(done.stdout.splitlines()[-1])


@pytest.mark.parametrize("command", COMMANDS)
def test_a_command_imports_its_own_module_and_no_other_commands(command):
    assert commands_imported(command, "--help") == [0, [command]]


@pytest.mark.parametrize("argv, status", [(["--help"], 0), (["--version"], 0), (["no-such-command"], 2)],
                         ids=["help", "version", "unknown"])
def test_what_runs_no_command_imports_none(argv, status):
    assert commands_imported(*argv) == [status, []]


def test_verify_of_a_shipped_file_runs_without_the_searching_commands():
    assert commands_imported("verify", "--known", "h^2") == [0, ["verify"]]


def parser_of(name):
    """The parser of every command, or of the command `name` within it."""
    parser = build_parser()
    if not name:
        return parser
    return next(a for a in parser._actions if isinstance(a, argparse._SubParsersAction)).choices[name]


@pytest.mark.parametrize("name", ["", *COMMANDS])
def test_the_help_is_that_of_the_parser_of_every_command(capfd, name):
    with pytest.raises(SystemExit) as exited:
        main(([name] if name else []) + ["--help"])
    assert exited.value.code == 0
    assert capfd.readouterr().out == parser_of(name).format_help()


@pytest.mark.parametrize("argv", [["no-such-command"], ["-", "states"], ["verify", "--no-such-option"],
                                  ["--no-such-option", "states"]], ids=str)
def test_a_refusal_is_that_of_the_parser_of_every_command(capfd, argv):
    with pytest.raises(SystemExit) as exited:
        main(argv)
    refused = capfd.readouterr()
    with pytest.raises(SystemExit) as expected:
        parser_of("").parse_args(argv)
    assert (exited.value.code, refused) == (expected.value.code, capfd.readouterr())
