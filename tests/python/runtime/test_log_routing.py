"""Where corvex's functions send their log lines: sys.stderr (so redirect_stderr
catches them), the logging logger corvex and its children once set up, or nowhere
with verbose=False; progress=True draws a bar; an open bracket shows in the repr."""

import contextlib
import dataclasses
import io
import logging

import pytest

import corvex
import corvex_core


def decomposition(**options):
    corvex.stabilizer_decomposition(corvex.t_state(2), 2, 2, 2, threads=1, replicas=1, **options)


def extent(**options):
    corvex.stabilizer_extent(corvex.t_state(2), 2, 2, threads=1, **options)


def fidelity(**options):
    corvex.stabilizer_fidelity(corvex.t_state(2), threads=1, **options)


def extent_check(**options):
    corvex.stabilizer_extent(corvex.t_state(2), 2, 2, threads=1, verbose=False).verify(**options)


def robustness_check(**options):
    corvex.robustness_of_magic(corvex.t_state(1), 1, 2, threads=1, verbose=False).verify(**options)


def fidelity_in_a_block(verbose=True):
    with corvex.module_log(verbose=verbose):
        corvex_core.max_stabilizer_fidelity(corvex.t_state(2), 2, 2, threads=1)


# (call, verbose given (absent: the default), whether lines are written, first words)
CASES = {
    "decomposition, default": (decomposition, {}, True, "Decomposition search for k=2"),
    "decomposition, None": (decomposition, {"verbose": None}, True, "Decomposition search for k=2"),
    "decomposition, True": (decomposition, {"verbose": True}, True, "Decomposition search for k=2"),
    "decomposition, False": (decomposition, {"verbose": False}, False, None),
    "extent, True": (extent, {"verbose": True}, True, "extent iteration 1:"),
    "extent, False": (extent, {"verbose": False}, False, None),
    "fidelity, default": (fidelity, {}, False, None),
    "fidelity, True": (fidelity, {"verbose": True}, True, "Exhaustive stabilizer fidelity search"),
    "fidelity, None": (fidelity, {"verbose": None}, False, None),
    "fidelity, False": (fidelity, {"verbose": False}, False, None),
    "extent check, default": (extent_check, {}, True, "Exhaustive stabilizer fidelity search"),
    "extent check, False": (extent_check, {"verbose": False}, False, None),
    # The robustness's pricing search writes no lines of its own.
    "robustness check, default": (robustness_check, {}, False, None),
    "robustness check, False": (robustness_check, {"verbose": False}, False, None),
    "module entry in a block": (fidelity_in_a_block, {}, True, "Exhaustive stabilizer fidelity search"),
    "module entry in a silent block": (fidelity_in_a_block, {"verbose": False}, False, None),
}


@pytest.mark.parametrize("call, options, written, first", CASES.values(), ids=CASES.keys())
def test_redirect_stderr_catches_the_lines_and_verbose_false_drops_them(call, options, written, first, capfd):
    caught = io.StringIO()
    with contextlib.redirect_stderr(caught):
        call(**options)
    assert capfd.readouterr().err == ""
    lines = caught.getvalue().splitlines()
    assert bool(lines) == written
    if written:
        assert lines[0].startswith(first)


@pytest.mark.parametrize("call, options, written, first", CASES.values(), ids=CASES.keys())
def test_a_configured_logger_gets_the_lines_instead(call, options, written, first, caplog, capfd):
    caplog.set_level(logging.INFO, logger="corvex")
    call(**options)
    assert capfd.readouterr().err == ""
    messages = [record.getMessage() for record in caplog.records if record.name.startswith("corvex")]
    assert bool(messages) == written
    if written:
        assert messages[0].startswith(first)
        assert all(record.levelno == logging.INFO for record in caplog.records)


AREAS = {"decomposition": (decomposition, "corvex.decomposition"), "extent": (extent, "corvex.extent"),
         "fidelity": (fidelity, "corvex.magic"), "extent check": (extent_check, "corvex.extent")}


@pytest.mark.parametrize("call, logger", AREAS.values(), ids=AREAS.keys())
def test_each_area_has_its_child_logger(call, logger, caplog):
    caplog.set_level(logging.INFO, logger="corvex")
    call(verbose=True)
    assert {record.name for record in caplog.records} == {logger}


def test_the_lines_are_those_the_module_writes_when_called_directly(capfd):
    target = corvex.t_state(2)
    corvex_core.max_stabilizer_fidelity(target, 2, 2, threads=1)
    direct = capfd.readouterr().err
    caught = io.StringIO()
    with contextlib.redirect_stderr(caught), corvex.module_log():
        corvex_core.max_stabilizer_fidelity(target, 2, 2, threads=1)
    # The search's own lines, but the last, whose seconds differ from run to run
    # (sys.stderr may also hold what threads of earlier tests write there). The
    # worker's "New best" lines and the calling thread's "done" lines interleave as
    # the two threads are scheduled, so the lines are compared as a multiset.
    def search_lines(text):
        return sorted(line for line in text.splitlines() if line.startswith(("Exhaustive stabilizer", "  ")))
    assert search_lines(caught.getvalue()) == search_lines(direct) != []


