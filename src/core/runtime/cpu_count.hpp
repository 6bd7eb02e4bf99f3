// How many threads a search may use: the processors this process may run on.
#pragma once

namespace corvex {

/// The processors this process may run on: the CPUs of its affinity mask (taskset,
/// a batch scheduler's binding), lowered to a cgroup CPU quota rounded up (a
/// container's or a job's limit); at least 1. Throws nothing.
int usable_cpu_count();

/// The most threads a search may be asked for. A fixed number, not a multiple of
/// the CPUs, so that a count accepted on one machine is accepted on every one;
/// far above what a search gains from, and far below what exhausts a process.
inline constexpr int kMaxThreadCount = 1024;

/// The thread count of a search asked for `requested` threads: `requested` itself,
/// or usable_cpu_count() for 0. Every search resolves its count here, so that one
/// rule and one message hold for all.
/// Throws std::invalid_argument when `requested` is negative or above kMaxThreadCount.
int resolve_thread_count(int requested);

}  // namespace corvex
