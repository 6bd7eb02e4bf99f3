// The workers of a loop.
#include "core/runtime/loop_settings.hpp"

#include <algorithm>

#include "core/runtime/cpu_count.hpp"

namespace corvex {

int loop_workers(std::size_t items, int threads) {
  const auto resolved = static_cast<std::size_t>(resolve_thread_count(threads));
  return static_cast<int>(std::max<std::size_t>(1, std::min(resolved, items)));
}

}  // namespace corvex