def test_outside_a_block_the_module_writes_to_descriptor_2_again(capfd):
    with corvex.module_log(verbose=False):
        pass
    caught = io.StringIO()
    with contextlib.redirect_stderr(caught):
        corvex_core.max_stabilizer_fidelity(corvex.t_state(1), 1, 2, threads=1)
    assert caught.getvalue() == ""
    assert capfd.readouterr().err.startswith("Exhaustive stabilizer fidelity search")


def test_an_inner_silent_call_does_not_silence_the_outer_block():
    caught = io.StringIO()
    with contextlib.redirect_stderr(caught), corvex.module_log():
        decomposition(verbose=False)
        corvex_core.max_stabilizer_fidelity(corvex.t_state(1), 1, 2, threads=1)
    lines = caught.getvalue().splitlines()
    assert lines[0].startswith("Exhaustive stabilizer fidelity search")
    assert not any(line.startswith("Decomposition search") for line in lines)


# (verbose given to the function inside a silent block (absent: the default), whether it writes)
IN_A_SILENT_BLOCK = {"default": ({}, False), "None": ({"verbose": None}, False), "True": ({"verbose": True}, True)}


@pytest.mark.parametrize("options, written", IN_A_SILENT_BLOCK.values(), ids=IN_A_SILENT_BLOCK.keys())
def test_a_silent_block_silences_the_functions_left_to_their_default(options, written, capfd):
    caught = io.StringIO()
    with contextlib.redirect_stderr(caught), corvex.module_log(verbose=False):
        decomposition(**options)
        corvex_core.max_stabilizer_fidelity(corvex.t_state(1), 1, 2, threads=1)
    assert capfd.readouterr().err == ""
    lines = caught.getvalue().splitlines()
    assert bool(lines) == written
    # The block's own silence holds again after the function's call.
    assert not any(line.startswith("Exhaustive stabilizer") for line in lines)


@pytest.mark.parametrize("verbose", ["yes", 1.0])
def test_module_log_refuses_a_verbose_that_is_not_a_bool(verbose):
    with pytest.raises(TypeError, match="verbose must be True, False or None"):
        with corvex.module_log(verbose=verbose):
            pass


@pytest.mark.parametrize("call", [fidelity, extent_check, robustness_check], ids=["fidelity", "extent check",
                                                                                  "robustness check"])
@pytest.mark.parametrize("verbose", ["no", 0])
def test_the_fidelity_and_the_checks_refuse_a_verbose_that_is_not_a_bool(call, verbose, capfd):
    with pytest.raises(TypeError, match="verbose must be True, False or None"):
        call(verbose=verbose)
    assert capfd.readouterr().err == ""


PROGRESS = {
    "extent": (lambda **o: corvex.stabilizer_extent(corvex.t_state(2), 2, 2, verbose=False, **o), "extent"),
    "robustness": (lambda **o: corvex.robustness_of_magic(corvex.t_state(1), 1, 2, verbose=False, **o),
                   "robustness of magic"),
    "decomposition": (lambda **o: decomposition(verbose=False, **o), "decomposition search"),
    "rank": (lambda **o: corvex.rank_search(corvex.t_state(2), 2, 2, max_terms=2, verbose=False, **o),
             "rank search"),
    "entropies": (lambda **o: corvex.stabilizer_renyi_entropies(corvex.t_state(2), 2, 2, **o),
                  "stabilizer Renyi entropies"),
    "fidelity": (lambda **o: fidelity(verbose=False, **o), "stabilizer fidelity"),
    "mana": (lambda **o: corvex.mana(corvex.strange_state(2), **o), "mana"),
    "Wigner function": (lambda **o: corvex.wigner_function(corvex.strange_state(2), **o), "Wigner function"),
    "nullity": (lambda **o: corvex.stabilizer_nullity(corvex.t_state(2), **o), "stabilizer nullity"),
}


@pytest.mark.parametrize("call, label", PROGRESS.values(), ids=PROGRESS.keys())
def test_progress_true_draws_a_bar_with_the_label(call, label, capsys):
    pytest.importorskip("tqdm")
    call(progress=True)
    assert f"{label}: " in capsys.readouterr().err


@pytest.mark.parametrize("call, label", PROGRESS.values(), ids=PROGRESS.keys())
def test_progress_false_draws_nothing(call, label, capsys):
    call(progress=False)
    assert capsys.readouterr().err == ""


OPEN = {
    "extent": lambda: corvex.stabilizer_extent(corvex.t_state(2), 2, 2, verbose=False),
    "robustness": lambda: corvex.robustness_of_magic(corvex.t_state(1), 1, 2, verbose=False),
}


@pytest.mark.parametrize("run", OPEN.values(), ids=OPEN.keys())
def test_the_repr_of_an_open_bracket_shows_it_beside_the_value(run):
    closed = run()
    assert "not converged" not in repr(closed)
    opened = dataclasses.replace(closed, lower_bound=1.0, upper_bound=2.5, value=2.5, converged=False)
    assert repr(opened).startswith(f"{type(closed).__name__}(value=2.5 (not converged: 1 <= value <= 2.5), "
                                   "lower_bound=1, upper_bound=2.5, converged=False")
