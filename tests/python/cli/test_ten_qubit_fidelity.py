"""`corvex fidelity` on a real 10-qubit target: the counts pass 64 bits (the
parameterisations and the rate of the progress line), and Ctrl-C stops the search
once a progress report has counted checked states."""

import os
import re
import signal
import subprocess
import sys

import numpy as np

# The parameterisations the search counts for 10 qubits (states_per_dimension), past 2^77.
TEN_QUBIT_COUNT = 194700687138580976370688


def test_a_real_ten_qubit_target_reports_exact_counts_and_stops_on_ctrl_c(tmp_path):
    path = tmp_path / "real10.npy"
    np.save(path, np.random.default_rng(7).normal(size=2**10))
    command = subprocess.Popen([sys.executable, "-m", "corvex", "fidelity", "--file", str(path), "--threads", "2"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    try:
        # The search is stopped at the first progress line that counts a checked
        # state (a first one, on a slow machine, may count none yet).
        lines = []
        for line in command.stderr:
            lines.append(line)
            checked = re.match(r"  \[\d+%\] (\d+)/", line)
            if checked and int(checked[1]) > 0:
                break
        command.send_signal(signal.SIGINT)
        out, rest = command.communicate(timeout=300)
    finally:
        command.kill()
    assert lines[0] == "Exhaustive stabilizer fidelity search (n=10, d=2, threads=2)\n"
    assert lines[1] == f"  Total parameterisations to check: {TEN_QUBIT_COUNT}\n"
    progress = re.fullmatch(r"  \[(\d+)%\] (\d+)/(\d+)  (\d+) parameterisations/s  ETA (\d+)m(\d+)s  best F=\S+\n", lines[-1])
    assert progress, lines[-1]
    assert int(progress[3]) == TEN_QUBIT_COUNT
    assert 0 < int(progress[2]) < TEN_QUBIT_COUNT
    # The rate is printed in full, not clamped to the largest 64-bit integer.
    assert int(progress[4]) != 2**63 - 1
    assert command.returncode == 130
    assert rest.endswith("corvex: interrupted\n")
    assert out == ""
