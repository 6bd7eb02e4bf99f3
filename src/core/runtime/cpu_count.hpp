// How many threads a search may use: the processors this process may run on.
#pragma once

namespace corvex {

/// The processors this process may run on: the CPUs of its affinity mask (taskset,
/// a batch scheduler's binding), lowered to a cgroup CPU quota rounded up (a
/// container's or a job's limit); at least 1. Throws nothing.
int usable_cpu_count();

/// The thread count of a search asked for `requested` threads: `requested` itself,
/// or usable_cpu_count() for 0.
/// Throws std::invalid_argument when `requested` is negative.
int resolve_thread_count(int requested);

}  // namespace corvex
