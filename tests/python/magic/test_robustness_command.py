import json
import math
import re

import numpy as np
import pytest

from corvex.cli.dispatch import main


def run(capfd, *argv):
    try:
        status = main(list(argv))
    except SystemExit as exited:  # the parser's own refusals
        status = exited.code
    out, err = capfd.readouterr()
    return status, out, err


@pytest.mark.parametrize("level", [0.0, 0.2, 0.5])
def test_depolarised_t_state_json(capfd, level):
    status, out, err = run(capfd, "robustness", "--state", "t", "--mixed-with-identity", str(level), "--json",
                           "--quiet")
    assert status == 0 and err == ""
    report = json.loads(out)
    assert (report["state"], report["n"], report["p"], report["converged"]) == ("t", 1, 2, True)
    # One qubit: R = max(1, |x| + |y| + |z|) of the Bloch vector (1 - P)(1, 1, 0)/sqrt 2.
    assert report["value"] == pytest.approx(max(1.0, (1 - level) * math.sqrt(2)), abs=1e-8)
    assert report["lower_bound"] <= report["value"] == report["upper_bound"]
    assert report["mixed_with_identity"] == level and len(report["history"]) == report["iterations"]


def test_text_report_log_and_saved_certificates(capfd, tmp_path):
    path = tmp_path / "t2.npz"
    status, out, err = run(capfd, "robustness", "--state", "t", "--copies", "2", "--mixed-with-identity", "0.1",
                           "--threads", "1", "--save", str(path))
    assert status == 0
    lines = out.splitlines()
    assert lines[0] == "Robustness of magic of t^2 (n=2, p=2, mixed with identity 0.1)"
    assert re.fullmatch(r"  bracket    \S+ <= R <= \S+  \(width \S+, relative \S+\)", lines[2])
    assert lines[-1] == f"  saved states, coefficients, witness and bounds to {path}"
    assert err.startswith("robustness iteration 1: ")
    with np.load(path) as saved:
        states, coefficients = saved["states"], saved["coefficients"]
        rebuilt = np.einsum("j,ja,jb->ab", coefficients, states, states.conj())
        np.testing.assert_allclose(rebuilt, saved["rho"], atol=1e-10)
        assert np.abs(coefficients).sum() == pytest.approx(float(saved["upper_bound"]), rel=1e-12)
        assert np.vdot(saved["dual_witness"], saved["rho"]).real == pytest.approx(float(saved["lower_bound"]))


@pytest.mark.parametrize("option, message", [
    (["--mixed-with-identity", "1.5"], "must lie in \\[0, 1\\]"),
    (["--tol", "2"], "--tol: must be below 1"),
    (["--tol", "0"], "must be positive"),
    (["--time-limit", "-1"], "must be positive"),
])
def test_bad_options_give_one_error_line(capfd, option, message):
    status, out, err = run(capfd, "robustness", "--state", "t", *option, "--quiet")
    assert (status, out) == (2, "") and err.count("\n") == 1 and re.search(message, err), err


def test_an_open_bracket_is_shown_as_one_with_its_reason_and_the_file_written(capfd, tmp_path):
    # T^5 with a time limit that has passed when it is first looked at, on any machine.
    path = tmp_path / "t5"
    status, out, _ = run(capfd, "robustness", "--state", "t", "--copies", "5", "--time-limit", "1e-9", "--quiet",
                         "--save", str(path))
    assert status == 0
    lines = out.splitlines()
    assert re.fullmatch(r"  R          not known: \S+ <= R <= \S+", lines[1]), lines[1]
    assert "  not converged: the time limit ended the run before the tolerance 1e-08" in lines
    assert lines[-1] == f"  saved states, coefficients, witness and bounds to {path}.npz"
    assert (tmp_path / "t5.npz").exists()
