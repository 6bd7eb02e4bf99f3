"""Every entry that takes a thread count refuses one beyond the fixed limit of the
runtime, with the same message, before starting any thread."""

import re
import subprocess
import sys

import pytest

import corvex
import corvex_core

T2 = corvex.t_state(2)
ENTRIES = {
    "max_stabilizer_fidelity": lambda threads: corvex_core.max_stabilizer_fidelity(T2, 2, 2, threads=threads),
    "closest_stabilizer_states": lambda threads: corvex_core.closest_stabilizer_states(T2, 2, 2, threads=threads),
    "stabilizer_renyi_entropy": lambda threads: corvex.stabilizer_renyi_entropy(T2, 2, 2, threads=threads),
    "stabilizer_extent": lambda threads: corvex.stabilizer_extent(T2, 2, 2, threads=threads),
    "robustness_of_magic": lambda threads: corvex.robustness_of_magic(corvex.t_state(1), 1, 2, threads=threads),
}


def message(threads):
    return f"threads={threads} is more than the 1024 threads a search may start (0: one per usable CPU)."


@pytest.mark.parametrize("threads", [1025, 30000, 100000, 2**31 - 1])
@pytest.mark.parametrize("entry", ENTRIES.values(), ids=ENTRIES.keys())
def test_counts_beyond_the_limit_are_refused_with_one_message(capfd, entry, threads):
    if entry is ENTRIES["stabilizer_extent"]:
        pytest.importorskip("clarabel")
    with pytest.raises(ValueError, match=re.escape(message(threads))):
        entry(threads)
    capfd.readouterr()


@pytest.mark.parametrize("command", ["fidelity", "robustness"])
def test_the_command_refuses_them_in_one_line(command):
    run = subprocess.run([sys.executable, "-m", "corvex", command, "--state", "t", "--threads", "100000"],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 2
    assert run.stderr == f"corvex: error: {message(100000)}\n"


def test_a_count_at_the_limit_runs_a_small_search(capfd):
    # 1024 asked for a search of ten parameterisations: no more workers than items.
    result = corvex_core.max_stabilizer_fidelity(corvex.t_state(1), 1, 2, threads=1024)
    capfd.readouterr()
    assert result["total_states"] == 10 and result["f_max"] == pytest.approx(0.5 + 0.5 / 2**0.5, rel=1e-12)
