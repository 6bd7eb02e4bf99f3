"""Every reader of a decomposition file checks each field before anything is built
from it: a shipped file changed in one field is refused by load_decomposition and by a
search started from it with one ValueError naming the field, and is not verified by
verify_decomposition, which gives the same reason; no term is rebuilt first. Given
targets must have exactly p^n finite amplitudes, not all zero, and save writes no
number that is not finite."""

import dataclasses
import json
import math
import re
import resource

import numpy as np
import pytest

import corvex
import corvex.decomposition.results as results
from conftest import set_field
from corvex.decomposition.files import rebuild_term, term_generators
from corvex.runtime.memory import InsufficientMemoryError

SHIPPED = corvex.known_decompositions()["t^2"]


def shipped():
    return json.loads(open(SHIPPED, encoding="utf-8").read())


def every_coefficient(value):
    def change(document):
        for term in document["terms"]:
            term["coefficient"] = [value, value]
    return change


def named_by_digest_only(document):
    document["target"]["state"] = document["target"]["copies"] = None


def both(*changes):
    def change(document):
        for one in changes:
            one(document)
    return change


# Each change to the shipped t^2.json, and the message that names what is wrong.
CHANGES = {
    "NaN coefficients": (every_coefficient(float("nan")), r"terms\[0\]\.coefficient \(re\) must be a finite number, "
                                                          r"got nan"),
    "an infinite coefficient": (set_field("terms", 1, "coefficient", 1, value=float("-inf")),
                                r"terms\[1\]\.coefficient \(im\) must be a finite number, got -inf"),
    "a coefficient of 1e400 written as an integer": (set_field("terms", 0, "coefficient", 0, value=10**400),
                                                     r"terms\[0\]\.coefficient \(re\) must be a finite number, got "
                                                     r"an integer of 401 digits"),
    "a coefficient of one number": (set_field("terms", 0, "coefficient", value=[0.5]),
                                    r"terms\[0\]\.coefficient must be \[re, im\]"),
    "a term that is a list": (set_field("terms", 1, value=[1, 2]), r"terms\[1\] must be an object"),
    "generators that are no strings": (set_field("terms", 0, "generators", value=[1, 2]),
                                       r"terms\[0\]\.generators must be a list of strings"),
    "the state a list": (set_field("target", "state", value=["t"]), r"target\.state must be a string"),
    "copies a list": (set_field("target", "copies", value=[2]), r"target\.copies must be an integer, got a list"),
    "copies zero": (set_field("target", "copies", value=0), r"target\.copies must be at least 1, got 0"),
    "a digest that is not one": (set_field("target", "sha256", value="xyz"), r"target\.sha256 must be 64 lowercase"),
    "the target a string": (set_field("target", value="t"), r"target must be an object, got a string"),
    "run a list": (set_field("run", value=[1]), r"run must be an object, got a list"),
    "run.proposals a string": (set_field("run", "proposals", value="many"),
                               r"run\.proposals must be an integer, got a string"),
    "run.seconds NaN": (set_field("run", "seconds", value=float("nan")), r"run\.seconds must be a finite number"),
    "settings a list": (set_field("settings", value=[1, 2]), r"settings must be an object, got a list"),
    "residual null": (set_field("residual", value=None), r"residual must be a finite number, got null"),
    "residual negative": (both(named_by_digest_only, set_field("residual", value=-1.0)),
                          r"residual must not be negative, got -1\.0"),
    "seed a fraction": (set_field("seed", value=1.5), r"seed must be an integer, got 1\.5"),
    "seed negative": (set_field("seed", value=-1), r"seed must be at least 0, got -1"),
    "method a number": (set_field("method", value=3), r"method must be a string, got 3"),
    "n a boolean": (set_field("n", value=True), r"n must be an integer, got a boolean"),
    "n zero": (set_field("n", value=0), r"n must be at least 1, got 0"),
    "p a string": (set_field("p", value="2"), r"p must be an integer, got a string"),
    "p not a prime": (set_field("p", value=9), r"p = 9 is not a prime"),
    "p of 25 digits": (set_field("p", value=1000000000000000000000007),
                       r"p must be at most 2\^31 - 1, the largest dimension the module takes, got 1000000000000000000000007"),
    "n = 60, beyond any memory": (both(set_field("n", value=60), set_field("target", "copies", value=60)),
                                  r"rebuilding the 2 terms of a decomposition of n=60 qudits of dimension 2 needs "
                                  r"about \d+ bytes of memory"),
    "no terms": (set_field("terms", value=[]), r"terms must be a non-empty list"),
    "another format": (set_field("format", value=2), r"format 2 is not the format 1 this version reads"),
}


