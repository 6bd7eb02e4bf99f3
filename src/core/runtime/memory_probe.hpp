// The memory a new allocation may still take, and the check made before a large one.
#pragma once

#include <cstdint>

namespace corvex {

/// The bytes this process may still allocate: the MemAvailable of
/// /proc/meminfo, lowered to what a cgroup memory limit leaves; UINT64_MAX when
/// neither is known. Throws nothing.
std::uint64_t available_memory_bytes();

/// Checks that `needed` bytes are available (available_memory_bytes).
/// Throws std::invalid_argument "the search needs about N bytes (G GiB) of memory,
/// more than the M bytes (H GiB) available." otherwise.
void require_available_memory(std::uint64_t needed);

}  // namespace corvex
