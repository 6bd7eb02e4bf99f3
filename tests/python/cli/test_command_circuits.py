"""The command's circuit options: --qasm and --qiskit-circuit give the state the
circuit prepares, and their mistakes are refused in one line naming the option."""

import json

import pytest

from corvex.cli import main

qiskit = pytest.importorskip("qiskit")

TOFFOLI = """OPENQASM 3.0;
include "stdgates.inc";
qubit[3] q;
h q[0];
h q[1];
ccx q[0], q[1], q[2];
"""


def report(capfd, *arguments):
    assert main([*arguments, "--json", "--quiet"]) == 0
    return json.loads(capfd.readouterr().out)


def test_qasm_and_a_qiskit_circuit_give_the_catalogue_state(tmp_path, monkeypatch, capfd):
    (tmp_path / "toffoli.qasm").write_text(TOFFOLI)
    (tmp_path / "my_circuits.py").write_text(
        "import qiskit\ncircuit = qiskit.QuantumCircuit(3)\ncircuit.h(0)\ncircuit.h(1)\ncircuit.ccx(0, 1, 2)\n")
    monkeypatch.chdir(tmp_path)
    expected = report(capfd, "fidelity", "--state", "toffoli")
    from_qasm = report(capfd, "fidelity", "--qasm", "toffoli.qasm")
    from_module = report(capfd, "fidelity", "--qiskit-circuit", "my_circuits:circuit")
    assert from_qasm["state"] == "toffoli.qasm" and from_module["state"] == "my_circuits:circuit"
    for found in (from_qasm, from_module):
        assert (found["n"], found["p"]) == (3, 2)
        assert found["f_max"] == pytest.approx(expected["f_max"], abs=1e-12)


@pytest.mark.parametrize("arguments, message", [
    (["--qasm", "missing.qasm"], "corvex: error: missing.qasm: cannot read the OpenQASM file missing.qasm"),
    (["--qasm", "bad.qasm"], "corvex: error: bad.qasm: the OpenQASM 2 file bad.qasm could not be read"),
    (["--qasm", "bad.qasm", "--copies", "2"], "corvex: error: --copies applies only to catalogue states"),
    (["--qiskit-circuit", "nocolon"], "corvex: error: --qiskit-circuit takes MODULE:NAME"),
    (["--qiskit-circuit", "no_such_module_25:c"], "cannot import the module no_such_module_25"),
    (["--qiskit-circuit", "json:nothing"], "corvex: error: --qiskit-circuit: the module json has no nothing."),
    (["--qiskit-circuit", "json:dumps"], "corvex: error: json:dumps: cannot take a state from a builtins.function"),
])
def test_mistakes_are_refused_in_one_line(tmp_path, monkeypatch, capfd, arguments, message):
    (tmp_path / "bad.qasm").write_text("OPENQASM 2.0;\nqreg q[1];\nnot_a_gate q[0];\n")
    monkeypatch.chdir(tmp_path)
    assert main(["fidelity", *arguments]) == 2
    assert message in capfd.readouterr().err
