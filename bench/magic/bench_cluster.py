"""The exact M_2 of a seeded Haar qubit state on a local Dask cluster of two
workers against the local run on two threads, in processor time (the client
process, which runs the scheduler, plus the workers and their nannies), and a
projection to 24 qubits from the time of measured slices of rows.

Run: PYTHONPATH=build/dev:python nice -n 10 python bench/magic/bench_cluster.py [N [SLICE_ROWS]]

N is the number of qubits (18 by default). SLICE_ROWS rows (256 by default) of 20,
22 and 24 qubits are timed on one thread and scaled by the row count for the
projection, to one core and to two workers. The load average is printed before and
after: the machine is shared, so compare rows of one run.
"""

import os
import sys
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import corvex  # noqa: E402
import corvex_core  # noqa: E402
from corvex import distributed  # noqa: E402


def load() -> str:
    return "load average " + " ".join(f"{value:.2f}" for value in os.getloadavg())


def cluster_seconds(client) -> float:
    """Processor time so far of the workers and their nannies."""
    workers = client.run(time.process_time)
    nannies = client.run(time.process_time, nanny=True)
    return sum(workers.values()) + sum(nannies.values())


def main(arguments: list[str]) -> None:
    n = int(arguments[0]) if arguments else 18
    slice_rows = int(arguments[1]) if len(arguments) > 1 else 256
    print(load())
    state = corvex.haar_random_state(n, 2, seed=1)
    wall, cpu = time.perf_counter(), time.process_time()
    local = corvex.stabilizer_renyi_entropy(state, n, 2, 2, threads=2)
    local_wall, local_cpu = time.perf_counter() - wall, time.process_time() - cpu
    print(f"local, 2 threads:   M_2 = {local.value:.15f}  wall {local_wall:8.2f} s  processor {local_cpu:8.2f} s")
    with distributed.cluster_client(workers=2) as client:
        before_workers, cpu, wall = cluster_seconds(client), time.process_time(), time.perf_counter()
        remote = distributed.magic_stabilizer_renyi_entropy(state, n, 2, 2, client=client)
        remote_wall = time.perf_counter() - wall
        remote_cpu = time.process_time() - cpu + cluster_seconds(client) - before_workers
    print(f"cluster, 2 workers: M_2 = {remote.value:.15f}  wall {remote_wall:8.2f} s  processor {remote_cpu:8.2f} s")
    print(f"processor-time ratio cluster / local: {remote_cpu / local_cpu:.3f}; "
          f"|difference| {abs(remote.value - local.value):.1e}")
    for size in (20, 22, 24):
        state = corvex.haar_random_state(size, 2, seed=1)
        start = time.process_time()
        corvex_core.stabilizer_renyi_row_sums(state, size, 2, [2.0], 1, 1 + slice_rows, threads=1)
        per_row = (time.process_time() - start) / slice_rows
        total = per_row * corvex_core.stabilizer_renyi_row_count(size, 2)
        print(f"{size} qubits: {per_row * 1e3:.2f} ms per row on one core; all rows {total / 3600:.2f} core-hours, "
              f"{total / 2 / 60:.1f} min on two workers")
    print(load())


if __name__ == "__main__":
    main(sys.argv[1:])
