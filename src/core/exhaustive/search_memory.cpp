// The memory an exhaustive search needs: its workers' buffers, checked against what
// the machine has left.
#include "core/exhaustive/search_memory.hpp"

#include "core/exhaustive/first_bounds.hpp"
#include "core/exhaustive/fold_search.hpp"
#include "core/runtime/memory_probe.hpp"

namespace corvex {

std::uint64_t search_bytes(int n, int p, int threads) {
  const std::uint64_t worker = fold_search_bytes(n, p);
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(worker, static_cast<std::uint64_t>(threads), &bytes)) return UINT64_MAX;
  if (__builtin_add_overflow(bytes, first_bounds_bytes(n, p), &bytes)) return UINT64_MAX;
  return bytes;
}

void require_search_memory(int n, int p, int threads, std::uint64_t extra_bytes) {
  std::uint64_t needed = search_bytes(n, p, threads);
  if (__builtin_add_overflow(needed, extra_bytes, &needed)) needed = UINT64_MAX;
  require_available_memory(needed);
}

}  // namespace corvex
