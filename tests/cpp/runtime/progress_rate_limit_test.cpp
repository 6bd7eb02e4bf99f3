// Tests of the rate limit of progress reports: a slow callback costs a search at
// most about a tenth of its time, however often the search offers a report.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "core/runtime/interrupt.hpp"
#include "core/runtime/progress_meter.hpp"

namespace corvex {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct RateCase {
  const char* name;
  int callback_milliseconds;
};

class RateLimit : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateLimit, ReportsOfferedWithoutPauseReachTheCallbackRarely) {
  const auto cost = std::chrono::milliseconds(GetParam().callback_milliseconds);
  double in_callback = 0.0;
  int calls = 0;
  const ProgressCallback slow = [&](double, double) {
    const auto began = Clock::now();
    ++calls;
    std::this_thread::sleep_for(cost);
    in_callback += seconds_since(began);
  };
  ProgressMeter meter(slow);
  const auto start = Clock::now();
  int offered = 0;
  while (seconds_since(start) < 0.8) {
    meter.report(0.5 * seconds_since(start));
    ++offered;
  }
  meter.finish();
  const double elapsed = seconds_since(start);
  EXPECT_GT(offered, 100 * calls);
  // A report waits for 0.1 s and for 9 times the previous callback's time: besides
  // the first call and the final one, the callback takes at most a tenth.
  const double one_call = in_callback / calls;
  EXPECT_LE(in_callback - 2 * one_call, 0.1 * elapsed + 1e-3) << calls << " calls in " << elapsed << " s";
  EXPECT_LE(calls, 1 + static_cast<int>(elapsed / (std::chrono::duration<double>(cost).count() + 0.1)) + 1);
}

INSTANTIATE_TEST_SUITE_P(Callbacks, RateLimit,
                         ::testing::Values(RateCase{"Instant", 0}, RateCase{"Slow", 30}, RateCase{"Slower", 120}),
                         [](const auto& info) { return info.param.name; });

TEST(RateLimit, CompletionAlwaysGoesThroughOnce) {
  std::vector<double> shares;
  const ProgressCallback record = [&](double fraction, double) { shares.push_back(fraction); };
  ProgressMeter meter(record);
  meter.report(0.1);
  meter.report(1.0);  // held back by the limit
  meter.finish();
  meter.finish();
  EXPECT_EQ(shares, (std::vector<double>{0.1, 1.0}));
}

}  // namespace
}  // namespace corvex