@pytest.fixture
def changed(tmp_path, request):
    change, message = CHANGES[request.param]
    document = shipped()
    change(document)
    path = tmp_path / "changed.json"
    # As a file may hold them: NaN and Infinity are no JSON, but Python's reader takes them.
    path.write_text(json.dumps(document), encoding="utf-8")
    return path, message


@pytest.fixture
def no_rebuild(monkeypatch):
    def refused(*arguments):
        raise AssertionError("a term was rebuilt before the file was checked")
    monkeypatch.setattr(results, "rebuild_term", refused)


@pytest.mark.parametrize("changed", CHANGES, indirect=True)
def test_load_refuses_the_field_naming_it(changed, no_rebuild):
    path, message = changed
    with pytest.raises(ValueError, match=f"^{path}: {message}"):
        corvex.load_decomposition(path)


@pytest.mark.parametrize("changed", CHANGES, indirect=True)
def test_a_search_started_from_the_file_refuses_it(changed, no_rebuild):
    path, message = changed
    with pytest.raises(ValueError, match=message):
        corvex.stabilizer_decomposition(corvex.t_state(2), 2, 2, 2, initial=path, verbose=False)


@pytest.mark.parametrize("changed", CHANGES, indirect=True)
def test_the_verifier_gives_the_same_reason(changed):
    path, message = changed
    verdict = corvex.verify_decomposition(path)
    assert not verdict.verified
    assert re.match(message, verdict.reason), verdict.reason
    assert verdict.residual is None and verdict.coefficient_error is None


def test_terms_beyond_memory_are_refused_by_the_memory_check(tmp_path, no_rebuild):
    document = shipped()
    document["n"] = document["target"]["copies"] = 60
    path = tmp_path / "n60.json"
    path.write_text(json.dumps(document), encoding="utf-8")
    with pytest.raises(InsufficientMemoryError, match=f"^{path}: rebuilding the 2 terms"):
        corvex.load_decomposition(path)


def test_a_file_of_a_million_dimensions_is_refused_before_a_term_is_rebuilt(tmp_path, no_rebuild):
    # t^1 named for p = 1000003: rebuilding its terms first took hours.
    document = json.loads(open(corvex.known_decompositions()["t^1"], encoding="utf-8").read())
    document["p"] = 1000003
    path = tmp_path / "large_p.json"
    path.write_text(json.dumps(document), encoding="utf-8")
    with pytest.raises(ValueError, match=r"the target has shape \(2,\), not \(1000003,\)"):
        corvex.load_decomposition(path)
    assert "is not a state of n=1 qudits of dimension 1000003" in corvex.verify_decomposition(path).reason


# ---- the targets given with a file ----

@pytest.fixture(scope="module")
def anonymous(tmp_path_factory):
    """A decomposition of T (one qubit) that names its target only by SHA-256."""
    path = tmp_path_factory.mktemp("files") / "t1.json"
    document = json.loads(open(corvex.known_decompositions()["t^1"], encoding="utf-8").read())
    named_by_digest_only(document)
    path.write_text(json.dumps(document), encoding="utf-8")
    return path


BAD_TARGETS = {
    "one amplitude": ([1.0], r"the target has shape \(1,\), not \(2,\)"),
    "a column": (corvex.t_state()[:, None], r"the target has shape \(2, 1\), not \(2,\)"),
    "two qubits' amplitudes": (corvex.t_state(2), r"the target has shape \(4,\), not \(2,\)"),
    "NaN": (np.full(2, np.nan), r"the target must hold only finite numbers"),
    "infinite": (np.array([np.inf, 1]), r"the target must hold only finite numbers"),
    "zero": (np.zeros(2), r"the target is zero"),
}


