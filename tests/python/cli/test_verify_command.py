"""`corvex verify`, the decomposition files of `corvex rank`/`decompose --save` and the
statements of the rank report."""

import json

import pytest

from corvex.cli import main


def run(capfd, *argv):
    try:
        status = main([str(arg) for arg in argv])
    except SystemExit as exited:
        status = exited.code
    out, err = capfd.readouterr()
    return status, out, err


@pytest.fixture(scope="module")
def norrell_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("files") / "norrell2.json"
    assert main(["rank", "--state", "norrell", "--copies", "2", "--quiet", "--save", str(path)]) == 0
    return path


def test_rank_saves_a_file_that_verifies(capfd, norrell_file):
    capfd.readouterr()
    status, out, err = run(capfd, "verify", norrell_file)
    assert status == 0 and err == ""
    lines = out.splitlines()
    assert lines[0] == "Decomposition of norrell^2 (50 digits) into 3 stabilizer states (n=2, p=3)"
    assert lines[-1] == "  verified"
    residual = float(lines[1].split()[1])
    assert residual < 1e-40
    document = json.loads(norrell_file.read_text(encoding="utf-8"))
    assert document["method"] == "rank search: search" and document["settings"]["excluded"] == [1, 2]


def rewrite(path, tmp_path, change):
    document = json.loads(path.read_text(encoding="utf-8"))
    change(document)
    changed = tmp_path / "changed.json"
    changed.write_text(json.dumps(document, ensure_ascii=False), encoding="utf-8")
    return changed


def anticommuting(document):
    document["terms"][0]["generators"] = ["+ X I", "+ Z I"]


def too_few(document):
    document["terms"][1]["generators"] = document["terms"][1]["generators"][:1]


def changed_coefficient(document):
    document["terms"][2]["coefficient"][0] += 1e-3


def changed_phase(document):
    generators = document["terms"][0]["generators"]
    phase, rest = generators[0].split(" ", 1)
    generators[0] = ("ω " if phase == "+" else "+ ") + rest


def dependent(document):
    generators = document["terms"][0]["generators"]
    generators[1] = generators[0]


def other_target(document):
    document["target"]["state"] = "strange"


@pytest.mark.parametrize("change, reason", [
    (anticommuting, "term 0: generators 0 (+ X I) and 1 (+ Z I) do not commute"),
    (too_few, "term 1 has 1 generators; a state of n = 2 qudits needs 2"),
    (dependent, "term 0: the generators are not independent (rank 1 of 2)"),
    (changed_coefficient, "coefficient 2 differs from the re-solved one"),
    (changed_phase, "the terms do not span the target"),
    (other_target, "the target is not the one named"),
])
def test_verify_rejects_a_changed_file_with_its_reason(capfd, norrell_file, tmp_path, change, reason):
    status, out, err = run(capfd, "verify", rewrite(norrell_file, tmp_path, change))
    assert status == 1 and err == ""
    assert out.splitlines()[-1].startswith("  not verified: " + reason)
    assert "Traceback" not in out


def test_verify_rejects_truncated_json(capfd, norrell_file, tmp_path):
    cut = tmp_path / "cut.json"
    text = norrell_file.read_text(encoding="utf-8")
    cut.write_text(text[: len(text) // 2], encoding="utf-8")
    status, out, err = run(capfd, "verify", cut, "--json")
    assert status == 1 and err == ""
    verdict = json.loads(out)
    assert verdict["verified"] is False and "is not valid JSON" in verdict["reason"]


def test_decompose_reports_generators_and_saves_json(capfd, tmp_path):
    path = tmp_path / "t2.json"
    status, out, _ = run(capfd, "decompose", "--state", "t", "--copies", "2", "--terms", "2", "--quiet", "--json",
                         "--save", path)
    assert status == 0
    report = json.loads(out)
    assert len(report["generators"]) == 2 and all(len(g) == 2 for g in report["generators"])
    assert run(capfd, "verify", path)[0] == 0
    status, out, _ = run(capfd, "decompose", "--state", "t", "--copies", "2", "--terms", "2", "--quiet",
                         "--start", path)
    assert status == 0 and "ended by: exact" in out


def test_rank_report_says_what_each_k_means(capfd):
    status, out, _ = run(capfd, "rank", "--state", "h", "--copies", "4", "--max-terms", "3", "--max-proposals",
                         "2000", "--quiet")
    assert status == 0
    lines = out.splitlines()
    assert lines[2].split() == ["1", "excluded", "(exhaustive)"]
    # The last round is cut to the budget, so the search makes exactly 2000 proposals.
    assert lines[3].split()[0] == "2" and lines[3].endswith("  not found within 2,000 proposals")
    assert lines[-1] == "  no exact decomposition into at most 3 states was found"


def test_rank_with_no_time_left_says_so(capfd):
    # A Haar-random state: no shipped record gives a decomposition before any search.
    status, out, _ = run(capfd, "rank", "--state", "haar", "--qudits", "4", "--time-limit", "1e-9", "--quiet")
    assert status == 0
    assert out.splitlines()[-2:] == ["  no exact decomposition into at most 1 state was found",
                                     "  k = 2..16 not tried: the time limit ran out"]


def test_rank_with_no_time_left_still_has_the_shipped_record(capfd):
    status, out, _ = run(capfd, "rank", "--state", "h", "--copies", "4", "--time-limit", "1e-9", "--quiet")
    assert status == 0
    lines = out.splitlines()
    assert lines[2].split()[0] == "1" and lines[2].endswith("excluded (exhaustive)")
    assert lines[3].split()[0] == "4" and lines[3].endswith("found (the product of the shipped records)")
    assert lines[4] == "  smallest k found: 4 (an upper bound on the stabilizer rank)"


def test_rank_names_the_rank_when_k_minus_one_is_excluded(capfd):
    status, out, _ = run(capfd, "rank", "--state", "norrell", "--copies", "2", "--quiet")
    assert status == 0
    assert "  smallest k found: 3 (an upper bound on the stabilizer rank; k - 1 is excluded, so it is the rank)" \
        in out.splitlines()


def test_without_mpmath_the_command_names_the_group(capfd, monkeypatch):
    import sys
    monkeypatch.setitem(sys.modules, "mpmath", None)  # import mpmath now raises ImportError
    status, out, err = run(capfd, "verify", "--known", "h^2")
    assert status == 2 and out == ""
    assert err == 'corvex: error: verifying a decomposition needs mpmath, the optional group "verify": ' \
                  'pip install ".[verify]" in a source checkout.\n'
