"""OpenQASM programs in: one rule for program text or path and for the version,
register sizes counted and their memory checked before any parser runs, includes
read only from the program's own folder, and no message that quotes a file."""

import os

import numpy as np
import pytest

import corvex
from corvex.base import qasm_program, qasm_text

qiskit = pytest.importorskip("qiskit")

# What the hostile files hold: it must never appear in a message.
SECRET = "secretword"
BELL = np.array([1, 0, 0, 1]) / np.sqrt(2)
BELL_2 = 'OPENQASM 2.0;\ninclude "qelib1.inc";\nqreg q[2];\nh q[0];\ncx q[0], q[1];\n'
BELL_3 = 'OPENQASM 3.0;\ninclude "stdgates.inc";\nqubit[2] q;\nh q[0];\ncx q[0], q[1];\n'


@pytest.fixture
def no_parser(monkeypatch):
    """Makes any call of Qiskit's parsers fail the test."""
    def refuse(*args, **kwargs):
        raise AssertionError("a parser was called")

    monkeypatch.setattr(qiskit.qasm2, "loads", refuse)
    monkeypatch.setattr(qiskit.qasm3, "loads", refuse)


# ---- program text or path, and the version ----

PROGRAMS = {
    "version 2": (BELL_2, 2),
    "version 3": (BELL_3, 3),
    "a line comment first": ("// a Bell pair\n" + BELL_3, 3),
    "a block comment first": ("/* a Bell pair,\n   in version 3 */\n" + BELL_3, 3),
    "blank lines and comments first": ("\n\n   // two comments\n// before it\n" + BELL_2, 2),
    "version 3 without its minor": (BELL_3.replace("OPENQASM 3.0;", "OPENQASM 3;"), 3),
}


@pytest.mark.parametrize("text, version", PROGRAMS.values(), ids=PROGRAMS.keys())
def test_program_text_after_comments_is_read_with_the_parser_of_its_version(tmp_path, text, version):
    path = tmp_path / "bell.qasm"
    path.write_text(text)
    for obj in (text, path, str(path)):
        state = corvex.as_state(obj)
        assert np.allclose(state.amplitudes, BELL, atol=1e-12)
    assert corvex.as_state(path).source == f"OpenQASM {version} file bell.qasm"
    assert corvex.as_state(text).source == "OpenQASM program"


@pytest.mark.parametrize("folder", ["OPENQASM", "OPENQASM 2.0", "openqasm 3"])
def test_a_path_that_holds_the_keyword_is_read_as_a_path(tmp_path, monkeypatch, folder):
    (tmp_path / folder).mkdir()
    (tmp_path / folder / "h.qasm").write_text(BELL_2)
    monkeypatch.chdir(tmp_path)
    state = corvex.as_state(f"{folder}/h.qasm")
    assert state.source == "OpenQASM 2 file h.qasm"
    assert np.allclose(state.amplitudes, BELL, atol=1e-12)


@pytest.mark.parametrize("text, message", [
    ("openqasm 2.0;\nqreg q[1];\n", "version statement that is not written OPENQASM"),
    ("OpenQASM 3.0;\nqubit[1] q;\n", "version statement that is not written OPENQASM"),
    ("// first a comment\nopenqasm 3;\nqubit[1] q;\n", "version statement that is not written OPENQASM"),
    ("OPENQASM 4.0;\nqubit[1] q;\n", "version other than 2 and 3"),
    ("OPENQASM 1.0;\nqreg q[1];\n", "version other than 2 and 3"),
], ids=["lower case", "mixed case", "lower case after a comment", "version 4", "version 1"])
def test_a_miswritten_version_statement_is_reported_as_such_not_as_a_missing_file(text, message, no_parser):
    with pytest.raises(ValueError, match=message) as caught:
        corvex.as_state(text)
    assert "cannot read the OpenQASM file" not in str(caught.value)


# ---- register sizes, before any parser ----

