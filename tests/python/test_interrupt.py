import signal
import subprocess
import sys
import textwrap
import time

from conftest import interrupt_python

# A search that would run for minutes: many levels, no early exit, four chains.
LONG_SEARCH = textwrap.dedent("""
    import sys, time
    import numpy as np, corvex_core
    rng = np.random.default_rng(1)
    target = rng.normal(size=81) + 1j * rng.normal(size=81)
    print("started", flush=True)
    start = time.monotonic()
    try:
        corvex_core.run_sa_pauli_expansion(target, 4, 3, 6, [], cooling_rate=0.9999, early_exit_threshold=0.0,
                                           num_chains=4)
    except KeyboardInterrupt:
        print(f"KeyboardInterrupt after {time.monotonic() - start:.2f}", flush=True)
        sys.exit(0)
    print("finished", flush=True)
""")


def test_sigint_stops_a_long_annealing_search_with_keyboard_interrupt():
    returncode, out, _, stopped = interrupt_python(LONG_SEARCH, "started\n", 1.0)
    assert returncode == 0
    assert out.startswith("KeyboardInterrupt after ")
    assert stopped < 3.0


def test_the_corvex_command_reports_an_interrupt():
    process = subprocess.Popen([sys.executable, "-m", "corvex", "decompose", "--state", "haar", "--qudits", "4",
                                "--terms", "6", "--cooling-rate", "0.9999", "--early-exit", "0"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        assert process.stderr.readline().startswith("Launching 2 parallel SA chains")
        time.sleep(0.5)
        process.send_signal(signal.SIGINT)
        _, err = process.communicate(timeout=10)
    finally:
        process.kill()
    assert process.returncode == 130
    assert err.endswith("corvex: interrupted\n")
