"""The defaults the module hands Python (annealing_defaults,
decomposition_search_defaults): those of the entries' signatures, and the values the
entries have always had."""

import re

import pytest

import corvex_core

# The defaults as the entries have had them, written out.
ANNEALING = dict(initial_temperature=1.0, cooling_rate=0.99, num_iterations_at_temp=1000, min_temperature=1e-5,
                 rtol=1e-5, atol=1e-8, two_func_perturb_prob=0.1, random_replace_prob=0.01, use_real_qubit_moves=False,
                 clifford_ratio=0.0, early_exit_threshold=1e-9, seed=42, num_chains=1, enable_tracing=False,
                 fixed_dimension=-1, progress=None, threads=0, return_chain_costs=False)
DECOMPOSITION = dict(seed=0, num_replicas=8, max_temperature=0.03, min_temperature=1e-4, cycle_length=0,
                     stall_length=0, clifford_ratio=0.5, two_func_perturb_prob=0.3, random_replace_prob=0.01,
                     pauli_string_projections=False, real_states=False, sweep_length=200, tolerance=1e-9,
                     max_proposals=1000000, time_limit=None, num_threads=0, verbose=True, progress=None, initial_basis=[])


def signature_defaults(function):
    """Parameter name -> default, from the signature nanobind shows."""
    text, _, defaults = function.__nb_signature__[0]
    names = re.findall(r"(\w+): ", text.split("(", 1)[1])
    defaults = defaults or ()
    return dict(zip(names[len(names) - len(defaults):], defaults))


CASES = {
    "run_sa_pauli_expansion": (corvex_core.annealing_defaults, corvex_core.run_sa_pauli_expansion, ANNEALING),
    "check_sa_pauli_expansion": (corvex_core.annealing_defaults, corvex_core.check_sa_pauli_expansion,
                                 {name: value for name, value in ANNEALING.items()
                                  if name not in ("progress", "return_chain_costs")}),
    "run_decomposition_search": (corvex_core.decomposition_search_defaults, corvex_core.run_decomposition_search,
                                 DECOMPOSITION),
}


@pytest.mark.parametrize("defaults, entry, written", CASES.values(), ids=CASES.keys())
def test_the_defaults_are_the_signatures_and_have_not_moved(defaults, entry, written):
    shown = signature_defaults(entry)
    assert shown == written
    assert [type(value) for value in shown.values()] == [type(value) for value in written.values()]
    handed = defaults()
    assert {name: handed[name] for name in shown} == shown
    assert list(handed) == list(ANNEALING if defaults is corvex_core.annealing_defaults else DECOMPOSITION)


def test_each_call_hands_out_a_fresh_dict():
    first = corvex_core.decomposition_search_defaults()
    first["initial_basis"].append(1)
    first["seed"] = 7
    assert corvex_core.decomposition_search_defaults() == DECOMPOSITION
