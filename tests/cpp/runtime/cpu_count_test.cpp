// Tests of the processor count a search uses: the affinity mask limits it, and a
// requested count of 0 means that many.
#include "core/runtime/cpu_count.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <thread>

namespace corvex {
namespace {

TEST(CpuCount, FollowsTheAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
  EXPECT_GE(usable_cpu_count(), 1);
  EXPECT_LE(usable_cpu_count(), CPU_COUNT(&saved));
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  const int pinned = usable_cpu_count();
  ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
  EXPECT_EQ(pinned, 1);
}

TEST(CpuCount, ZeroRequestsOnePerUsableCpuAndNegativeIsRefused) {
  EXPECT_EQ(resolve_thread_count(0), usable_cpu_count());
  EXPECT_EQ(resolve_thread_count(3), 3);
  EXPECT_THROW(resolve_thread_count(-1), std::invalid_argument);
}

// Counts beyond the fixed limit are refused with a message that names the limit,
// whatever the machine; counts up to it are kept as asked.
class ThreadLimit : public ::testing::TestWithParam<int> {};

TEST_P(ThreadLimit, CountsAboveTheLimitAreRefusedNamingIt) {
  const int requested = GetParam();
  if (requested <= kMaxThreadCount) {
    EXPECT_EQ(resolve_thread_count(requested), requested);
    return;
  }
  try {
    resolve_thread_count(requested);
    ADD_FAILURE() << requested << " threads were accepted";
  } catch (const std::invalid_argument& error) {
    EXPECT_EQ(std::string(error.what()), "threads=" + std::to_string(requested) +
                                             " is more than the 1024 threads a search may start (0: one per "
                                             "usable CPU).");
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, ThreadLimit, ::testing::Values(1, 64, 1024, 1025, 30000, 100000, INT_MAX));

}  // namespace
}  // namespace corvex
