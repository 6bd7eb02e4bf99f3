import signal
import subprocess
import sys
import textwrap

import pytest

from conftest import ENDLESS_ANNEALING, interrupt_python

# Searches that no machine ends within a test (no early exit, no proposal limit,
# schedules of about 1e16 proposals), in a new interpreter that reports the
# KeyboardInterrupt.
LONG_CALL = textwrap.dedent("""
    import sys
    import numpy as np, corvex, corvex_core
    rng = np.random.default_rng(1)
    target = rng.normal(size=81) + 1j * rng.normal(size=81)
    try:
        {call}
    except KeyboardInterrupt:
        print("KeyboardInterrupt", flush=True)
        sys.exit(0)
    print("finished", flush=True)
""")

LONG_SEARCHES = {
    "annealing": f"corvex_core.run_sa_pauli_expansion(target, 4, 3, 6, [], num_chains=4, progress=announce, "
                 f"**{ENDLESS_ANNEALING!r})",
    "decomposition": "corvex.stabilizer_decomposition(target, 4, 3, 6, time_limit=600, threads=2, verbose=False, "
                     "progress=announce)",
}


@pytest.mark.parametrize("call", LONG_SEARCHES.values(), ids=LONG_SEARCHES.keys())
def test_sigint_stops_a_long_search_with_keyboard_interrupt(call):
    returncode, out, _ = interrupt_python(LONG_CALL.format(call=call))
    assert returncode == 0
    assert out == "KeyboardInterrupt\n"


# Searches no machine ends within a test; the first line is the module's, written
# from inside the search call.
SEARCH_COMMANDS = {
    "annealing": (["decompose", "--method", "sa", "--cooling-rate", "0.9999", "--min-temperature", "0",
                   "--iterations", str(2**31 - 1), "--early-exit", "0"], "Launching 2 parallel SA chains"),
    "decomposition": (["decompose", "--time-limit", "600"], "Decomposition search for k=6"),
    # k = 1 is excluded without a search (the state is no stabilizer state).
    "rank": (["rank", "--time-limit", "600"], "Decomposition search for k=2"),
}


@pytest.mark.parametrize("command, first_line", SEARCH_COMMANDS.values(), ids=SEARCH_COMMANDS.keys())
def test_the_corvex_command_reports_an_interrupt(command, first_line):
    terms = ["--terms", "6"] if command[0] == "decompose" else []
    process = subprocess.Popen([sys.executable, "-m", "corvex", *command, "--state", "haar", "--qudits", "4", "--dimension", "3",
                                *terms],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        assert process.stderr.readline().startswith(first_line)
        process.send_signal(signal.SIGINT)
        _, err = process.communicate(timeout=300)
    finally:
        process.kill()
    assert process.returncode == 130
    assert err.endswith("corvex: interrupted\n")
