"""The command under bad conditions: closed or full standard streams, output files
that cannot be written (refused before any search), and reports that must say only
what is true."""

import json
import os
import subprocess
import sys

import numpy as np
import pytest

from corvex.cli.extent import print_extent
from test_cli import run


def shell(command):
    """Runs `command` (a `corvex` command line, with redirections) in bash."""
    environment = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}
    line = command.replace("corvex ", f"{sys.executable} -m corvex ", 1)
    return subprocess.run(["bash", "-c", line], capture_output=True, text=True, env=environment, timeout=120)


# ---- standard streams ----

STREAMS = {
    "stdout closed": ("corvex fidelity --state ccz >&-", 141, False),
    "stdout closed, quiet": ("corvex fidelity --state ccz --quiet >&-", 141, False),
    "stderr closed, quiet": ("corvex fidelity --state ccz --quiet 2>&-", 0, True),
    "stderr closed": ("corvex fidelity --state ccz 2>&-", 0, True),
    "stderr full": ("corvex fidelity --state ccz 2>/dev/full", 0, True),
    "stderr full, decomposition": ("corvex decompose --state t --copies 2 2>/dev/full", 0, True),
    "stderr closed, save": ("corvex decompose --state t --copies 2 --save {dir}/d.npz 2>&-", 0, True),
}


@pytest.mark.parametrize("command, status, reported", STREAMS.values(), ids=STREAMS.keys())
def test_closed_or_full_streams(tmp_path, command, status, reported):
    done = shell(command.format(dir=tmp_path))
    assert done.returncode == status, done.stderr
    assert "Traceback" not in done.stderr
    if reported:
        assert done.stdout.startswith("Stabilizer ")
    if "--save" in command:
        with np.load(tmp_path / "d.npz") as saved:  # the module's log went nowhere near it
            assert saved["basis"].shape == (2, 4)


def test_a_full_standard_error_keeps_the_extent_report():
    pytest.importorskip("clarabel")
    done = shell("corvex extent --state t 2>/dev/full")
    assert done.returncode == 0 and done.stdout.startswith("Stabilizer extent of t")


# ---- output files, refused before any search ----

OUTPUTS = {
    "save into a missing directory": (["extent", "--save", "/nonexistent/x.npz"],
                                      "--save: the directory /nonexistent does not exist."),
    "save as a directory": (["rank", "--save", "{dir}/d.npz"], "--save: {dir}/d.npz is a directory."),
    "save without a name": (["decompose", "--save", "{dir}/"], "--save must name a file, got '{dir}/'."),
    "plot in an unknown format": (["extent", "--plot", "{dir}/x.xyz"], "--plot: matplotlib writes no .xyz files"),
    "plot without a name": (["fidelity", "--plot", ""], "--plot must name a file, got ''."),
    "plot into a missing directory": (["fidelity", "--plot", "/nonexistent/x.png"],
                                      "--plot: the directory /nonexistent does not exist."),
    "plot as a directory": (["fidelity", "--plot", "{dir}"], "--plot: {dir} is a directory."),
}


@pytest.mark.parametrize("argv, message", OUTPUTS.values(), ids=OUTPUTS.keys())
def test_outputs_that_cannot_be_written_are_refused_before_the_search(tmp_path, capfd, argv, message):
    pytest.importorskip("matplotlib")
    if "d.npz" in argv[-1]:
        (tmp_path / "d.npz").mkdir()
    argv = [arg.format(dir=tmp_path) for arg in argv]
    existing = sorted(tmp_path.iterdir())
    # 9 qubits: a search would take minutes, so the refusal must come first.
    status, out, err = run(capfd, *argv, "--state", "t", "--copies", "9")
    assert status == 2 and out == ""
    assert len(err.splitlines()) == 1 and err.startswith(f"corvex: error: {message.format(dir=tmp_path)}")
    assert sorted(tmp_path.iterdir()) == existing


