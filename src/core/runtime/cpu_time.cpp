// The processor time of the calling thread.
#include "core/runtime/cpu_time.hpp"

#include <ctime>

namespace corvex {

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

}  // namespace corvex
