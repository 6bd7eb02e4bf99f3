"""What an OpenQASM program declares and includes, read from its text before any
parser sees it. Qiskit's parsers build one object per declared bit (a register of
10^7 qubits takes gigabytes before the memory of the state could be checked, and an
integer beyond 2^64 aborts the interpreter) and open an included file wherever it
lies; so the program's tokens are read here first, as the parsers would read them,
every included file is checked to lie in the program's own folder, and the qubits
and classical bits of every file are counted.

Nothing of a file's content is ever quoted in a message: they name the file and the
line only."""

from __future__ import annotations

import os
import re
import stat
from collections.abc import Iterator
from dataclasses import dataclass, field
from typing import Optional

# The gate libraries built into the parsers (never read from disk), by major version.
STANDARD_LIBRARIES = {2: "qelib1.inc", 3: "stdgates.inc"}

# Classical bits cost the parser an object each and no amplitude, so the memory check
# of the state does not bound them: a program may declare at most this many.
MAX_CLASSICAL_BITS = 1 << 16

# The largest integer literal a program may hold: larger ones overflow the parser.
MAX_INTEGER = 2**63 - 1

# Included files read for one program, counting a file each time it is included.
MAX_INCLUDES = 256

_SPACE = re.compile(r"\s+")
_LINE_COMMENT = re.compile(r"//[^\n]*")
# Block comments exist in OpenQASM 3 only; in version 2 "/*" is two symbols.
_BLOCK_COMMENT = re.compile(r"/\*.*?\*/", re.DOTALL)
# Pragmas and annotations of OpenQASM 3 run to the end of their line, unread.
_TO_LINE_END = re.compile(r"(?:#?pragma\b|@)[^\r\n]*")
# A file name, read only after `include` (where OpenQASM 3 also takes single quotes).
_FILE_NAME = {2: re.compile(r'"([^"\n]*)"'), 3: re.compile(r'"([^"\r\t\n]*)"|\'([^\'\r\t\n]*)\'')}
_NAME = re.compile(r"[^\W\d]\w*")
_HARDWARE_QUBIT = re.compile(r"\$(\d+)")
# A number, its exponent's sign included: 10, 0x1F, 1_000, 1.5e-3, 10ns.
_NUMBER = re.compile(r"\d\w*(?:\.\w*)?(?:(?<=[eE])[+-]\w+)?|\.\d\w*(?:(?<=[eE])[+-]\w+)?")
_INTEGER = re.compile(r"0[xX](?P<hex>[0-9a-fA-F]+)|0[oO](?P<octal>[0-7]+)|0[bB](?P<binary>[01]+)|(?P<decimal>\d+)")

# OpenQASM 3 statements whose blocks the parser reads in a mode of their own.
_CALIBRATIONS = ("cal", "defcal", "defcalgrammar")

# The keywords that declare registers: qreg and creg NAME[SIZE], qubit and bit [SIZE] NAME.
_DECLARATIONS = ("qreg", "creg", "qubit", "bit")


@dataclass(frozen=True)
class _Token:
    """A name, an integer, another number, a file name, a hardware qubit ($N, as
    its index) or a symbol, and the line it starts on."""

    kind: str
    text: str
    line: int


@dataclass(frozen=True)
class Where:
    """A file of a program, as messages name it.

    Attributes:
        name: the file's name as the program gives it (its own file's base name, or
            the name an include writes), or "the program" for program text.
        source: the description of the whole program ("OpenQASM 2 file main.qasm").

    Example:
        >>> print(Where("gates.inc", "OpenQASM 2 file main.qasm").refuse(3, "is wrong."))
        the OpenQASM 2 file main.qasm could not be read: line 3 of gates.inc is wrong.
    """

    name: str
    source: str

    def refuse(self, line: int, what: str) -> ValueError:
        """The ValueError saying that line `line` of this file `what` does."""
        return ValueError(f"the {self.source} could not be read: line {line} of {self.name} {what}")


