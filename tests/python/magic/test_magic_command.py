"""`corvex magic`: the measures it reports, the ones it leaves out, and its JSON."""

import json
import math

import numpy as np
import pytest

import corvex
import reference_magic as reference
from corvex.cli import main


def run_json(capfd, *arguments):
    assert main(["magic", *arguments, "--json", "--quiet"]) == 0
    return json.loads(capfd.readouterr().out)


def test_qutrit_state_reports_every_measure_against_references(capfd):
    report = run_json(capfd, "--state", "norrell", "--copies", "2")
    state, n, p = corvex.named_state("norrell", 2)
    assert (report["n"], report["p"], report["left_out"]) == (2, 3, {})
    assert report["sre_1"] == pytest.approx(reference.stabilizer_renyi(state, n, p, 1), abs=1e-10)
    assert report["sre_2"] == pytest.approx(reference.stabilizer_renyi(state, n, p, 2), abs=1e-10)
    assert report["linear_stabilizer_entropy"] == pytest.approx(reference.linear_stabilizer_entropy(state, n, p))
    assert report["mana"] == pytest.approx(2 * math.log(5 / 3), abs=1e-12)
    overlaps = np.abs(corvex.all_stabilizer_states(n, p).conj() @ state) ** 2
    assert report["f_max"] == pytest.approx(overlaps.max(), abs=1e-12)
    assert report["extent_lower_bound"] <= report["extent"] <= report["extent_upper_bound"]
    assert report["extent"] >= 1 / report["f_max"] - 1e-9


def test_qubits_leave_mana_out_and_large_states_leave_the_searches_out(capfd):
    report = run_json(capfd, "--state", "t")
    assert report["left_out"] == {"mana": "defined for odd p only"}
    assert report["sre_2"] == pytest.approx(math.log(4 / 3))
    report = run_json(capfd, "--state", "haar", "--qudits", "9", "--dimension", "2", "--threads", "1")
    assert set(report["left_out"]) == {"fidelity", "extent", "mana"}
    assert "more than the 81284860800 of 7 qubits" in report["left_out"]["fidelity"]
    assert report["sre_2"] > 0


def test_text_report_names_each_measure(capfd):
    assert main(["magic", "--state", "strange", "--quiet"]) == 0
    out = capfd.readouterr().out
    assert out.startswith("Magic of strange (n=1, p=3), logarithms natural\n")
    for line in ("  F_max  0.5  ", "  M_2    0.69314718", "  mana   0.51082562    log sum_u |W(u)|"):
        assert line in out


def test_samples_estimate_the_entropies_with_error_bars_and_log2_gives_bits(capfd):
    exact = run_json(capfd, "--state", "norrell", "--copies", "2")
    sampled = run_json(capfd, "--state", "norrell", "--copies", "2", "--samples", "400", "--seed", "5")
    assert (sampled["samples"], sampled["seed"]) == (400, 5)
    for field in ("sre_1", "sre_2"):
        assert abs(sampled[field] - exact[field]) <= 5 * sampled[f"{field}_standard_error"] + 1e-12
    bits = run_json(capfd, "--state", "norrell", "--copies", "2", "--log2")
    assert bits["log_base"] == 2
    for field in ("sre_1", "sre_2", "mana"):
        assert bits[field] == pytest.approx(exact[field] / math.log(2), rel=1e-12)
    assert bits["linear_stabilizer_entropy"] == exact["linear_stabilizer_entropy"]


def test_exact_runs_the_transform_measures_past_the_limit_after_a_projection(capfd, monkeypatch):
    from corvex.cli import magic as magic_command
    # n p^(2n) = 162 for two qutrits: past a limit of 100.
    monkeypatch.setattr(magic_command, "TRANSFORM_WORK", 100)
    report = run_json(capfd, "--state", "norrell", "--copies", "2")
    for name in ("stabilizer Renyi entropies", "mana"):
        reason = report["left_out"][name]
        assert reason.startswith("n p^(2n) = 162 exceeds 100: about ") and reason.endswith("; --exact computes it")
        assert "on one thread" in reason and "(projected from 8 rows)" in reason
    exact = run_json(capfd, "--state", "norrell", "--copies", "2", "--exact")
    state, n, p = corvex.named_state("norrell", 2)
    assert exact["left_out"] == {}
    assert exact["sre_2"] == pytest.approx(reference.stabilizer_renyi(state, n, p, 2), abs=1e-10)
    assert exact["mana"] == pytest.approx(2 * math.log(5 / 3), abs=1e-12)
    # Without --quiet the projection goes to standard error, before the run.
    assert main(["magic", "--state", "norrell", "--copies", "2", "--exact", "--json", "--threads", "2"]) == 0
    captured = capfd.readouterr()
    assert "corvex magic: exact mana, n p^(2n) = 162 exceeds 100: about " in captured.err
    assert " on 2 threads (projected from 8 rows)" in captured.err
    assert json.loads(captured.out)["mana"] == pytest.approx(exact["mana"], abs=1e-14)
