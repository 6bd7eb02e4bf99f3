"""The command and decomposition files: a file saved in Python verifies from the command
with the .npy of its target and one saved by the command verifies in Python, for
targets normalised in double precision and others; a changed file is not verified
(status 1) and refused by --start (status 2), each with one line naming the field;
--json is strict JSON; a --save file that cannot be written is refused before the
search, and one that fails after it is reported after the report, naming the file."""

import json
import os

import numpy as np
import pytest

import corvex
import corvex.cli.decomposition
import corvex.cli.extent
from conftest import set_field
from corvex.base.target_digest import amplitudes_sha256
from corvex.decomposition.files import decomposition_document
from test_verify_command import run


def refuse_constant(name):
    raise AssertionError(f"{name} is not JSON")


def strict(text):
    return json.loads(text, parse_constant=refuse_constant)


# Targets as a colleague may receive them in a .npy file: normalised in double
# precision (the norm of a Qiskit Statevector, 1 - 6e-16), or not normalised at all.
TARGETS = {
    "norm 1 - 6e-16": (corvex.t_state(2) * (1 - 6e-16), 2, 2, 2),
    "norm 1 + 4e-16": (corvex.norrell_state(2) * (1 + 4e-16), 2, 3, 3),
    "three times a state": (3 * corvex.t_state(2), 2, 2, 2),
    "a thousandth of a state": (1e-3 * corvex.h_state(2), 2, 2, 2),
}


@pytest.fixture(params=TARGETS.values(), ids=TARGETS.keys())
def target_file(request, tmp_path):
    target, n, p, k = request.param
    path = tmp_path / "target.npy"
    np.save(path, target)
    return target, n, p, k, path


def test_a_file_saved_in_python_verifies_from_the_command(capfd, tmp_path, target_file):
    target, n, p, k, npy = target_file
    saved = tmp_path / "python.json"
    corvex.stabilizer_decomposition(target, n, p, k, seed=1, verbose=False).save(saved)
    status, out, err = run(capfd, "verify", saved, "--target", npy)
    assert (status, err) == (0, "") and out.splitlines()[-1] == "  verified", out


def test_a_file_saved_by_the_command_verifies_in_python(capfd, tmp_path, target_file):
    target, n, p, k, npy = target_file
    saved = tmp_path / "command.json"
    status, _, _ = run(capfd, "decompose", "--file", npy, "--terms", k, "--quiet", "--save", saved)
    assert status == 0
    verdict = corvex.verify_decomposition(saved, target)
    assert verdict.verified, verdict.reason
    assert corvex.load_decomposition(saved, target).exact
    # The file's coefficients are those of the target normalised: a unit norm, less the residual.
    loaded = corvex.load_decomposition(saved, target)
    assert np.linalg.norm(loaded.coefficients @ loaded.basis) == pytest.approx(1, abs=1e-9)


def test_a_file_of_an_earlier_version_still_verifies(capfd, tmp_path):
    # It named the bytes of the target as the search received them, not normalised
    # here, and held the coefficients of that target.
    target = 3 * corvex.t_state(2)
    found = corvex.stabilizer_decomposition(target, 2, 2, 2, seed=1, verbose=False)
    document = decomposition_document(n=2, p=2, basis=found.basis, coefficients=found.coefficients,
                                      sha256=amplitudes_sha256(target), residual=found.residual, method="search",
                                      seed=1, settings={}, run={})
    saved, npy = tmp_path / "earlier.json", tmp_path / "target.npy"
    saved.write_text(json.dumps(document), encoding="utf-8")
    np.save(npy, target)
    assert corvex.verify_decomposition(saved, target).verified
    loaded = corvex.load_decomposition(saved, target)
    assert loaded.exact and np.allclose(loaded.coefficients @ loaded.basis, target)
    assert run(capfd, "verify", saved, "--target", npy)[0] == 0


# ---- changed files ----

def nan_coefficients(document):
    for term in document["terms"]:
        term["coefficient"] = [float("nan"), float("nan")]


CHANGED = {
    "NaN coefficients": (nan_coefficients, "terms[0].coefficient (re) must be a finite number, got nan."),
    "the state a list": (set_field("target", "state", value=["t"]), "target.state must be a string"),
    "copies a list": (set_field("target", "copies", value=[2]), "target.copies must be an integer, got a list."),
    "run a list": (set_field("run", value=[1]), "run must be an object, got a list."),
    "settings a list": (set_field("settings", value=[1, 2]), "settings must be an object, got a list."),
    "residual null": (set_field("residual", value=None), "residual must be a finite number, got null."),
    "a coefficient of 1e400 as an integer": (set_field("terms", 0, "coefficient", 1, value=10**400),
                                             "terms[0].coefficient (im) must be a finite number, got an integer of "
                                             "401 digits, beyond the largest float."),
    "p of 25 digits": (set_field("p", value=1000000000000000000000007),
                       "p must be at most 2^31 - 1, the largest dimension the module takes"),
}


