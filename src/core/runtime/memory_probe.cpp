// The memory a new allocation may still take: /proc/meminfo and cgroup limits.
#include "core/runtime/memory_probe.hpp"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace corvex {

namespace {

// The number after `key` in a "key value" file such as /proc/meminfo.
std::optional<std::uint64_t> read_value(const std::string& path, const std::string& key = "") {
  // A file that cannot be opened fails the first read, so the result is nullopt, as for a key that
  // is not found.
  std::ifstream file(path);
  std::string word;
  while (file >> word) {
    if (!key.empty() && word != key) continue;
    if (key.empty()) {
      std::uint64_t value = 0;
      std::istringstream in(word);
      if (in >> value) return value;
      return std::nullopt;  // "max": no limit
    }
    std::uint64_t value = 0;
    if (file >> value) return value;
    return std::nullopt;
  }
  return std::nullopt;
}

// Precision 3 means three significant digits: 1610612736 bytes print as "1.5 GiB".
std::string gibibytes(std::uint64_t bytes) {
  std::ostringstream out;
  out.precision(3);
  out << static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0) << " GiB";
  return out.str();
}

}  // namespace

// Starts from UINT64_MAX, so each source that can be read only lowers the figure and one that
// cannot leaves it alone.
std::uint64_t available_memory_bytes() {
  std::uint64_t available = UINT64_MAX;
  // /proc/meminfo counts in kiB, hence the factor 1024.
  if (const auto kib = read_value("/proc/meminfo", "MemAvailable:")) available = *kib * 1024;
  for (const auto& [limit_path, usage_path] :
       {std::pair{"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory.current"},
        std::pair{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "/sys/fs/cgroup/memory/memory.usage_in_bytes"}}) {
    const auto limit = read_value(limit_path);
    const auto usage = read_value(usage_path);
    // A limit counts only together with its usage. Usage at or above the limit gives 0, where the
    // unsigned subtraction would wrap to a huge number (limit 100, usage 120).
    if (limit && usage) available = std::min(available, *limit > *usage ? *limit - *usage : 0);
  }
  return available;
}

// When no source could be read, the available figure is UINT64_MAX and no request is refused.
void require_available_memory(std::uint64_t needed) {
  const std::uint64_t available = available_memory_bytes();
  if (needed > available) {
    throw std::invalid_argument("the search needs about " + std::to_string(needed) + " bytes (" + gibibytes(needed) +
                                ") of memory, more than the " + std::to_string(available) + " bytes (" +
                                gibibytes(available) + ") available.");
  }
}

}  // namespace corvex
