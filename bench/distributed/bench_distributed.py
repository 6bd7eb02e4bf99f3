"""The cost of running the exhaustive search on Dask: 2 worker processes (one
thread each) against the local search on 2 threads, side by side on Haar-random
states, and a projection of larger searches on 64 and 512 workers from measured slices.

Run: PYTHONPATH=build/dev:python python bench/distributed/bench_distributed.py [CASE ...]
     PYTHONPATH=build/dev:python python bench/distributed/bench_distributed.py --project [CASE ...]

CASE is n,p (7,2 8,2 5,3 by default; the goals at 8 qubits: at most 10 % more
processor time and 15 % more wall time, the median of 3 runs). The cluster is that of
corvex.distributed.cluster_client(workers=2), started beforehand as a user's would be.
Each case is run 3 times, local then cluster; each row gives the wall time of both and
their ratio, the processor time of the local search (its threads only: the local
cluster's scheduler runs in this process too) and of the worker processes (slices and
Dask's own work) and their ratio, the slices' own processor time (the search work), the
processor time of this process during the cluster run (the scheduler and the client),
and the number of slices. On a loaded machine the processor times compare the work
done better than the wall times.

--project (10,2 by default) samples the plan for 512 workers: first, bounds as a
cluster soon has them (each dimension's middle slice, searched for at most 15 s, from
the values of the larger dimensions before it); then 2 random slices per dimension,
each from those bounds and stopped after 40 s of wall time (then its processor time so
far counts, and the projection is a lower bound). The work of all slices is each
dimension's sampled mean times its slice count; on W workers the run takes that work
over W plus a tail: the longest sampled slice, scaled to the W-worker plan's longer
slices. The first-pass bounds are weaker than a cluster's, which come from every
running slice: the sampled times err high.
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
from corvex.distributed import searches
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from bench_support import quiet_stderr  # drops the local search's log lines

RUNS = 3
PROJECTED_WORKERS = (64, 512)
PER_K = 2  # sampled slices per dimension
CAP_SECONDS = 40.0  # the most wall time of one sampled slice
FIRST_PASS_SECONDS = 15.0  # the most wall time of one first-pass slice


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
    run_slices = searches._run_slices

    def kept(*args, **kwargs):
        found = run_slices(*args, **kwargs)
        results.extend(found)
        return found

    searches._run_slices = kept
    try:
        yield results
    finally:
        searches._run_slices = run_slices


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


class _Enough(Exception):
    """Stops a slice that has run its share of the measurement."""


def capped_slice(state, n, p, piece, bounds, seconds):
    """Runs `piece` from `bounds` for at most `seconds` of wall time. Returns its
    processor seconds, whether it finished, and the best values it found (per k)."""
    began, cpu = time.monotonic(), time.process_time()
    best = list(bounds)

    def exchange(own):
        best[:] = [max(b, f) for b, f in zip(best, own)]
        if time.monotonic() - began > seconds:
            raise _Enough
        return bounds

    try:
        result = corvex_core.search_slice(state, n, p, piece, bounds, exchange=exchange)
    except _Enough:
        return time.process_time() - cpu, False, best
    return result["cpu_seconds"], True, [max(b, f) for b, f in zip(best, result["f_max_per_k"])]


def first_pass_bounds(state, n, p, pieces, seconds):
    """Bounds as a cluster soon has them: the best values of each dimension's middle
    slice, searched for at most `seconds`, each from the values found before it,
    from the largest k down."""
    bounds = [0.0] * (n + 1)
    for k in range(n, -1, -1):
        of_k = [piece for piece in pieces if piece[0] == k]
        bounds = capped_slice(state, n, p, of_k[len(of_k) // 2], bounds, seconds)[2]
    return bounds


def project(cases, workers, per_k, cap, first_pass):
    """Projects each case's search on `workers[-1]` workers (and fewer) from a sample of
    that plan's slices, `per_k` per dimension, each from first-pass bounds and capped."""
    print(load())
    for n, p in cases:
        state = corvex.haar_random_state(n, p, seed=1)
        pieces = distributed.plan(n, p, _Workers(max(workers)))
        began = time.monotonic()
        bounds = first_pass_bounds(state, n, p, pieces, first_pass)
        print(f"{n},{p}: {len(pieces)} slices for {max(workers)} workers; first-pass bounds per k "
              f"({time.monotonic() - began:.0f} s): {' '.join(f'{b:.5f}' for b in bounds)}", flush=True)
        print(f"{'k':>3} {'slices':>7} {'sampled':>8} {'capped':>7} {'mean cpu':>9} {'max cpu':>8} {'work s':>10}")
        total, longest, capped_any = 0.0, 0.0, False
        longest_per_k = {}
        rng = random.Random(0)
        for k in range(n + 1):
            of_k = [piece for piece in pieces if piece[0] == k]
            sample = rng.sample(of_k, min(per_k, len(of_k)))
            runs = [capped_slice(state, n, p, piece, bounds, cap) for piece in sample]
            seconds = [run[0] for run in runs]
            capped = sum(not run[1] for run in runs)
            capped_any |= capped > 0
            work = np.mean(seconds) * len(of_k)
            total += work
            longest = max(longest, max(seconds))
            longest_per_k[k] = (max(seconds), len(of_k))
            print(f"{k:3d} {len(of_k):7d} {len(sample):8d} {capped:7d} {np.mean(seconds):9.2f} {max(seconds):8.2f} "
                  f"{work:10.0f}", flush=True)
        bound = "at least " if capped_any else ""
        print(f"{n},{p}: all slices {bound}{total:.0f} s of processor time", flush=True)
        for count in workers:
            # A plan for fewer workers joins the slices of a dimension into fewer, longer
            # ones: its tail is that many of this plan's longest sampled slices.
            fewer = distributed.plan(n, p, _Workers(count))
            tail = max(seconds * max(1.0, slices / max(1, sum(piece[0] == k for piece in fewer)))
                       for k, (seconds, slices) in longest_per_k.items())
            print(f"{n},{p} on {count} workers: {bound}{total / count + tail:.0f} s "
                  f"({total / count:.0f} s of work each, a tail of {tail:.0f} s)", flush=True)
    print(load())


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if arguments[:1] == ["--project"]:
        project(parse(arguments[1:], [(10, 2)]), PROJECTED_WORKERS, PER_K, CAP_SECONDS, FIRST_PASS_SECONDS)
    else:
        compare(parse(arguments, [(7, 2), (8, 2), (5, 3)]), RUNS)