def test_a_read_only_directory_is_refused(tmp_path, capfd):
    if os.geteuid() == 0:
        pytest.skip("root writes anywhere")
    tmp_path.chmod(0o500)
    status, _, err = run(capfd, "decompose", "--state", "t", "--save", str(tmp_path / "x.npz"))
    assert status == 2 and "is not writable" in err


# ---- what reports say ----

def test_the_extent_reports_the_file_it_saved(tmp_path, capfd):
    pytest.importorskip("clarabel")
    path = tmp_path / "out5"
    status, out, _ = run(capfd, "extent", "--state", "t", "--save", str(path), "--json", "--quiet")
    report = json.loads(out)
    assert status == 0 and report["saved"] == f"{path}.npz" and (tmp_path / "out5.npz").exists()
    status, out, _ = run(capfd, "extent", "--state", "t", "--save", str(path), "--quiet")
    assert f"saved states, coefficients and bounds to {path}.npz" in out


REPORT = {"state": "s", "n": 3, "p": 2, "value": 98.55, "lower_bound": 5.84, "upper_bound": 98.55, "gap": 0.94,
          "tol": 1e-8, "terms": 8, "iterations": 3, "exhaustive_searches": 1, "elapsed_seconds": 5.0,
          "saved": None}


@pytest.mark.parametrize("converged, ended_by, expected", [
    (False, "time", "not converged: the time limit ended the run before the tolerance 1e-08"),
    (False, "precision", "not converged: the cone programs, solved as finely as they can be, no longer narrowed"),
    (True, "tolerance", "converged to the relative tolerance 1e-08"),
])
def test_the_extent_report_says_why_it_ended_and_shows_a_bracket_as_a_bracket(capsys, converged, ended_by, expected):
    print_extent({**REPORT, "converged": converged, "ended_by": ended_by})
    out = capsys.readouterr().out
    assert expected in out
    headline = out.splitlines()[1]
    if converged:
        assert headline.split() == ["xi", "98.55"]
    else:
        assert headline == "  xi         not known: 5.84 <= xi <= 98.55  (width 93, relative 0.94)"
        assert "time limit" not in out or ended_by == "time"


def test_a_tolerance_the_solver_cannot_reach_is_not_blamed_on_a_time_limit(capfd):
    pytest.importorskip("clarabel")
    status, out, _ = run(capfd, "extent", "--state", "t", "--copies", "3", "--tol", "1e-15", "--json", "--quiet")
    report = json.loads(out)
    assert status == 0
    assert report["ended_by"] == ("tolerance" if report["converged"] else "precision")


BAD_FLAGS = {
    "tol above 1": (["extent", "--tol", "2"], "argument --tol: must be below 1, got 2"),
    "tol of 1": (["extent", "--tol", "1"], "argument --tol: must be below 1, got 1"),
    "random seed beyond 64 bits": (["fidelity", "--state", "haar", "--random-seed", str(2**64)],
                                   "--random-seed must be at most 2^64 - 1, as --seed is."),
    "negative random seed": (["fidelity", "--state", "haar", "--random-seed", "-1"],
                             "--random-seed must be non-negative."),
}


@pytest.mark.parametrize("argv, message", BAD_FLAGS.values(), ids=BAD_FLAGS.keys())
def test_flags_out_of_range_are_refused_by_name(capfd, argv, message):
    status, _, err = run(capfd, *argv)
    assert status == 2 and message in err


@pytest.mark.parametrize("seed", [0, 2**64 - 1])
def test_the_random_seed_takes_the_range_of_the_seed(capfd, seed):
    status, out, _ = run(capfd, "fidelity", "--state", "haar", "--qudits", "1", "--random-seed", str(seed), "--quiet")
    assert status == 0 and out.startswith("Stabilizer fidelity of haar")


def test_a_file_whose_norm_a_double_cannot_hold_gets_the_scale_message(tmp_path, capfd):
    path = tmp_path / "big.npy"
    np.save(path, np.array([1e200, 1e200, 0, 0]))
    status, _, err = run(capfd, "fidelity", "--file", str(path))
    assert status == 2 and "squared norm, about 1e400, is outside the range a search can hold" in err
