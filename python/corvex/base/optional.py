"""The optional libraries the circuit conversions use, imported on first use, with
the optional group that installs each named when it is missing."""

from __future__ import annotations

import importlib
from types import ModuleType

# The optional group of pyproject.toml that brings each library.
GROUPS = {"qiskit": "qiskit", "qiskit_qasm3_import": "qiskit", "cirq": "cirq", "stim": "stim"}


def require(module: str, purpose: str) -> ModuleType:
    """The module `module`, or an ImportError naming the optional group that installs
    it and what it is needed for.

    Arguments:
        module: a key of GROUPS ("qiskit", "qiskit_qasm3_import", "cirq", "stim").
        purpose: what needs it, for the message ("a Cirq circuit").

    Returns:
        The imported module.

    Raises:
        ImportError: the module is missing; the message names the group to install.

    Example:
        >>> require("stim", "corvex.to_stim_tableau").__name__
        'stim'
    """
    group = GROUPS[module]
    try:
        return importlib.import_module(module)
    except ImportError as error:
        raise ImportError(f"{purpose} needs the optional group `{group}`: "
                          f"pip install \".[{group}]\" in a source checkout ({error})") from error
