"""The canonical form of a target, by which a decomposition file names it: the target
itself when normalised to within 1e-12, else the target divided by its norm (checked
against the norm in 60-digit arithmetic); the form of a form is itself, byte for
byte; NaN, infinities and zero are refused. And strict JSON."""

import json

import mpmath
import numpy as np
import pytest

import corvex
from corvex.base.finite_numbers import finite_number, strict_json
from corvex.base.target_digest import (NORM_TOLERANCE, amplitudes_sha256, canonical_form, given_target,
                                       named_amplitudes, target_sha256)


def exact_norm(vector):
    with mpmath.workdps(60):
        return mpmath.sqrt(mpmath.fsum(mpmath.mpf(float(a.real)) ** 2 + mpmath.mpf(float(a.imag)) ** 2
                                       for a in vector))


TARGETS = {
    "normalised": (corvex.t_state(3), True),
    "Qiskit-like, norm 1 - 6e-16": (corvex.t_state(2) * (1 - 6e-16), True),
    "norm 1 + 4e-13": (corvex.haar_random_state(3, 2, seed=1) * (1 + 4e-13), True),
    "norm 1 + 1e-11": (corvex.haar_random_state(3, 2, seed=2) * (1 + 1e-11), False),
    "three times": (3 * corvex.haar_random_state(2, 3, seed=3), False),
    "a thousandth": (1e-3 * corvex.norrell_state(2), False),
    "tiny, squares below the smallest float": (1e-200 * corvex.haar_random_state(5, 2, seed=4), False),
    "huge, squares beyond the largest float": (1e200 * corvex.haar_random_state(5, 2, seed=5), False),
    "integers": (np.array([3, 4]), False),
}


@pytest.mark.parametrize("target, kept", TARGETS.values(), ids=TARGETS.keys())
def test_the_form_is_the_target_or_the_target_over_its_norm(target, kept):
    form, scale = canonical_form(target)
    norm = exact_norm(np.asarray(target, dtype=complex))
    if kept:
        assert scale == 1.0 and form.tobytes() == np.asarray(target, dtype=np.complex128).tobytes()
    else:
        assert scale == pytest.approx(float(norm), rel=1e-15)
        expected = np.array([complex(mpmath.mpc(a) / norm) for a in np.asarray(target, dtype=complex)])
        assert np.max(np.abs(form - expected)) <= 4e-16 * np.max(np.abs(expected))
    assert abs(float(exact_norm(form)) - 1) <= NORM_TOLERANCE


@pytest.mark.parametrize("target", [target for target, _ in TARGETS.values()], ids=TARGETS.keys())
def test_the_form_of_the_form_is_itself_and_has_the_same_digest(target):
    form = canonical_form(target)[0]
    again, scale = canonical_form(form)
    assert scale == 1.0 and again.tobytes() == form.tobytes()
    assert target_sha256(form) == target_sha256(target) == amplitudes_sha256(form)


@pytest.mark.parametrize("power", [-3, 1, 40])
def test_a_target_far_from_norm_one_has_the_digest_of_its_powers_of_two_multiples(power):
    # Scaling by a power of two is exact, so the form is the same to the last bit.
    target = 3 * corvex.qutrit_t_state(2)
    assert target_sha256(target * 2.0**power) == target_sha256(target)


def test_files_of_earlier_versions_name_the_target_as_the_search_received_it():
    target = 3 * corvex.t_state(2)
    form, scale = canonical_form(target)
    amplitudes, found_scale = named_amplitudes(amplitudes_sha256(target), target)
    assert amplitudes.tobytes() == target.astype(complex).tobytes() and found_scale == scale
    amplitudes, found_scale = named_amplitudes(target_sha256(target), target)
    assert amplitudes.tobytes() == form.tobytes() and found_scale == 1.0
    assert named_amplitudes(target_sha256(target), np.roll(target, 1)) is None


REFUSED = {
    "NaN": (np.full(4, np.nan), "must hold only finite numbers; element 0 is \\(nan\\+0j\\)"),
    "infinity": (np.array([1, np.inf, 0, 0]), "must hold only finite numbers; element 1 is \\(inf\\+0j\\)"),
    "complex NaN": (np.array([1, complex(0, np.nan)]), "must hold only finite numbers; element 1"),
    "zero": (np.zeros(4), "the target is zero"),
}


@pytest.mark.parametrize("target, message", REFUSED.values(), ids=REFUSED.keys())
def test_targets_that_are_no_state_are_refused(target, message):
    with pytest.raises(ValueError, match=message):
        canonical_form(target)
    with pytest.raises(ValueError, match=message):
        target_sha256(target)


SHAPES = {
    "one amplitude for a qubit": ([1.0], 1, 2, "the target has shape \\(1,\\), not \\(2,\\)"),
    "a column": (np.ones((4, 1)), 2, 2, "the target has shape \\(4, 1\\), not \\(4,\\)"),
    "a qutrit's for a qubit pair": (np.ones(3), 2, 2, "the target has shape \\(3,\\), not \\(4,\\)"),
    "strings": (["1", "0"], 1, 2, "must be an array of numbers"),
    "zero": (np.zeros(2), 1, 2, "the target is zero"),
}


@pytest.mark.parametrize("target, n, p, message", SHAPES.values(), ids=SHAPES.keys())
def test_a_given_target_must_have_exactly_p_to_the_n_amplitudes(target, n, p, message):
    with pytest.raises(ValueError, match=message):
        given_target(target, n, p)


NUMBERS = {
    "NaN": (float("nan"), "must be a finite number, got nan"),
    "infinity": (float("-inf"), "must be a finite number, got -inf"),
    "an integer beyond the largest float": (10**400, "an integer of 401 digits, beyond the largest float"),
    "null": (None, "must be a finite number, got null"),
    "a list": ([1], "must be a finite number, got \\[1\\]"),
    "a boolean": (True, "must be a finite number, got True"),
}


@pytest.mark.parametrize("value, message", NUMBERS.values(), ids=NUMBERS.keys())
def test_numbers_that_are_not_finite_are_refused(value, message):
    with pytest.raises(ValueError, match=message):
        finite_number("x", value)


@pytest.mark.parametrize("document, field", [
    ({"residual": float("nan")}, "residual"),
    ({"coefficients": [[0.5, 0.5], [float("inf"), 0.0]]}, "coefficients\\[1\\]\\[0\\]"),
    ({"outer": {"inner": (1.0, np.float64("-inf"))}}, "outer.inner\\[1\\]"),
])
def test_strict_json_refuses_a_non_finite_number_and_names_its_field(document, field):
    with pytest.raises(ValueError, match=f"^{field} is not a finite number"):
        strict_json(document)


def test_strict_json_is_json():
    document = {"residual": 1e-300, "terms": [[1, -2.5e17]], "name": "ω"}
    assert json.loads(strict_json(document)) == document
