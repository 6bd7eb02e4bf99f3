// How many threads a search may use: the processors this process may run on.
#include "core/runtime/cpu_count.hpp"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace corvex {

namespace {

// The CPUs a cgroup's quota allows (cgroup v2 cpu.max "QUOTA PERIOD", or v1's
// cfs files), rounded up; 0 when there is no quota.
int cgroup_cpu_quota() {
  double quota = -1.0, period = 0.0;
  std::ifstream v2("/sys/fs/cgroup/cpu.max");
  std::string quota_text;
  if (v2 >> quota_text >> period) {
    if (quota_text != "max") quota = std::stod(quota_text);
  } else {
    std::ifstream v1_quota("/sys/fs/cgroup/cpu/cpu.cfs_quota_us");
    std::ifstream v1_period("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
    if (!(v1_quota >> quota && v1_period >> period)) return 0;
  }
  if (!(quota > 0 && period > 0)) return 0;
  return std::max(1, static_cast<int>(std::ceil(quota / period)));
}

int affinity_cpu_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return CPU_COUNT(&set);
  return static_cast<int>(std::thread::hardware_concurrency());
}

}  // namespace

int usable_cpu_count() {
  int count = affinity_cpu_count();
  if (count <= 0) count = 1;
  if (const int quota = cgroup_cpu_quota(); quota > 0) count = std::min(count, quota);
  return count;
}

int resolve_thread_count(int requested) {
  if (requested < 0) throw std::invalid_argument("threads must be non-negative (0: one per usable CPU).");
  if (requested > kMaxThreadCount) {
    throw std::invalid_argument("threads=" + std::to_string(requested) + " is more than the " +
                                std::to_string(kMaxThreadCount) +
                                " threads a search may start (0: one per usable CPU).");
  }
  return requested == 0 ? usable_cpu_count() : requested;
}

}  // namespace corvex
