// Tests of progress reports: the meter and the searches' callbacks.
#include "core/runtime/progress_meter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/decomposition/annealing_driver.hpp"
#include "core/exhaustive/closest_states.hpp"
#include "core/decomposition/decomposition_search.hpp"
#include "core/exhaustive/fidelity_search.hpp"
#include "core/runtime/interrupt.hpp"
#include "module/decomposition/basis_state_generator.hpp"
#include "test_support.hpp"

namespace corvex {
namespace {

using test_support::CerrCapture;
using test_support::random_state;
using test_support::short_annealing;

struct Report {
  double fraction;
  double seconds_left;
  std::thread::id thread;
};

TEST(ProgressMeter, ClampsKeepsTheShareFromFallingAndFinishesOnce) {
  std::vector<Report> reports;
  const ProgressCallback record = [&](double fraction, double left) {
    reports.push_back({fraction, left, std::this_thread::get_id()});
  };
  double now = 0.0;
  ProgressMeter meter(record, [&] { return now; });
  meter.report(0.0);
  now = 10.0;
  meter.report(0.5);
  now = 11.0;  // each report past the rate limit
  meter.report(0.25);  // a re-estimated total lowers the share: it is held
  now = 12.0;
  meter.report(std::nan(""));
  now = 13.0;
  meter.report(1.5);
  meter.finish();
  ASSERT_EQ(reports.size(), 5u);
  EXPECT_TRUE(std::isnan(reports[0].seconds_left));  // nothing done, no estimate
  const std::vector<double> expected{0.0, 0.5, 0.5, 0.5, 1.0};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(reports[i].fraction, expected[i]) << i;
  EXPECT_DOUBLE_EQ(reports[1].seconds_left, 10.0);
  EXPECT_EQ(reports[4].seconds_left, 0.0);
  meter.finish();
  EXPECT_EQ(reports.size(), 5u);
  const ProgressCallback none;
  ProgressMeter silent(none);
  EXPECT_FALSE(silent);
  silent.report(0.5);
  silent.finish();
}

// A callback that takes a second holds the next report back for nine, and one
// that is quick for the interrupt poll's interval; finish() is never held back.
TEST(ProgressMeter, RateLimitsByTheCallbacksOwnTime) {
  double now = 0.0;
  std::vector<double> times;
  const ProgressCallback slow = [&](double, double) {
    times.push_back(now);
    now += 1.0;
  };
  ProgressMeter meter(slow, [&] { return now; });
  for (int step = 0; step < 40; ++step) {
    meter.report(step / 100.0);
    now += 0.5;
  }
  const double finished_at = now;
  meter.finish();
  ASSERT_GE(times.size(), 3u);
  for (std::size_t i = 1; i + 1 < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 1.0 + 9.0) << i;
  EXPECT_EQ(times.back(), finished_at);
  std::vector<double> quick_times;
  const ProgressCallback quick = [&](double, double) { quick_times.push_back(now); };
  ProgressMeter quick_meter(quick, [&] { return now; });
  for (int step = 0; step < 10; ++step) {
    quick_meter.report(0.0);
    now += 0.03;
  }
  for (std::size_t i = 1; i < quick_times.size(); ++i) {
    EXPECT_GE(quick_times[i] - quick_times[i - 1], kInterruptPollMilliseconds / 1000.0 - 1e-12) << i;
  }
}

struct PaceCase {
  std::string name;
  std::vector<std::pair<double, double>> seconds_and_shares;
  double expected_left;  // NaN: no estimate yet
};

class Pace : public ::testing::TestWithParam<PaceCase> {};

// The time left after the last report, computed by hand from the reports.
TEST_P(Pace, EstimatesFromTheLaterHalfOfTheRun) {
  std::vector<double> left;
  const ProgressCallback record = [&](double, double seconds_left) { left.push_back(seconds_left); };
  double now = 0.0;
  ProgressMeter meter(record, [&] { return now; });
  for (const auto& [seconds, share] : GetParam().seconds_and_shares) {
    now = seconds;
    meter.report(share);
  }
  if (std::isnan(GetParam().expected_left)) {
    EXPECT_TRUE(std::isnan(left.back())) << left.back();
  } else {
    EXPECT_NEAR(left.back(), GetParam().expected_left, 1e-9);
  }
}

const double kNoEstimate = std::nan("");

INSTANTIATE_TEST_SUITE_P(
    Reports, Pace,
    ::testing::Values(
        // 0.5 % after 10 s would have said 33 minutes: below 1 % there is none.
        PaceCase{"TooLittleWork", {{0.0, 0.0}, {10.0, 0.005}}, kNoEstimate},
        PaceCase{"TooEarly", {{0.0, 0.0}, {1.0, 0.5}}, kNoEstimate},
        // A slow start (1 % in 60 s), then 10 % in the next 60 s: the pace of the
        // later half (from 60 s) is 0.09 / 60 s, so the 0.9 left takes 600 s, where
        // the whole run's pace would say 1080 s.
        PaceCase{"SlowStartForgotten", {{0.0, 0.0}, {60.0, 0.01}, {120.0, 0.10}}, 0.90 / (0.09 / 60.0)},
        // No movement over the later half: the pace of the whole run.
        PaceCase{"Stalled", {{0.0, 0.0}, {10.0, 0.2}, {30.0, 0.2}}, 30.0 * 0.8 / 0.2}),
    [](const ::testing::TestParamInfo<PaceCase>& info) { return info.param.name; });

TEST(ScheduleProposals, CountsTheLevelsAboveTheFloor) {
  SAConfig config;
  config.initial_temperature = 1.0;
  config.cooling_rate = 0.5;
  config.min_temperature = 0.1;  // 1, 0.5, 0.25, 0.125
  config.num_iterations_at_temp = 7;
  EXPECT_EQ(schedule_proposals(config), 4 * 7);
  config.min_temperature = 2.0;
  EXPECT_EQ(schedule_proposals(config), 0);
}

// Each search, run on a small problem with `progress`.
struct SearchCase {
  std::string name;
  std::function<void(const ProgressCallback&)> run;
};

void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

const std::vector<SearchCase> kSearches{
    {"Fidelity", [](const ProgressCallback& progress) {
       max_stabilizer_fidelity(random_state(6, 2, 1), 6, 2, {}, progress);
     }},
    {"Closest", [](const ProgressCallback& progress) {
       closest_stabilizer_states(random_state(4, 3, 2), 4, 3, 3, 0.0, {}, progress);
     }},
    {"OneChain", [](const ProgressCallback& progress) {
       run_sa_pauli_expansion(short_annealing(1, 3000), random_state(3, 2, 3), 3, 2, 2, {}, 5,
                              module::make_basis_state_generator(3, 2, -1), {}, progress);
     }},
    {"Chains", [](const ProgressCallback& progress) {
       run_sa_pauli_expansion(short_annealing(3, 3000), random_state(3, 2, 4), 3, 2, 2, {}, 5,
                              module::make_basis_state_generator(3, 2, -1), {}, progress);
     }},
    {"Decomposition", [](const ProgressCallback& progress) {
       DecompositionSearchConfig config;
       config.max_proposals = 0;
       config.time_limit = 0.4;
       config.tolerance = 0.0;  // never exact: the time limit ends it
       run_decomposition_search(config, random_state(3, 2, 5), 3, 2, 1, 7, module::make_basis_state_generator(3, 2, -1),
                                {}, {}, progress);
     }},
};

class SearchProgressReports : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchProgressReports, RisingSharesOnTheCallingThreadEndingAtOne) {
  std::vector<Report> reports;
  const CerrCapture log;
  GetParam().run([&](double fraction, double left) { reports.push_back({fraction, left, std::this_thread::get_id()}); });
  ASSERT_FALSE(reports.empty());
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].thread, std::this_thread::get_id()) << i;
    EXPECT_GE(reports[i].fraction, i == 0 ? 0.0 : reports[i - 1].fraction) << i;
    EXPECT_LE(reports[i].fraction, 1.0) << i;
    EXPECT_TRUE(std::isnan(reports[i].seconds_left) || reports[i].seconds_left >= 0) << i;
  }
  EXPECT_EQ(reports.back().fraction, 1.0);
  EXPECT_EQ(reports.back().seconds_left, 0.0);
}

TEST_P(SearchProgressReports, AnExceptionOfTheCallbackEndsTheSearch) {
  int calls = 0;
  const CerrCapture log;
  try {
    GetParam().run([&](double, double) {
      ++calls;
      throw std::runtime_error("enough");
    });
    FAIL() << "expected the callback's exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "enough");
  }
  EXPECT_EQ(calls, 1);  // no report after the one that threw
}

INSTANTIATE_TEST_SUITE_P(Searches, SearchProgressReports, ::testing::ValuesIn(kSearches),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvex
