"""The exact certificate of a decomposition file (corvex.verify_exactly and `corvex
verify --exact`): every shipped file verifies exactly, a tampered one does not and says
why, and its exact states agree with independent double-precision ones."""

import cmath
import json

import numpy as np
import pytest

import corvex
from conftest import set_field
from corvex.cli import main
from corvex.decomposition.exact_numbers import root_of_unity, to_field
from corvex.decomposition.exact_terms import EXACT_STATES, exact_target, exact_term, field_order
from corvex.decomposition.files import rebuild_term

KNOWN = corvex.known_decompositions()


def shipped(label):
    return json.loads(open(KNOWN[label], encoding="utf-8").read())


@pytest.mark.parametrize("label", sorted(KNOWN))
def test_every_shipped_decomposition_verifies_exactly(label):
    verdict = corvex.verify_exactly(KNOWN[label])
    assert verdict.verified, f"{label}: {verdict.reason}"
    assert str(verdict).splitlines()[-1] == "  verified exactly"


def flip_sign(document):
    generators = document["terms"][1]["generators"]
    generators[0] = ("-" if generators[0][0] == "+" else "+") + generators[0][1:]


def duplicate_generator(document):
    generators = document["terms"][0]["generators"]
    generators[1] = generators[0]


def scale_coefficient(document):
    document["terms"][2]["coefficient"][0] *= 1 + 1e-6


def negate_coefficient(document):
    document["terms"][0]["coefficient"] = [-part for part in document["terms"][0]["coefficient"]]


def add_omega(document):
    generators = document["terms"][0]["generators"]
    phase, rest = generators[0].split(" ", 1)
    generators[0] = ("ω " if phase == "+" else "+ ") + rest


def anticommuting(document):
    document["terms"][0]["generators"][0] = "+ " + " ".join(["X"] + ["I"] * (document["n"] - 1))
    document["terms"][0]["generators"][1] = "+ " + " ".join(["Z"] + ["I"] * (document["n"] - 1))


@pytest.mark.parametrize("label, change, reason", [
    ("h^6", flip_sign, "the target is not in the span of the terms"),
    ("t^7", flip_sign, "the target is not in the span of the terms"),
    ("h^6", duplicate_generator, "term 0: the generators are not independent"),
    ("h^7", anticommuting, "term 0: generator "),
    ("qutrit-t^3", add_omega, "the target is not in the span of the terms"),
    ("h^6", scale_coefficient, "coefficient 2 of the file differs from the exact one"),
    ("h^8", negate_coefficient, "coefficient 0 of the file differs from the exact one"),
    ("qutrit-t^3", scale_coefficient, "coefficient 2 of the file differs from the exact one"),
    ("h^6", set_field("target", "state", value="t"), "the target is not in the span of the terms"),
    ("t^6", set_field("target", "state", value="h"), "the target is not in the span of the terms"),
    ("h^6", set_field("target", "copies", value=5), "the target h^5 has n = 5, p = 2, but the file has n = 6"),
    ("norrell^3", set_field("target", "state", value="qutrit-t"), "the target is not in the span of the terms"),
    ("h^6", set_field("target", "state", value=None), "the file names no catalogue state"),
    ("h^2", set_field("terms", 0, "generators", value=["+ X I"]), "term 0 has 1 generators"),
])
def test_a_tampered_file_does_not_verify_exactly(label, change, reason):
    document = shipped(label)
    change(document)
    verdict = corvex.verify_exactly(document)
    assert not verdict.verified
    assert verdict.reason.startswith(reason), verdict.reason


@pytest.mark.parametrize("name", sorted(EXACT_STATES))
def test_the_exact_targets_are_the_catalogue_states(name):
    p, qudits, state_order, _ = EXACT_STATES[name]()
    order = field_order(p, state_order)
    exact = exact_target(name, 2 if qudits == 1 else 1, order)
    values = exact @ np.exp(2j * np.pi * np.arange(order) / order)
    reference = corvex.named_state(name, 2 if qudits == 1 else 1)[0]
    values = values / np.linalg.norm(values)
    assert abs(abs(np.vdot(reference, values)) - 1) < 1e-12
    # A positive scale: the same phase as the catalogue's.
    assert abs(np.vdot(reference, values) - 1) < 1e-12


@pytest.mark.parametrize("label", ["h^3", "t^4", "norrell^2", "qutrit-t^3", "strange^3", "cs^2"])
def test_the_exact_terms_are_the_files_terms(label):
    document = shipped(label)
    n, p = document["n"], document["p"]
    order = field_order(p, EXACT_STATES[document["target"]["state"]]()[2])
    roots = np.exp(2j * np.pi * np.arange(order) / order)
    for term in document["terms"]:
        exact = exact_term(term["generators"], n, p, order,
                           lambda vector: all(not to_field(row, order) for row in vector))
        values = exact @ roots
        reference = rebuild_term(term["generators"], n, p)
        assert abs(abs(np.vdot(reference, values / np.linalg.norm(values))) - 1) < 1e-12


@pytest.mark.parametrize("exponent, order", [(e, m) for m in (3, 8, 9, 16) for e in range(m)])
def test_an_enclosure_of_a_root_of_unity_holds_it(exponent, order):
    cosine, sine, radius = root_of_unity(exponent, order)
    value = cmath.exp(2j * cmath.pi * exponent / order)
    assert radius < 1e-25
    assert abs(float(cosine) - value.real) < 1e-15 and abs(float(sine) - value.imag) < 1e-15


def test_the_command_prints_the_exact_verdict(capfd, tmp_path):
    assert main(["verify", "--exact", "--known", "t^6"]) == 0
    assert capfd.readouterr().out.splitlines()[-1] == "  verified exactly"
    document = shipped("t^6")
    flip_sign(document)
    path = tmp_path / "flipped.json"
    path.write_text(json.dumps(document), encoding="utf-8")
    assert main(["verify", "--exact", str(path)]) == 1
    assert capfd.readouterr().out.splitlines()[-1] == ("  not verified exactly: the target is not in the span "
                                                       "of the terms.")