SIZES = {
    "qreg of 10^7": ("OPENQASM 2.0;\nqreg q[10000000];\n", "needs about 10^"),
    "qreg of 10^8": ("OPENQASM 2.0;\nqreg q[100000000];\n", "needs about 10^"),
    "two registers": ("OPENQASM 2.0;\nqreg a[30];\nqreg b[30];\nqreg c[30];\n", "(90 qudits of dimension 2) needs"),
    "qubit of 10^7": ("OPENQASM 3.0;\nqubit[10000000] q;\n", "needs about 10^"),
    "hex size": ("OPENQASM 3.0;\nqubit[0x1000000] q;\n", "(16777216 qudits of dimension 2) needs"),
    "hardware qubit": ("OPENQASM 3.0;\ninclude \"stdgates.inc\";\nh $100000000;\n",
                       "(100000001 qudits of dimension 2) needs"),
    "creg of 10^8": ("OPENQASM 2.0;\nqreg q[1];\ncreg c[100000000];\n", "declares 100000000 classical bits"),
    "bit of 10^7": ("OPENQASM 3.0;\nqubit q;\nbit[10000000] c;\n", "declares 10000000 classical bits"),
    "size beyond 2^64": ("OPENQASM 2.0;\nqreg q[99999999999999999999999];\n", "holds an integer beyond"),
    "index beyond 2^64": ("OPENQASM 2.0;\nqreg q[1];\nU(0, 0, 0) q[99999999999999999999999];\n",
                          "line 3 of the program holds an integer beyond"),
    "5000 digits": ("OPENQASM 2.0;\nqreg q[" + "9" * 5000 + "];\n", "holds an integer beyond"),
    "size as an expression": ("OPENQASM 3.0;\nqubit[2 * 3] q;\n", "whose size is not an integer"),
    "size as a name": ("OPENQASM 3.0;\nqubit[n] q;\n", "whose size is not an integer"),
}


@pytest.mark.parametrize("text, message", SIZES.values(), ids=SIZES.keys())
def test_registers_too_large_are_refused_before_any_parser_runs(text, message, no_parser):
    with pytest.raises(ValueError) as caught:
        corvex.as_state(text)
    assert message in str(caught.value)


def test_a_register_declared_in_an_included_file_counts(tmp_path, no_parser):
    (tmp_path / "registers.inc").write_text("qreg big[10000000];\n")
    (tmp_path / "main.qasm").write_text('OPENQASM 2.0;\ninclude "registers.inc";\nqreg q[2];\n')
    with pytest.raises(ValueError, match=r"\(10000002 qudits of dimension 2\) needs"):
        corvex.as_state(tmp_path / "main.qasm")


COUNTS = {
    "the standard library": (BELL_2, 2, 0),
    "a comment": ("OPENQASM 2.0;\nqreg a[3];\ncreg c[4];\nqreg b[2]; // qreg hidden[1000];\n", 5, 4),
    "a block comment": ("OPENQASM 3.0;\nqubit[3] a;\nqubit b;\nbit[2] c;\nbit d;\n/* qubit[9] e; */\n", 4, 3),
    "a pragma and an annotation": ("OPENQASM 3.0;\nqreg a[2];\ncreg c[1];\n#pragma qubit[9] e;\n"
                                   "@annotation qubit[9] f;\nqubit g;\n", 3, 1),
    # The parameters of a subroutine are no registers; its return type counts, which
    # only overestimates.
    "a subroutine": ("OPENQASM 3.0;\ndef f(qubit[7] a, bit b) -> bit { return measure a[0]; }\nqubit[2] q;\n",
                     2, 1),
    "other ways to write integers": ("OPENQASM 3.0;\nqubit[1_0] q;\nbit[0b11] c;\n", 10, 3),
}


@pytest.mark.parametrize("text, qubits, classical_bits", COUNTS.values(), ids=COUNTS.keys())
def test_the_bits_are_counted_as_the_parser_declares_them(text, qubits, classical_bits):
    version = 3 if "OPENQASM 3" in text else 2
    bits = qasm_text.declared_bits(text, version, qasm_text.Where("the program", "OpenQASM program"), None)
    assert (bits.total_qubits, bits.classical_bits) == (qubits, classical_bits)


