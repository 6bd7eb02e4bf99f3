"""The cost of running the exhaustive search on Dask: 2 worker processes (one
thread each) against the local search on 2 threads, side by side on Haar-random
states, and a projection of larger searches on 64 workers from measured slice costs.

Run: PYTHONPATH=build/dev:python python bench/distributed/bench_distributed.py [CASE ...]
     PYTHONPATH=build/dev:python python bench/distributed/bench_distributed.py --project [CASE ...]

CASE is n,p (7,2 8,2 5,3 by default; the goal is at most 15 % slower at 8 qubits).
Each row gives the wall time of the local search and of the cluster search (the
cluster started beforehand, as a user's would be) and their ratio, the processor time
of the local search and of the worker processes (slices and Dask's own work) and
their ratio, and the number of slices. On a loaded machine the processor times
compare the work done better than the wall times.

--project (9,2 6,3 by default) measures the processor time of a fixed random sample
of the slices that a 64-worker cluster would get (corvex.distributed.plan for 64
workers), one after the other on this machine, each starting from the bounds the
sampled slices before it found (weaker than a cluster's, which come from every
finished slice: the projection errs high), and projects: the work of all slices
(the sample's mean times the number of slices) spread over 64 workers, plus the
longest sampled slice as a tail.
The machine's load average is printed before and after: the machine is shared, so
compare rows of one run.
"""

import contextlib
import os
import random
import sys
import threading
from pathlib import Path
import time

import numpy as np

import corvex
import corvex_core
from corvex import distributed
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from bench_support import quiet_stderr  # drops the local search's log lines

PROJECTED_WORKERS = 64
SAMPLE = 32
RUNS = 3


def load() -> str:
    return "load average " + " ".join(f"{value:.2f}" for value in os.getloadavg())


def parse(cases, default):
    return [tuple(int(x) for x in case.split(",")) for case in cases] or default


def cluster_seconds(client):
    """Processor seconds so far of the workers, and of the scheduler."""
    return sum(client.run(time.process_time).values()), client.run_on_scheduler(time.process_time)


def lasting_threads_seconds():
    """Processor seconds so far of this process's threads other than the main one, by
    thread: the local cluster's scheduler and the client's event loop run here."""
    seconds = {}
    for task in Path("/proc/self/task").iterdir():
        if int(task.name) != threading.get_native_id():
            fields = (task / "stat").read_text().rsplit(")", 1)[1].split()
            seconds[task.name] = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return seconds


def one_run(client, state, n, p):
    """Local search, then cluster search: their wall and processor times. The local
    search's processor time leaves out that of the threads that outlast it (the
    scheduler's, which the cluster's figures count apart)."""
    lasting, began, cpu = lasting_threads_seconds(), time.monotonic(), time.process_time()
    with quiet_stderr():
        local = corvex_core.max_stabilizer_fidelity(state, n, p)
    local_seconds, local_cpu = time.monotonic() - began, time.process_time() - cpu
    after = lasting_threads_seconds()
    local_cpu -= sum(after[name] - seconds for name, seconds in lasting.items() if name in after)
    workers, scheduler = cluster_seconds(client)
    began = time.monotonic()
    with slice_results() as results:
        found = distributed.max_stabilizer_fidelity(state, n, p, client=client)
    seconds = time.monotonic() - began
    workers_after, scheduler_after = cluster_seconds(client)
    assert np.allclose(found["f_max_per_k"], local["f_max_per_k"], rtol=0, atol=1e-12)
    search_cpu = sum(result["cpu_seconds"] for result in results)
    return local_seconds, seconds, local_cpu, workers_after - workers, search_cpu, scheduler_after - scheduler


@contextlib.contextmanager
def slice_results():
    """The slices' own results of the cluster searches run in the block."""
    results = []
    run_slices = distributed._run_slices

    def kept(*args, **kwargs):
        found = run_slices(*args, **kwargs)
        results.extend(found)
        return found

    distributed._run_slices = kept
    try:
        yield results
    finally:
        distributed._run_slices = run_slices


def compare(cases, runs):
    print(load())
    with distributed.cluster_client(workers=2) as client:
        distributed.max_stabilizer_fidelity(corvex.haar_random_state(3, 2), 3, 2, client=client)  # warm the workers
        print(f"{'case':>6} {'run':>6} {'local s':>8} {'cluster s':>10} {'ratio':>6} {'local cpu':>10} "
              f"{'cluster cpu':>12} {'ratio':>6} {'search cpu':>10} {'sched cpu':>9} {'slices':>7}")
        for n, p in cases:
            state = corvex.haar_random_state(n, p, seed=1)
            slices = len(distributed.plan(n, p, client))
            rows = []
            for run in range(runs):
                local_s, cluster_s, local_cpu, cluster_cpu, search_cpu, scheduler_cpu = one_run(client, state, n, p)
                rows.append((cluster_s / local_s, cluster_cpu / local_cpu))
                print(f"{n},{p:<4} {run + 1:6d} {local_s:8.2f} {cluster_s:10.2f} {cluster_s / local_s:6.2f} "
                      f"{local_cpu:10.2f} {cluster_cpu:12.2f} {cluster_cpu / local_cpu:6.2f} {search_cpu:10.2f} "
                      f"{scheduler_cpu:9.2f} {slices:7d}", flush=True)
            wall, cpu = np.median(rows, axis=0)
            print(f"{n},{p:<4} {'median':>6} {'':8} {'':10} {wall:6.2f} {'':10} {'':12} {cpu:6.2f}", flush=True)
    print(load())


class _Workers:
    """Stands for a client of `count` workers in slice_count."""

    def __init__(self, count):
        self.count = count

    def scheduler_info(self, n_workers=-1):
        return {"workers": dict.fromkeys(range(self.count))}


def project(cases):
    print(load())
    print(f"{'case':>6} {'slices':>7} {'sampled':>8} {'mean cpu':>8} {'max cpu':>7} {'all cpu s':>10} "
          f"{'64 workers s':>13}")
    for n, p in cases:
        state = corvex.haar_random_state(n, p, seed=1)
        pieces = distributed.plan(n, p, _Workers(PROJECTED_WORKERS))
        sample = sorted(random.Random(0).sample(range(len(pieces)), min(SAMPLE, len(pieces))))
        bounds = [0.0] * (n + 1)
        seconds = []
        for index in sample:
            result = corvex_core.search_slice(state, n, p, pieces[index], bounds)
            bounds = [max(b, f) for b, f in zip(bounds, result["f_max_per_k"])]
            seconds.append(result["cpu_seconds"])
        total = np.mean(seconds) * len(pieces)
        projected = total / PROJECTED_WORKERS + max(seconds)
        print(f"{n},{p:<4} {len(pieces):7d} {len(sample):8d} {np.mean(seconds):8.3f} {max(seconds):7.2f} "
              f"{total:10.1f} {projected:13.1f}", flush=True)
    print(load())


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if arguments[:1] == ["--project"]:
        project(parse(arguments[1:], [(9, 2), (6, 3)]))
    else:
        compare(parse(arguments, [(7, 2), (8, 2), (5, 3)]), RUNS)
