"""The column generation both brackets run on: one schedule of solver accuracy,
one set of option checks for the extent and the robustness, one progress line,
one summary of a result, and the warning its value gives while the bracket is open."""

import copy
import dataclasses
import functools
import math
import pickle
import warnings

import numpy as np
import pytest

import corvex
from corvex.extent.column_generation import SolverTolerance, UnconvergedWarning, price_level

ENTRIES = {
    "extent": lambda **options: corvex.stabilizer_extent(corvex.t_state(), 1, 2, **options),
    "robustness": lambda **options: corvex.robustness_of_magic(corvex.t_state(), 1, 2, **options),
}


@pytest.mark.parametrize("tol, finest, expected", [
    (1e-8, 1e-12, [1e-10, 1e-12]),
    (1e-8, 1e-10, [1e-10]),
    (1e-3, 1e-10, [1e-7, 1e-9, 1e-10]),
    (1e-14, 1e-12, [1e-12]),
])
def test_the_solver_accuracy_starts_at_a_hundredth_of_tol_and_refines_a_hundredfold_to_the_finest(tol, finest,
                                                                                                   expected):
    schedule = SolverTolerance(tol, finest)
    values = [schedule.value]
    while schedule.refine():
        values.append(schedule.value)
    assert values == pytest.approx(expected, rel=1e-12)
    assert not schedule.refine() and schedule.value == finest


def test_a_state_enters_above_one_plus_an_eighth_of_tol():
    assert price_level(1e-8) == 1 + 1e-8 / 8


@pytest.mark.parametrize("entry", ENTRIES.values(), ids=ENTRIES.keys())
@pytest.mark.parametrize("options, error, message", [
    ({"tol": 0}, ValueError, r"tol must lie in \(0, 1\), got 0\."),
    ({"tol": 1.5}, ValueError, r"tol must lie in \(0, 1\), got 1\.5\."),
    ({"time_limit": -1}, ValueError, r"time_limit must be positive, got -1\."),
    ({"batch": 0}, ValueError, r"batch must be at least 1, got 0\."),
    ({"pool": -3}, ValueError, r"pool must be at least 1, got -3\."),
    ({"threads": 0}, ValueError, r"threads must be at least 1, got 0\."),
    ({"batch": 2.5}, TypeError, r"batch must be an int, got float\."),
    ({"threads": True}, TypeError, r"threads must be an int, got bool\."),
])
def test_both_brackets_refuse_the_same_options_in_the_same_words(entry, options, error, message):
    with pytest.raises(error, match=message):
        entry(**options)


@pytest.mark.parametrize("name, entry", ENTRIES.items())
def test_both_results_summarise_their_bracket_alike(name, entry):
    steps = []
    result = entry(callback=steps.append)
    assert repr(result).startswith(f"{type(result).__name__}(value={result.value:.12g}, ")
    assert f"n=1, p=2, states={len(result.states)} rows, iterations={result.iterations}," in repr(result)
    assert result.gap == (result.upper_bound - result.lower_bound) / result.upper_bound
    symbol = {"extent": "xi", "robustness": "R"}[name]
    last = steps[-1]
    assert str(last).startswith(f"{name} iteration {last.iteration}: {last.lower_bound:.10g} <= {symbol} <= "
                                f"{last.upper_bound:.10g} (gap ")
    assert np.isfinite(result.value)


@pytest.mark.parametrize("name, entry", ENTRIES.items())
def test_a_bracket_left_open_by_the_time_limit_warns_that_its_value_is_the_upper_bound(name, entry):
    with pytest.warns(UnconvergedWarning, match=r"did not converge \(the time limit\): .* the value returned is the "
                                                r"upper bound\.") as caught:
        result = entry(time_limit=1e-9)
    assert f"{result.lower_bound:.10g} <= " in str(caught[0].message)
    with pytest.warns(UnconvergedWarning, match="is the upper end of the bracket"):
        assert not result.converged and result.value == result.upper_bound


