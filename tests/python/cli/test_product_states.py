"""The command's --state takes a product of catalogue powers: the state is their
tensor product (first factor on the first qudits), the rank search starts from the
product of the factors' shipped records, and a malformed product is refused in one
line naming --state."""

import json

import numpy as np
import pytest

import corvex
from corvex.cli import main
from corvex.decomposition.files import rebuild_term


def report(capfd, *arguments):
    assert main([*arguments, "--json", "--quiet"]) == 0
    return json.loads(capfd.readouterr().out)


def test_the_product_is_the_tensor_product_of_its_factors(capfd):
    found = report(capfd, "fidelity", "--state", "h^2 * t")
    expected = np.kron(corvex.h_state(2), corvex.t_state(1))
    # F_max of the product from the module's own search on the amplitudes built here.
    direct = corvex.stabilizer_fidelity(expected)
    assert (found["n"], found["p"], found["state"]) == (3, 2, "h^2 * t")
    assert found["f_max"] == pytest.approx(direct.f_max, abs=1e-12)


def test_the_rank_search_of_a_product_starts_from_the_product_of_the_records(capfd):
    found = report(capfd, "rank", "--state", "t^3 * ccz^2", "--max-terms", "12", "--max-proposals", "2000")
    counts = {label: len(corvex.load_decomposition(path).basis) for label, path in corvex.known_decompositions().items()}
    assert counts["t^3"] * counts["ccz^2"] == 12
    outcomes = {entry["k"]: entry["outcome"] for entry in found["outcomes"]}
    assert found["k"] <= 12 and 12 in outcomes
    assert not any(k > 12 for k in outcomes)
    # The terms, rebuilt from their generators as projectors, span the product built
    # here as a tensor product: least squares leaves no residual.
    target = np.kron(corvex.t_state(3), corvex.ccz_state(2))
    terms = np.array([rebuild_term(generators, 9, 2) for generators in found["generators"]]).T
    coefficients = np.linalg.lstsq(terms, target, rcond=None)[0]
    assert np.linalg.norm(terms @ coefficients - target) < 1e-9


@pytest.mark.parametrize("arguments, message", [
    (["--state", "t^3 * bogus"], "corvex: error: --state: 't^3 * bogus' is not a product of catalogue powers"),
    (["--state", "t * strange"], "corvex: error: --state: 't * strange' mixes qudits of dimensions [2, 3]"),
    (["--state", "t * t", "--copies", "2"], "corvex: error: --copies applies only to catalogue states"),
])
def test_a_malformed_product_is_refused_in_one_line(capfd, arguments, message):
    assert main(["fidelity", *arguments, "--quiet"]) == 2
    assert message in capfd.readouterr().err


def test_an_unknown_name_lists_the_choices_and_the_product_form(capfd):
    with pytest.raises(SystemExit) as stopped:
        main(["fidelity", "--state", "tt", "--quiet"])
    assert stopped.value.code == 2
    assert "invalid choice: 'tt' (choose from 't', 'h'" in capfd.readouterr().err
