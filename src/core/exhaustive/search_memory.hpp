// The memory an exhaustive search needs, checked before it starts.
#pragma once

#include <cstdint>

namespace corvex {

/// The bytes a search over n qudits of dimension p needs beyond the target:
/// `threads` workers' buffers (fold_search_bytes), the pool's plans and the
/// local search of the first bounds (first_bounds_bytes).
/// Throws nothing.
std::uint64_t search_bytes(int n, int p, int threads);

/// Checks, before a search starts, that the memory it needs (search_bytes, and
/// `extra_bytes` its caller will allocate) is available on this machine.
/// Throws std::invalid_argument naming the bytes needed and available.
void require_search_memory(int n, int p, int threads, std::uint64_t extra_bytes);

}  // namespace corvex
