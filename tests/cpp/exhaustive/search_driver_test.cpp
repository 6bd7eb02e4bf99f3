// Tests of the exhaustive searches' log lines, counters and extent bound.
#include "core/exhaustive/search_driver.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>

namespace corvex {
namespace {

TEST(ProgressLine, ShowsPercentRateAndTimeLeft) {
  std::ostringstream out;
  // 12.3% and 123456.7 per second are cut to whole numbers; the 8765433 left take 71 s at that
  // rate.
  write_progress_line(out, 1234567, 10000000, 10.0, 0.123456789);
  EXPECT_EQ(out.str(), "  [12%] 1234567/10000000  123456 parameterisations/s  ETA 1m11s  best F=0.123457\n");
}

TEST(ProgressLine, HugeTimeLeftSaturatesInsteadOfOverflowing) {
  std::ostringstream out;
  // With nothing done the rate is 0 and the time left has no finite value, so it is held at
  // INT64_MAX seconds: 153722867280912930 * 60 + 7.
  write_progress_line(out, 0, INT64_MAX, 5.0, 0.0);
  EXPECT_EQ(out.str(), "  [0%] 0/9223372036854775807  0 parameterisations/s  ETA 153722867280912930m7s  best F=0\n");
}

TEST(ProgressLine, CountsBeyondSixtyFourBitsArePrintedExactly) {
  std::ostringstream out;
  const StateCount total = StateCount{4193750791999245568ull} * 10;  // 9 qubits' count
  // A quarter done in 60 s leaves 180 s. The rate ends in 888, not 898, because a double of this
  // size holds only multiples of 32.
  write_progress_line(out, total / 4, total, 60.0, 0.07);
  EXPECT_EQ(out.str(),
            "  [25%] 10484376979998113920/41937507919992455680  174739616333301888 parameterisations/s  ETA 3m0s  best F=0.07\n");
}

TEST(ProgressLine, RatesBeyondSixtyFourBitsArePrintedExactly) {
  std::ostringstream out;
  const StateCount total = StateCount{19470068713858097ull} * 10000000ull + 6370688ull;  // 10 qubits' count
  // Integer division leaves the count just under a hundredth of the total, yet the line must show
  // 1%.
  write_progress_line(out, total / 100, total, 1.0, 0.06);
  EXPECT_EQ(out.str(),
            "  [1%] 1947006871385809763706/194700687138580976370688  1947006871385809879040 parameterisations/s  ETA 1m39s"
            "  best F=0.06\n");
}

TEST(ProgressLine, ReportsTheShareOfTheWorkDone) {
  SearchState search(2);
  search.work_done = 3.0;
  search.work_total = 12.0;
  // 3 of 12 units is a quarter, so 250 of 1000 states; 13 of 12 would give 1083 without the cap.
  EXPECT_TRUE(states_done(search, 1000) == 250);
  search.work_done = 13.0;  // the estimate lags: never more than all
  EXPECT_TRUE(states_done(search, 1000) == 1000);
}

}  // namespace
}  // namespace corvex