@pytest.fixture(params=CHANGED.values(), ids=CHANGED.keys())
def changed(request, tmp_path):
    change, message = request.param
    document = json.loads(open(corvex.known_decompositions()["t^2"], encoding="utf-8").read())
    change(document)
    path = tmp_path / "changed.json"
    path.write_text(json.dumps(document), encoding="utf-8")
    return path, message


def test_verify_names_the_field_and_exits_1(capfd, changed):
    path, message = changed
    status, out, err = run(capfd, "verify", path)
    assert (status, err) == (1, "")
    assert out.splitlines()[-1].startswith("  not verified: " + message), out
    status, out, err = run(capfd, "verify", path, "--json")
    verdict = strict(out)
    assert (status, err) == (1, "") and not verdict["verified"] and verdict["reason"].startswith(message)


def test_start_names_the_field_and_exits_2(capfd, changed):
    path, message = changed
    status, out, err = run(capfd, "decompose", "--state", "t", "--copies", "2", "--quiet", "--start", path)
    assert (status, out) == (2, "")
    assert err.startswith(f"corvex: error: {path}: {message}") and err.count("\n") == 1, err


def test_the_json_report_of_a_decomposition_is_strict_json(capfd):
    status, out, _ = run(capfd, "decompose", "--state", "t", "--copies", "2", "--quiet", "--json")
    assert status == 0 and strict(out)["exact"] is True


# ---- --save ----

def test_a_folder_named_as_the_decomposition_file_is_refused_before_the_search(capfd, tmp_path):
    folder = tmp_path / "t2.json"
    folder.mkdir()
    status, out, err = run(capfd, "decompose", "--state", "t", "--copies", "2", "--save", folder)
    assert (status, out) == (2, "") and err == f"corvex: error: --save: {folder} is a directory.\n"


def test_a_full_disk_is_refused_before_the_search(capfd, tmp_path, monkeypatch):
    import corvex.cli.checks as checks
    monkeypatch.setattr(checks.shutil, "disk_usage", lambda path: type("Usage", (), {"total": 100, "free": 0})())
    status, out, err = run(capfd, "rank", "--state", "t", "--copies", "2", "--save", tmp_path / "t2.json")
    assert (status, out) == (2, "") and err == f"corvex: error: --save: the disk of {tmp_path} is full.\n"


def test_a_read_only_file_is_refused_before_the_search(capfd, tmp_path):
    if os.geteuid() == 0:
        pytest.skip("root may write any file")
    path = tmp_path / "t2.npz"
    path.write_bytes(b"")
    path.chmod(0o444)
    status, _, err = run(capfd, "decompose", "--state", "t", "--copies", "2", "--save", path)
    assert status == 2 and err == f"corvex: error: --save: {path} is not writable.\n"


def no_space(*arguments, **keywords):
    raise OSError(28, "No space left on device")


FAILED_SAVES = {
    "decompose, a decomposition file": (["decompose", "--state", "t", "--copies", "2"], "t2.json",
                                        corvex.cli.decomposition, "write_document"),
    "rank, a decomposition file": (["rank", "--state", "t", "--copies", "2"], "t2.json",
                                   corvex.cli.decomposition, "write_document"),
    "decompose, arrays": (["decompose", "--state", "t", "--copies", "2"], "t2.npz", corvex.cli.decomposition.np,
                          "savez"),
    "extent, arrays": (["extent", "--state", "t", "--copies", "2"], "t2.npz", corvex.cli.extent.np, "savez"),
}


@pytest.mark.parametrize("argv, name, module, writer", FAILED_SAVES.values(), ids=FAILED_SAVES.keys())
@pytest.mark.parametrize("as_json", [False, True], ids=["text", "json"])
def test_a_save_that_fails_after_the_search_keeps_the_report(capfd, tmp_path, monkeypatch, argv, name, module,
                                                             writer, as_json):
    monkeypatch.setattr(module, writer, no_space)
    path = tmp_path / name
    status, out, err = run(capfd, *argv, "--quiet", "--save", path, *(["--json"] if as_json else []))
    assert status == 2 and not path.exists()
    assert err == (f"corvex: error: --save: cannot write {path}: No space left on device; the result printed above "
                   "was not saved.\n")
    if as_json:
        assert strict(out)["saved"] is None
    else:
        assert out.startswith("Stabilizer ") and "saved" not in out