@dataclass
class DeclaredBits:
    """The bits a program declares, over all the files it includes, as they are
    counted.

    Attributes:
        qubits: the qubits of its registers (qreg, qubit).
        classical_bits: the bits of its classical registers (creg, bit).
        hardware_qubits: one more than the largest hardware qubit $N it names
            (OpenQASM 3 makes $0 .. $N).
        includes: the files included so far, a file counted each time.
        including: the files (resolved) being included, innermost last, so that a
            file that includes itself is refused.
        total_qubits: qubits + hardware_qubits.

    Example:
        >>> DeclaredBits(qubits=2, hardware_qubits=3).total_qubits
        5
    """

    qubits: int = 0
    classical_bits: int = 0
    hardware_qubits: int = 0
    includes: int = 0
    including: list[str] = field(default_factory=list)

    @property
    def total_qubits(self) -> int:
        return self.qubits + self.hardware_qubits


def read_file(path: str) -> str:
    """The text of a program's file.

    Arguments:
        path: the file.

    Returns:
        Its content, read as UTF-8.

    Raises:
        ValueError: its message the reason alone, for the caller to place: the
            system's words ("No such file or directory"), "not a regular file" (a
            pipe or a device, whose reading might never end) or "not UTF-8 text".

    Example:
        >>> read_file("/")
        Traceback (most recent call last):
        ...
        ValueError: Is a directory
    """
    try:
        mode = os.stat(path).st_mode
        if not stat.S_ISREG(mode) and not stat.S_ISDIR(mode):
            raise ValueError("not a regular file")
        with open(path, encoding="utf-8") as stream:
            return stream.read()
    except OSError as error:
        raise ValueError(error.strerror) from None
    except UnicodeDecodeError:
        raise ValueError("not UTF-8 text") from None


def _integer(text: str, line: int, where: Where) -> Optional[int]:
    """The value of an integer literal, None for another number."""
    match = _INTEGER.fullmatch(text.replace("_", ""))
    if match is None:
        return None
    base, digits = next((base, digits) for base, digits in zip((16, 8, 2, 10), match.groups()) if digits)
    # Beyond 64 digits it is too large in any base, and int() is not asked to read it.
    value = int(digits, base) if len(digits) <= 64 else MAX_INTEGER + 1
    if value > MAX_INTEGER:
        raise where.refuse(line, f"holds an integer beyond {MAX_INTEGER}.")
    return value


def _next_token(text: str, position: int, line: int, version: int, after_include: bool,
                where: Where) -> tuple[Optional[_Token], int]:
    """The token at `position` (None for what is skipped) and where it ends."""
    skipped = (_SPACE, _LINE_COMMENT, _BLOCK_COMMENT, _TO_LINE_END) if version == 3 else (_SPACE, _LINE_COMMENT)
    for pattern in skipped:
        if match := pattern.match(text, position):
            return None, match.end()
    if after_include and (match := _FILE_NAME[version].match(text, position)):
        return _Token("file", match.group(match.lastindex or 0), line), match.end()
    if match := _NAME.match(text, position):
        if version == 3 and match.group() in _CALIBRATIONS:
            raise where.refuse(line, "holds a calibration (cal, defcal or defcalgrammar), which corvex does not "
                                     "read.")
        return _Token("name", match.group(), line), match.end()
    if match := _HARDWARE_QUBIT.match(text, position):
        return _Token("hardware", str(_integer(match.group(1), line, where)), line), match.end()
    if match := _NUMBER.match(text, position):
        value = _integer(match.group(), line, where)
        return _Token("number" if value is None else "integer", match.group() if value is None else str(value),
                     line), match.end()
    return _Token("symbol", text[position], line), position + 1


def _tokens(text: str, version: int, where: Where) -> Iterator[_Token]:
    """The tokens of a program of OpenQASM `version` (2 or 3), comments skipped.

    Where the parsers and this reading could differ, this one reads more (a quote
    outside an include is a symbol, and the text after it is still read), so that
    nothing a parser acts on is skipped here; OpenQASM 3 calibration blocks, whose
    content the parser does not read as statements, are refused."""
    position, line, after_include = 0, 1, False
    while position < len(text):
        token, end = _next_token(text, position, line, version, after_include, where)
        if token is not None:
            after_include = token.kind == "name" and token.text == "include"
            yield token
        line += text.count("\n", position, end)
        position = end


def _register_size(keyword: str, after: list[_Token], where: Where) -> Optional[int]:
    """The size a declaration `keyword` (qreg or creg NAME[SIZE], qubit or bit
    [SIZE] NAME) declares, from the tokens `after` it, or None while they do not yet
    tell; a size must be an integer, so that the bits are counted before any parser
    builds them."""
    bracket = 1 if keyword in ("qreg", "creg") else 0
    if len(after) <= bracket:
        return None
    if after[bracket].text != "[":
        return 1
    if len(after) < bracket + 3:
        return None
    size, close = after[bracket + 1], after[bracket + 2]
    if size.kind != "integer" or close.text != "]":
        raise where.refuse(size.line, "declares a register whose size is not an integer: corvex counts the bits of "
                                      "a program before any parser builds them, so it reads sizes written as "
                                      "integers.")
    return int(size.text)


