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


# Files the command is pointed at, by name: a program whose folder holds a library, a
# program in a folder named like the version keyword, a QASM 3 program after a
# comment, a module that does not compile, a circuit with classical bits and no
# measurement, and hostile programs.
SECRET = "secretword"
FILES = {
    "OPENQASM/h.qasm": 'OPENQASM 2.0;\ninclude "qelib1.inc";\nqreg q[1];\nh q[0];\n',
    "commented.qasm": '// the toffoli state\n' + TOFFOLI,
    "broken_module.py": "import qiskit\ncircuit = qiskit.QuantumCircuit(2\n",
    "failing_module.py": "import qiskit\ncircuit = 1 / 0\n",
    "with_bits.py": "import qiskit\ncircuit = qiskit.QuantumCircuit(3, 3)\ncircuit.h(0)\ncircuit.h(1)\n"
                    "circuit.ccx(0, 1, 2)\n",
    "elsewhere/secret.inc": f"{SECRET} q;\n",
    "elsewhere/passwd": f"{SECRET}:x:0:0:{SECRET}:/root:/bin/bash\n",
    "program/outside.qasm": 'OPENQASM 2.0;\nqreg q[1];\ninclude "../elsewhere/secret.inc";\n',
    "program/big.qasm": "OPENQASM 2.0;\nqreg q[100000000];\n",
    "program/bits.qasm": "OPENQASM 2.0;\nqreg q[1];\ncreg c[100000000];\n",
    "program/lower.qasm": "openqasm 2.0;\nqreg q[1];\n",
}


@pytest.fixture
def files(tmp_path, monkeypatch):
    for name, content in FILES.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(content)
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.mark.parametrize("arguments", [
    ["--qasm", "commented.qasm"],
    ["--qiskit-circuit", "with_bits:circuit"],
], ids=["QASM 3 after a comment", "classical bits"])
def test_circuits_once_misread_give_the_catalogue_state(files, capfd, arguments):
    expected = report(capfd, "fidelity", "--state", "toffoli")
    found = report(capfd, "fidelity", *arguments)
    assert (found["n"], found["p"]) == (3, 2)
    assert found["f_max"] == pytest.approx(expected["f_max"], abs=1e-12)


def test_a_path_holding_the_version_keyword_is_read_as_a_file(files, capfd):
    found = report(capfd, "fidelity", "--qasm", "OPENQASM/h.qasm")
    assert (found["state"], found["n"], found["f_max"]) == ("h.qasm", 1, pytest.approx(1.0, abs=1e-12))


@pytest.mark.parametrize("arguments, message", [
    (["--qiskit-circuit", "broken_module:circuit"],
     "corvex: error: --qiskit-circuit: cannot import the module broken_module: "),
    (["--qiskit-circuit", "failing_module:circuit"],
     "corvex: error: --qiskit-circuit: cannot import the module failing_module: division by zero"),
    (["--qasm", "program/outside.qasm"], "includes '../elsewhere/secret.inc', which lies outside the program's folder"),
    (["--qasm", "elsewhere/passwd"], "corvex: error: passwd: the file passwd holds no OpenQASM program"),
    (["--qasm", "elsewhere/secret.inc"], "the file secret.inc holds no OpenQASM program"),
    (["--qasm", "program/big.qasm"], "(100000000 qudits of dimension 2) needs about 10^"),
    (["--qasm", "program/bits.qasm"], "declares 100000000 classical bits"),
    (["--qasm", "program/lower.qasm"], "version statement that is not written OPENQASM"),
], ids=["module with a syntax error", "module that raises", "include outside", "a password file",
        "an included file", "a register of 10^8 qubits", "a register of 10^8 bits", "lower case"])
def test_hostile_and_broken_inputs_are_refused_in_one_line_that_quotes_no_file(files, capfd, arguments, message):
    assert main(["fidelity", *arguments]) == 2
    err = capfd.readouterr().err
    assert message in err
    assert err.count("\n") == 1 and "Traceback" not in err
    assert SECRET not in err
