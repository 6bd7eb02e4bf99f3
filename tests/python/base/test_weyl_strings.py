import numpy as np
import pytest

from corvex.base.weyl_strings import format_weyl, parse_weyl


def weyl_matrix(p, x, z, phase):
    """u^phase X^x Z^z as a dense matrix, built from single-qudit matrices."""
    w = np.exp(2j * np.pi / p)
    shift = np.roll(np.eye(p), 1, axis=0)
    clock = np.diag(w ** np.arange(p))
    matrix = np.eye(1)
    for a, b in zip(x, z):
        matrix = np.kron(matrix, np.linalg.matrix_power(shift, a) @ np.linalg.matrix_power(clock, b))
    return (1j**phase if p == 2 else w**phase) * matrix


PAULI = {"I": np.eye(2), "X": np.array([[0, 1], [1, 0]]), "Y": np.array([[0, -1j], [1j, 0]]),
         "Z": np.diag([1, -1])}


@pytest.mark.parametrize("text, phase", [("+ X Z Y I", 1), ("- Y Y", -1), ("+i Z X", 1j), ("-i Y", -1j)])
def test_qubit_strings_are_the_textbook_pauli_products(text, phase):
    x, z, power = parse_weyl(text, 2)
    expected = np.eye(1)
    for letter in text.split()[1:]:
        expected = np.kron(expected, PAULI[letter])
    assert np.allclose(weyl_matrix(2, x, z, power), phase * expected)
    assert format_weyl(2, x, z, power) == text


@pytest.mark.parametrize("p, x, z, phase, text", [
    (2, (1, 0, 1, 0), (0, 1, 1, 0), 1, "+ X Z Y I"),
    (3, (2, 0), (1, 0), 2, "ω² X²Z I"),
    (3, (0, 1), (2, 1), 0, "+ Z² XZ"),
    (5, (3, 0), (0, 4), 1, "ω X³ Z⁴"),
    (11, (10,), (1,), 10, "ω¹⁰ X¹⁰Z"),
])
def test_format_and_parse_are_inverse(p, x, z, phase, text):
    assert format_weyl(p, x, z, phase) == text
    assert parse_weyl(text, p, len(x)) == (x, z, phase)


def test_ascii_forms_read_as_the_printed_ones():
    assert parse_weyl("w^2 X^2Z I", 3) == parse_weyl("ω² X²Z I", 3)
    assert parse_weyl("w X Z2", 3) == ((1, 0), (0, 2), 1)


@pytest.mark.parametrize("text, p, n, message", [
    ("X Z", 2, None, "phase"),
    ("+ X Q", 2, None, "factor"),
    ("- X", 3, None, "neither"),
    ("+ XX", 3, None, "factor"),
    ("+ X Z", 2, 3, "2 factors"),
    ("", 2, None, "empty"),
    ("+", 2, None, "no factors"),
])
def test_bad_strings_are_refused(text, p, n, message):
    with pytest.raises(ValueError, match=message):
        parse_weyl(text, p, n)