def _include(token: _Token, version: int, where: Where, folder: Optional[str], bits: DeclaredBits) -> None:
    """Counts the bits of the file that `token` names, once it is known to be a file
    of the program's folder (every include resolves against that folder, as the
    parser is told to resolve them)."""
    name = token.text
    standard = STANDARD_LIBRARIES[version]
    if name == standard:
        return
    if folder is None:
        raise where.refuse(token.line, f"includes {name!r}: a program given as text may include only {standard}; "
                                       "give the path of its file, whose folder holds what it includes.")
    path = os.path.realpath(os.path.join(folder, name)) if "\0" not in name else folder
    if os.path.commonpath([folder, path]) != folder:
        raise where.refuse(token.line, f"includes {name!r}, which lies outside the program's folder {folder}.")
    if not os.path.isfile(path):
        raise where.refuse(token.line, f"includes {name!r}, which is not a file in the program's folder {folder}.")
    if path in bits.including:
        raise where.refuse(token.line, f"includes {name!r}, which is already being included.")
    if bits.includes == MAX_INCLUDES:
        raise where.refuse(token.line, f"includes {name!r}, beyond the {MAX_INCLUDES} inclusions a program may make.")
    try:
        text = read_file(path)
    except ValueError as reason:
        raise where.refuse(token.line, f"includes {name!r}, which cannot be read: {reason}.") from None
    bits.includes += 1
    bits.including.append(path)
    _count(text, version, Where(name, where.source), folder, bits)
    bits.including.pop()


def _count(text: str, version: int, where: Where, folder: Optional[str], bits: DeclaredBits) -> None:
    """Adds the bits that `text` and the files it includes declare to `bits`.
    Declarations within parentheses are parameters of subroutines, not registers."""
    depth = 0
    declaration: Optional[tuple[str, list[_Token]]] = None
    for token in _tokens(text, version, where):
        if declaration is not None:
            keyword, after = declaration
            after.append(token)
            size = _register_size(keyword, after, where)
            if size is not None:
                if keyword in ("qreg", "qubit"):
                    bits.qubits += size
                else:
                    bits.classical_bits += size
                declaration = None
        if token.kind == "symbol":
            depth = 0 if token.text == ";" else max(0, depth + {"(": 1, ")": -1}.get(token.text, 0))
        elif token.kind == "hardware":
            bits.hardware_qubits = max(bits.hardware_qubits, int(token.text) + 1)
        elif token.kind == "file":
            _include(token, version, where, folder, bits)
        elif token.kind == "name" and token.text in _DECLARATIONS and depth == 0 and declaration is None:
            declaration = (token.text, [])


def declared_bits(text: str, version: int, where: Where, folder: Optional[str],
                  path: Optional[str] = None) -> DeclaredBits:
    """The bits a program and the files it includes declare, read before any parser
    sees them.

    Arguments:
        text: the program.
        version: its OpenQASM major version, 2 or 3.
        where: the program's name and description, for messages.
        folder: the folder (symbolic links resolved) its includes must lie in, or
            None for a program given as text, which may include only the standard
            gate library.
        path: the program's own file (resolved), which it may not include.

    Returns:
        The DeclaredBits.

    Raises:
        ValueError: an include outside the folder, or of no file; a register size
            that is not an integer; an integer beyond MAX_INTEGER; more than
            MAX_CLASSICAL_BITS classical bits; an OpenQASM 3 calibration block.

    Example:
        >>> declared_bits("OPENQASM 2.0;\\nqreg q[3];\\ncreg c[2];\\n", 2, Where("the program", "OpenQASM program"),
        ...               None).total_qubits
        3
    """
    bits = DeclaredBits(including=[path] if path is not None else [])
    _count(text, version, where, folder, bits)
    if bits.classical_bits > MAX_CLASSICAL_BITS:
        raise ValueError(f"the {where.source} declares {bits.classical_bits} classical bits; corvex reads programs "
                         f"of at most {MAX_CLASSICAL_BITS}.")
    return bits
