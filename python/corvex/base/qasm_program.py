"""An OpenQASM program handed to corvex, as the path of its file or as its text: one
rule tells which, its version statement chooses the parser, what it declares and
includes is checked (corvex.base.qasm_text) before any parser sees it, and Qiskit's
parsers then turn it into a circuit.

A string is program text when, after whitespace and comments, it begins with the
version statement (OPENQASM, a version number and a semicolon; the keyword is
matched in any case so that a miswritten one is reported as such), and a path
otherwise. A program
read from a file includes files of its own folder only, one given as text only the
standard gate library; when a parser refuses a program read from a file, the
message names the file and the line, and not the parser's words, which may quote
the file."""

from __future__ import annotations

import contextlib
import io
import os
import re
from dataclasses import dataclass
from typing import Any, Optional

from .optional import require
from .qasm_text import Where, declared_bits, read_file

_SKIPPED = re.compile(r"(?:\s|//[^\n]*|/\*.*?\*/)*", re.DOTALL)
_VERSION_STATEMENT = re.compile(r"(?P<keyword>openqasm)\s+(?P<major>\d+)(?:\.\d+)?\s*;", re.IGNORECASE)

# Where each parser puts the line of an error in its message: Qiskit's OpenQASM 3
# importer "LINE,COLUMN: ", the OpenQASM 3 lexer "LLINE:CCOLUMN: ", Qiskit's OpenQASM 2
# parser "FILE:LINE,COLUMN: "; and what the OpenQASM 3 grammar prints on standard
# error, "line LINE:COLUMN ".
_LOCATIONS = (re.compile(r"(?P<line>\d+),\d+: "), re.compile(r"L(?P<line>\d+):C\d+: "),
              re.compile(r"(?P<file>.+?):(?P<line>\d+),\d+: "))
_PRINTED_LOCATION = re.compile(r"^line (?P<line>\d+):\d+ ", re.MULTILINE)
# The name Qiskit's OpenQASM 2 parser gives the program itself.
_PROGRAM_ITSELF = "<input>"


@dataclass(frozen=True, repr=False)
class QasmProgram:
    """A program read and checked, ready for its parser.

    Attributes:
        text: the program.
        version: its major version, 2 or 3.
        source: its description ("OpenQASM program", "OpenQASM 3 file bell.qasm").
        name: its file's name, or "the program" for text.
        folder: the folder its includes are read from (symbolic links resolved), or
            None for text.
        qubits: the qubits it declares, over all the files it includes.

    Example:
        >>> read_program("OPENQASM 2.0;\\nqreg q[2];\\n")
        QasmProgram(version=2, source='OpenQASM program', qubits=2)
    """

    text: str
    version: int
    source: str
    name: str
    folder: Optional[str]
    qubits: int

    def __repr__(self) -> str:
        return f"QasmProgram(version={self.version}, source={self.source!r}, qubits={self.qubits})"


def _version_statement(text: str) -> Optional[re.Match[str]]:
    return _VERSION_STATEMENT.match(text, _SKIPPED.match(text).end())  # type: ignore[union-attr]


def read_program(obj: Any) -> Optional[QasmProgram]:
    """The program `obj` holds or names, read and checked before any parser sees it,
    or None when it is neither a string nor a path.

    Arguments:
        obj: program text, or the path of a program's file (a str or os.PathLike).

    Returns:
        A QasmProgram, or None.

    Raises:
        ValueError: a file that cannot be read or holds no version statement, a
            version statement not written OPENQASM, a version other than 2 and 3,
            and what corvex.base.qasm_text.declared_bits refuses.

    Example:
        >>> program = read_program("// a Bell pair\\nOPENQASM 3.0;\\nqubit[2] q;\\n")
        >>> program.version, program.source, program.qubits
        (3, 'OpenQASM program', 2)
    """
    if isinstance(obj, str) and _version_statement(obj) is not None:
        text, name, folder, path, described = obj, "the program", None, None, "OpenQASM program"
    elif isinstance(obj, (str, os.PathLike)):
        path = os.fsdecode(obj)
        try:
            text = read_file(path)
        except ValueError as reason:
            raise ValueError(f"cannot read the OpenQASM file {path}: {reason}.") from None
        name = os.path.basename(path)
        folder = os.path.realpath(os.path.dirname(os.path.abspath(path)))
        path, described = os.path.realpath(path), f"file {name}"
    else:
        return None
    statement = _version_statement(text)
    if statement is None:
        raise ValueError(f"the {described} holds no OpenQASM program: it does not begin with a version statement "
                         "(OPENQASM 2.0; or OPENQASM 3.0;).")
    if statement.group("keyword") != "OPENQASM":
        raise ValueError(f"the {described} begins with a version statement that is not written OPENQASM: the "
                         "language's keywords are case-sensitive.")
    if statement.group("major") not in ("2", "3"):
        raise ValueError(f"the {described} is of an OpenQASM version other than 2 and 3, the ones corvex reads.")
    version = int(statement.group("major"))
    source = "OpenQASM program" if folder is None else f"OpenQASM {version} file {name}"
    bits = declared_bits(text, version, Where(name, source), folder, path)
    return QasmProgram(text, version, source, name, folder, bits.total_qubits)


def _location(program: QasmProgram, message: str, printed: str) -> str:
    """Where the parser stopped, from its message or what it printed, without its
    words."""
    found = next((match for pattern in _LOCATIONS if (match := pattern.match(message))), None)
    found = found or _PRINTED_LOCATION.search(printed)
    if found is None:
        return "the parser refuses it"
    file = found.groupdict().get("file") or _PROGRAM_ITSELF
    return f"the parser stops at line {found.group('line')} of {program.name if file == _PROGRAM_ITSELF else file}"


def parse_program(program: QasmProgram) -> Any:
    """The Qiskit circuit of a program that read_program has checked.

    Arguments:
        program: the QasmProgram.

    Returns:
        A qiskit.QuantumCircuit.

    Raises:
        ValueError: "the SOURCE could not be read: ...", the parser's message for
            program text, the file and line it stops at for a program of a file.
        ImportError: without the optional group `qiskit`.

    Example:
        >>> parse_program(read_program("OPENQASM 2.0;\\nqreg q[2];\\n")).num_qubits
        2
    """
    qiskit = require("qiskit", "an OpenQASM program")
    # The OpenQASM 3 grammar prints the text around a syntax error on standard error.
    printed = io.StringIO()
    try:
        if program.version == 3:
            require("qiskit_qasm3_import", "an OpenQASM 3 program")
            with contextlib.redirect_stderr(printed):
                return qiskit.qasm3.loads(program.text)
        return qiskit.qasm2.loads(program.text, include_path=() if program.folder is None else (program.folder,),
                                  custom_instructions=qiskit.qasm2.LEGACY_CUSTOM_INSTRUCTIONS)
    except ImportError:
        raise
    except Exception as error:  # the parsers' own errors
        said = "; ".join(line.strip() for line in printed.getvalue().splitlines() if line.strip())
        if program.folder is None:
            raise ValueError(f"the {program.source} could not be read: {error}"
                             + (f" ({said})" if said else "")) from error
        reason = _location(program, str(getattr(error, "message", error)), printed.getvalue())
        raise ValueError(f"the {program.source} could not be read: {reason} (the parser's message is not shown, "
                         "since it may quote the file).") from None