@pytest.mark.parametrize("text", [
    "OPENQASM 3.0;\n#pragma /*\nqubit[10000000] q;\n// */\n",
    "OPENQASM 3.0;\n@annotation /*\nqubit[10000000] q;\n// */\n",
    "OPENQASM 3.0;\npragma /*\nqubit[10000000] q;\n// */\n",
], ids=["#pragma", "annotation", "pragma"])
def test_what_the_parser_reads_after_a_line_it_skips_is_counted(text, no_parser):
    # The parser skips a pragma or an annotation to the end of its line only, so the
    # "/*" there opens no comment.
    with pytest.raises(ValueError, match="needs about 10"):
        corvex.as_state(text)


def test_calibration_blocks_are_refused_before_any_parser_runs(no_parser):
    # The parser reads a cal block's content as opaque text, which may hide a "*/".
    text = "OPENQASM 3.0;\ncal { /* }\nqubit[10000000] q;\n// */ }\n"
    with pytest.raises(ValueError, match="line 2 of the program holds a calibration"):
        corvex.as_state(text)


# ---- includes, from the program's own folder only ----

@pytest.fixture
def hostile(tmp_path):
    """A program's folder beside a folder of files that hold SECRET, and links from
    the first into the second."""
    program, elsewhere = tmp_path / "program", tmp_path / "elsewhere"
    program.mkdir()
    elsewhere.mkdir()
    (elsewhere / "secret.inc").write_text(f"{SECRET} q;\n")
    (elsewhere / "passwd").write_text(f"{SECRET}:x:0:0:{SECRET}:/root:/bin/bash\n")
    (program / "link.inc").symlink_to(elsewhere / "secret.inc")
    (program / "folder_link").symlink_to(elsewhere, target_is_directory=True)
    (program / "nested.inc").write_text('include "../elsewhere/secret.inc";\n')
    (program / "self.inc").write_text('include "self.inc";\n')
    (program / "bad.inc").write_text(f"{SECRET} q[0];\n")
    return program, elsewhere


INCLUDES = {
    "absolute path": ('include "{elsewhere}/secret.inc";', "lies outside the program's folder"),
    "absolute system file": ('include "{elsewhere}/passwd";', "lies outside the program's folder"),
    "parent folder": ('include "../elsewhere/secret.inc";', "lies outside the program's folder"),
    "dot dot inside": ('include "./x/../../elsewhere/secret.inc";', "lies outside the program's folder"),
    "symbolic link": ('include "link.inc";', "lies outside the program's folder"),
    "linked folder": ('include "folder_link/secret.inc";', "lies outside the program's folder"),
    "nested include": ('include "nested.inc";', "line 1 of nested.inc includes"),
    "missing file": ('include "missing.inc";', "is not a file in the program's folder"),
    "the folder itself": ('include ".";', "is not a file in the program's folder"),
    "itself": ('include "main.qasm";', "which is already being included"),
    "a file that includes itself": ('include "self.inc";', "which is already being included"),
    "error in an included file": ('include "bad.inc";', "the parser stops at line 1 of bad.inc"),
}


@pytest.mark.parametrize("line, message", INCLUDES.values(), ids=INCLUDES.keys())
def test_includes_outside_the_folder_are_refused_and_no_file_is_quoted(hostile, monkeypatch, capfd, line, message):
    program, elsewhere = hostile
    monkeypatch.chdir(elsewhere)  # relative includes must not resolve against the working directory
    main = program / "main.qasm"
    main.write_text(f"OPENQASM 2.0;\nqreg q[1];\n{line.format(elsewhere=elsewhere)}\n")
    with pytest.raises(ValueError) as caught:
        corvex.as_state(main)
    assert message in str(caught.value)
    assert SECRET not in str(caught.value) and SECRET not in repr(caught.value.__cause__)
    assert SECRET not in "".join(capfd.readouterr())


