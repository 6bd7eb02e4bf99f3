"""Ctrl-C and the local workers: the preload that the local clusters give their
workers makes them ignore Ctrl-C, which the terminal sends to every process of its
group, so that only the process that started the cluster reacts (and prints no
traceback of theirs)."""

import os
import subprocess
import sys


def test_the_worker_preload_ignores_ctrl_c():
    code = ("import signal, corvex.worker_setup as setup; setup.dask_setup(None); "
            "print(signal.getsignal(signal.SIGINT) == signal.SIG_IGN)")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60,
                          env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert done.stdout.strip() == "True", done.stderr


def test_the_local_clusters_preload_it():
    import inspect

    from corvex import distributed
    assert 'preload=["corvex.worker_setup"]' in inspect.getsource(distributed.cluster_client)
