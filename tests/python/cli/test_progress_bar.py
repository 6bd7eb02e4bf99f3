"""The command's progress bar: drawn on standard error when it is a terminal, never
otherwise; the module's log lines still come through."""

import os
import pty
import re
import subprocess
import sys

import pytest

import corvex.runtime.progress_bar
from corvex.cli import main

pytest.importorskip("tqdm")

BAR = re.compile(r"(F_max search|closest state|annealing|decomposition search|extent): +\d+%\|")

COMMANDS = {
    "fidelity": ["fidelity", "--state", "t", "--copies", "6"],
    "decompose": ["decompose", "--state", "t", "--copies", "3", "--max-proposals", "20000"],
    "decompose sa": ["decompose", "--state", "t", "--copies", "2", "--method", "sa", "--iterations", "50"],
}


@pytest.mark.parametrize("command", COMMANDS.values(), ids=COMMANDS.keys())
@pytest.mark.parametrize("terminal", [True, False])
def test_a_bar_only_on_a_terminal(monkeypatch, capfd, command, terminal):
    monkeypatch.setattr(corvex.runtime.progress_bar, "stderr_is_terminal", lambda: terminal)
    assert main(command) == 0
    out, err = capfd.readouterr()
    assert bool(BAR.search(err)) == terminal
    assert not BAR.search(out)
    # The log lines of the module pass, whole, with or without the bar.
    assert re.search(r"(^|\r)(Exhaustive stabilizer fidelity search|Decomposition search|SA Pauli Expansion "
                     r"Initial)[^\r]*\n", err, re.MULTILINE)


def test_quiet_keeps_the_bar_and_drops_the_log(monkeypatch, capfd):
    monkeypatch.setattr(corvex.runtime.progress_bar, "stderr_is_terminal", lambda: True)
    assert main(["fidelity", "--state", "t", "--copies", "6", "--quiet"]) == 0
    err = capfd.readouterr().err
    assert BAR.search(err) and "Exhaustive" not in err


@pytest.mark.parametrize("seconds, text", [(None, "estimating"), (float("nan"), "estimating"), (4.4, "4s left"),
                                           (187, "3m07s left"), (3720, "1h02m left")])
def test_time_left(seconds, text):
    assert corvex.runtime.progress_bar.time_left(seconds) == text


def test_a_pseudo_terminal_gets_the_bar():
    controller, terminal = pty.openpty()
    try:
        child = subprocess.Popen([sys.executable, "-m", "corvex", "fidelity", "--state", "t", "--copies", "6"],
                                 stdout=subprocess.PIPE, stderr=terminal, env={**os.environ,
                                                                               "PYTHONPATH": os.pathsep.join(sys.path)})
        os.close(terminal)
        terminal = None
        seen = b""
        while True:
            try:
                chunk = os.read(controller, 1 << 16)
            except OSError:  # the child has closed the terminal
                break
            if not chunk:
                break
            seen += chunk
        out, _ = child.communicate(timeout=300)
    finally:
        os.close(controller)
        if terminal is not None:
            os.close(terminal)
    assert child.returncode == 0
    assert BAR.search(seen.decode(errors="replace"))
    assert out.startswith(b"Stabilizer fidelity of t^6")