@pytest.mark.parametrize("name, entry", ENTRIES.items())
def test_a_closed_bracket_does_not_warn(name, entry):
    with warnings.catch_warnings():
        warnings.simplefilter("error", UnconvergedWarning)
        assert entry().converged


def test_a_product_of_equator_states_reaches_its_extent_whatever_the_threads():
    # (|0> + e^(i theta)|1>)/sqrt 2 = a|+> + b|+i>, optimally, so the extent of six
    # copies is ((|a| + |b|)^2)^6. Kept states once cycled in and out of the cone
    # program here, on one CPU, with the bracket stuck at [1.0103, 1.2141] for ever.
    theta = math.pi / 38
    b = (np.exp(1j * theta) - 1) / (1j - 1)
    exact = ((abs(1 - b) + abs(b)) ** 2) ** 6
    one = np.array([1, np.exp(1j * theta)]) / math.sqrt(2)
    psi = functools.reduce(np.kron, [one] * 6)
    for threads in (1, 3):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", UnconvergedWarning)
            result = corvex.stabilizer_extent(psi, 6, 2, threads=threads, time_limit=600)
        assert result.lower_bound <= exact * (1 + 1e-9) and result.upper_bound >= exact * (1 - 1e-9)
        assert result.gap < 1e-6


def _open_run(entry):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UnconvergedWarning)
        return entry(time_limit=1e-9)


# What may be read of an open bracket without a warning.
SILENT_READS = {
    "bounds": lambda result: (result.lower_bound, result.upper_bound, result.gap),
    "converged": lambda result: result.converged,
    "repr": repr,
    "equality": lambda result: result == result,
    "a pickled copy": lambda result: pickle.loads(pickle.dumps(result)),
    "a deep copy": copy.deepcopy,
}


@pytest.mark.parametrize("read", SILENT_READS.values(), ids=SILENT_READS.keys())
@pytest.mark.parametrize("name, entry", ENTRIES.items())
def test_an_open_bracket_warns_when_its_value_is_read_and_only_then(name, entry, read):
    result = _open_run(entry)
    with warnings.catch_warnings():
        warnings.simplefilter("error", UnconvergedWarning)
        read(result)
    measure, symbol = {"extent": ("stabilizer_extent", "xi"), "robustness": ("robustness_of_magic", "R")}[name]
    with pytest.warns(UnconvergedWarning, match=rf"{measure} did not converge: its value .* is the upper end of the "
                                                rf"bracket .* <= {symbol} <= .*, not the measure\.") as caught:
        value = result.value
    assert value == result.upper_bound > result.lower_bound
    # The warning points at the line that read the value.
    assert caught[0].filename == __file__


@pytest.mark.parametrize("name, entry", ENTRIES.items())
def test_an_open_bracket_survives_pickling_asdict_and_equality_with_its_fields(name, entry):
    result = _open_run(entry)
    copied = pickle.loads(pickle.dumps(result))
    assert copied == result and copied is not result and not copied.converged
    with pytest.warns(UnconvergedWarning):
        assert copied.value == result.upper_bound
    with pytest.warns(UnconvergedWarning):
        fields = dataclasses.asdict(result)
    assert fields["value"] == fields["upper_bound"] == result.upper_bound
    assert set(fields) == {field.name for field in dataclasses.fields(result)}
    assert type(result)(**fields) == result
    with pytest.raises(dataclasses.FrozenInstanceError):
        result.value = 1.0


@pytest.mark.parametrize("name, entry", ENTRIES.items())
def test_results_are_equal_only_when_every_field_is(name, entry):
    with warnings.catch_warnings():
        warnings.simplefilter("error", UnconvergedWarning)
        closed = entry()
        assert closed.value == closed.upper_bound
        assert pickle.loads(pickle.dumps(closed)) == closed
        # An array that differs in one entry, a number, and another type.
        moved = closed.states.copy()
        moved[0, 0] += 1e-3
        assert dataclasses.replace(closed, states=moved) != closed
        assert dataclasses.replace(closed, iterations=closed.iterations + 1) != closed
        assert closed != dataclasses.asdict(closed)
    with pytest.raises(TypeError, match="unhashable"):
        hash(closed)
