"""Ctrl-C and the local workers: the preload that the local clusters give their
workers makes them ignore Ctrl-C, which the terminal sends to every process of its
group, so that only the process that started the cluster reacts (and prints no
traceback of theirs)."""

import os
import subprocess
import sys

import pytest


def test_the_worker_preload_ignores_ctrl_c():
    code = ("import signal, corvex.distributed.worker_setup as setup; setup.dask_setup(None); "
            "print(signal.getsignal(signal.SIGINT) == signal.SIG_IGN)")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60,
                          env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert done.stdout.strip() == "True", done.stderr


def _ignores_ctrl_c():
    import signal
    return signal.getsignal(signal.SIGINT) == signal.SIG_IGN


def test_the_workers_of_a_local_cluster_ignore_ctrl_c():
    pytest.importorskip("distributed")
    from corvex import distributed
    with distributed.cluster_client(workers=1) as client:
        assert list(client.run(_ignores_ctrl_c).values()) == [True]