def test_relative_includes_resolve_against_the_program_folder_not_the_working_directory(tmp_path, monkeypatch):
    program, elsewhere = tmp_path / "program", tmp_path / "elsewhere"
    (program / "lib").mkdir(parents=True)
    elsewhere.mkdir()
    (program / "lib" / "bell.inc").write_text("gate bell a, b { h a; cx a, b; }\n")
    (elsewhere / "lib").mkdir()
    (elsewhere / "lib" / "bell.inc").write_text("gate bell a, b { x a; }\n")  # the wrong one
    (program / "main.qasm").write_text('OPENQASM 2.0;\ninclude "qelib1.inc";\ninclude "lib/bell.inc";\n'
                                       'qreg q[2];\nbell q[0], q[1];\n')
    monkeypatch.chdir(elsewhere)
    assert np.allclose(corvex.as_state(program / "main.qasm").amplitudes, BELL, atol=1e-12)


def test_program_text_includes_only_the_standard_library(tmp_path, monkeypatch, no_parser):
    (tmp_path / "gates.inc").write_text("gate g a { h a; }\n")
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError, match="a program given as text may include only qelib1.inc"):
        corvex.as_state('OPENQASM 2.0;\ninclude "gates.inc";\nqreg q[1];\n')


# ---- files that are no programs, and parser errors that would quote a file ----

UNREADABLE = {
    "a password file": (f"{SECRET}:x:0:0:{SECRET}:/root:/bin/bash\n", "holds no OpenQASM program"),
    "no version statement": (f"\n\n{SECRET} q;\n", "holds no OpenQASM program"),
    "version 2, an unknown name": (f"OPENQASM 2.0;\nqreg q[1];\n{SECRET} q[0];\n",
                                   "the parser stops at line 3 of prog.qasm"),
    "version 2, an unknown gate": (f"OPENQASM 2.0;\nqreg q[1];\nx q[0];\n{SECRET}", "the parser stops at line"),
    "version 3, an unknown gate": (f"OPENQASM 3.0;\nqubit[1] q;\n{SECRET} q;\n",
                                   "the parser stops at line 3 of prog.qasm"),
    "version 3, a syntax error": (f"OPENQASM 3.0;\nqubit[1] q;\n{SECRET}:x:0\n",
                                  "the parser stops at line 3 of prog.qasm"),
    "version 3, a stray quote": (f"OPENQASM 3.0;\nqubit[1] q;\n' {SECRET}\n", "the parser stops at line 3 of prog.qasm"),
}


@pytest.mark.parametrize("content, message", UNREADABLE.values(), ids=UNREADABLE.keys())
def test_errors_about_a_file_name_the_file_and_line_but_never_quote_it(tmp_path, capfd, content, message):
    path = tmp_path / "prog.qasm"
    path.write_text(content)
    with pytest.raises(ValueError) as caught:
        corvex.as_state(path)
    assert message in str(caught.value)
    assert SECRET not in str(caught.value) and caught.value.__cause__ is None
    assert SECRET not in "".join(capfd.readouterr())


@pytest.mark.parametrize("make, message", [
    (lambda path: os.mkfifo(path), "not a regular file"),
    (lambda path: path.write_bytes(b"OPENQASM 2.0;\n\xff\xfe"), "not UTF-8 text"),
    (lambda path: path.mkdir(), "Is a directory"),
], ids=["a pipe", "bytes", "a folder"])
def test_files_that_cannot_be_read_as_text_are_refused_without_waiting(tmp_path, make, message):
    path = tmp_path / "odd.qasm"
    make(path)
    with pytest.raises(ValueError, match=f"cannot read the OpenQASM file {path}: {message}"):
        corvex.as_state(path)


def test_program_text_keeps_the_parser_message_on_one_line(capfd):
    with pytest.raises(ValueError) as caught:
        corvex.as_state("OPENQASM 3.0;\nqubit[1] q;\nroot:x:0\n")
    assert "could not be read: parse failed (line 3" in str(caught.value)
    assert "\n" not in str(caught.value)
    assert capfd.readouterr().err == ""


def test_the_read_program_counts_what_it_includes(tmp_path):
    (tmp_path / "more.inc").write_text("qreg r[3];\n")
    (tmp_path / "main.qasm").write_text('OPENQASM 2.0;\ninclude "more.inc";\nqreg q[2];\n')
    program = qasm_program.read_program(tmp_path / "main.qasm")
    assert (program.version, program.qubits, program.folder) == (2, 5, os.path.realpath(tmp_path))
    assert qasm_program.parse_program(program).num_qubits == 5
