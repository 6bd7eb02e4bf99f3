// Tests of the rate limit of progress reports: a slow callback costs a search at
// most about a tenth of its time, however often the search offers a report.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/runtime/interrupt.hpp"
#include "core/runtime/progress_meter.hpp"

namespace corvex {
namespace {

struct RateCase {
  const char* name;
  long callback_microseconds;
};

class RateLimit : public ::testing::TestWithParam<RateCase> {};

// The meter reads a clock of the test's own, in whole microseconds: the search
// offers a report every microsecond and the callback moves the clock on by its
// cost, so the rule is checked exactly, whatever the machine's speed.
TEST_P(RateLimit, ReportsOfferedWithoutPauseReachTheCallbackRarely) {
  const long cost = GetParam().callback_microseconds;
  constexpr long kRun = 5'000'000;
  long now = 0;
  std::vector<long> called_at;
  const ProgressCallback slow = [&](double, double) {
    called_at.push_back(now);
    now += cost;
  };
  ProgressMeter meter(slow, [&] { return static_cast<double>(now) * 1e-6; });
  long offered = 0;
  for (; now < kRun; ++now) {
    meter.report(0.1e-6 * static_cast<double>(now));
    ++offered;
  }
  meter.finish();
  const long calls = static_cast<long>(called_at.size());
  ASSERT_GE(calls, 4);
  EXPECT_GT(offered, 100 * calls);
  // A report waits for 0.1 s and for 9 times the previous callback's time after it
  // returned, and goes through at the first offer past that (rounding may move it by
  // a microsecond); finish() is never held back.
  const long wait = cost + std::max(kInterruptPollMilliseconds * 1000L, 9 * cost);
  for (long i = 1; i + 1 < calls; ++i) {
    EXPECT_GE(called_at[i] - called_at[i - 1], wait) << i;
    EXPECT_LE(called_at[i] - called_at[i - 1], wait + 1) << i;
  }
  // Besides the first call and the final one, the callback takes at most a tenth.
  EXPECT_LE(10 * (calls - 2) * cost, now) << calls << " calls in " << now << " us";
}

INSTANTIATE_TEST_SUITE_P(Callbacks, RateLimit,
                         ::testing::Values(RateCase{"Instant", 0}, RateCase{"Slow", 30'000},
                                           RateCase{"Slower", 120'000}),
                         [](const auto& info) { return info.param.name; });

TEST(RateLimit, CompletionAlwaysGoesThroughOnce) {
  std::vector<double> shares;
  const ProgressCallback record = [&](double fraction, double) { shares.push_back(fraction); };
  double now = 0.0;
  ProgressMeter meter(record, [&] { return now; });
  meter.report(0.1);
  meter.report(1.0);  // held back by the limit
  meter.finish();
  meter.finish();
  EXPECT_EQ(shares, (std::vector<double>{0.1, 1.0}));
}

}  // namespace
}  // namespace corvex
