import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest


@pytest.fixture
def rng():
    return np.random.default_rng(20261215)


def random_state(rng, length):
    state = rng.normal(size=length) + 1j * rng.normal(size=length)
    return state / np.linalg.norm(state)


def interrupt_python(code, ready_line, delay):
    """Runs `code` in a new interpreter, waits for it to print `ready_line`, then
    `delay` seconds more, and sends SIGINT. Returns (return code, stdout after the
    ready line, stderr, seconds from the signal to the exit)."""
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    try:
        assert child.stdout.readline() == ready_line
        time.sleep(delay)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=10)
        return child.returncode, out, err, time.monotonic() - sent
    finally:
        child.kill()