@pytest.mark.parametrize("target, message", BAD_TARGETS.values(), ids=BAD_TARGETS.keys())
def test_a_target_that_is_not_p_to_the_n_finite_amplitudes_is_refused(anonymous, target, message):
    with pytest.raises(ValueError, match=message):
        corvex.load_decomposition(anonymous, target=target)
    verdict = corvex.verify_decomposition(anonymous, target=target)
    assert not verdict.verified and re.match(message, verdict.reason), verdict.reason


def test_the_right_target_loads_exact_and_verifies(anonymous):
    loaded = corvex.load_decomposition(anonymous, target=corvex.t_state())
    assert loaded.exact and loaded.relative_residual < 1e-15
    assert corvex.verify_decomposition(anonymous, target=corvex.t_state()).verified
    # Without a target the file's residual is all there is, and it is not negative.
    assert corvex.load_decomposition(anonymous).residual == pytest.approx(4.002966042486721e-16)


def test_coefficients_that_make_no_state_are_not_exact(tmp_path):
    document = shipped()
    named_by_digest_only(document)
    every_coefficient(0.0)(document)
    document["residual"] = 0.0
    path = tmp_path / "zero.json"
    path.write_text(json.dumps(document), encoding="utf-8")
    loaded = corvex.load_decomposition(path)
    assert not loaded.exact and math.isinf(loaded.relative_residual)


# ---- saving ----

@pytest.fixture(scope="module")
def found():
    return corvex.stabilizer_decomposition(corvex.t_state(2), 2, 2, 2, seed=1, verbose=False)


UNSAVED = {
    "a NaN coefficient": (dict(coefficients=np.array([np.nan, 1])), r"the coefficients must hold only finite numbers"),
    "an infinite coefficient": (dict(coefficients=np.array([1, complex(0, np.inf)])),
                                r"the coefficients must hold only finite numbers; element 1"),
    "a NaN residual": (dict(residual=float("nan")), r"the residual must be a finite number, got nan"),
    "a negative residual": (dict(residual=-1.0), r"the residual must not be negative"),
}


@pytest.mark.parametrize("change, message", UNSAVED.values(), ids=UNSAVED.keys())
def test_save_refuses_numbers_that_are_not_finite_and_writes_nothing(found, tmp_path, change, message):
    path = tmp_path / "unsaved.json"
    with pytest.raises(ValueError, match=message):
        dataclasses.replace(found, **change).save(path, "t", 2)
    assert not path.exists()
    assert not corvex.verify_decomposition(dataclasses.replace(found, **change)).verified


# ---- the catalogue and the terms ----

@pytest.mark.parametrize("name, copies", [("t", 60), ("ccz", 30), ("qutrit-t", 40), ("h", 10**9)])
def test_the_catalogue_refuses_a_power_beyond_memory_before_building_it(name, copies):
    peak_before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    with pytest.raises(InsufficientMemoryError, match=f"^the state {name}\\^{copies} needs about .* of memory"):
        corvex.named_state(name, copies)
    # Nothing near the refused size was built: the peak resident size (KiB) hardly moved.
    assert resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - peak_before < 2**20


@pytest.mark.parametrize("n, p, seed", [(1, 5, 0), (1, 13, 1), (2, 7, 2), (3, 3, 3), (1, 101, 4), (4, 2, 5)])
def test_a_rebuilt_term_is_the_stabilizer_state_of_its_generators(n, p, seed):
    state = corvex.random_stabilizer_state(n, p, seed=seed)
    rebuilt = rebuild_term(term_generators(state, n, p), n, p)
    assert abs(abs(np.vdot(rebuilt, state)) - 1) < 1e-9


@pytest.mark.parametrize("generator, expected", [
    ("+ X", np.full(1000003, 1000003**-0.5)),
    ("+ Z", np.eye(1, 1000003)[0]),
])
def test_a_term_of_a_million_dimensions_is_rebuilt(generator, expected):
    # In about 2 log2 p applications of powers of the generator, not p.
    assert np.allclose(rebuild_term([generator], 1, 1000003), expected, atol=1e-12)
