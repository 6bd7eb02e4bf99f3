/*
 * Pins the exact text of a progress line, with its rate cut to whole states per second.
 */
#include "core/search_driver.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>

namespace corvex {
namespace {

TEST(ProgressLine, ShowsPercentRateAndTimeLeft) {
  std::ostringstream out;
  write_progress_line(out, 1234567, 10000000, 10.0, 0.123456789);
  EXPECT_EQ(out.str(), "  [12%] 1234567/10000000  123456 states/s  ETA 1m11s  best F=0.123457\n");
}

TEST(ProgressLine, HugeTimeLeftSaturatesInsteadOfOverflowing) {
  std::ostringstream out;
  // Without a rate the ETA is INT64_MAX seconds: 153722867280912930 * 60 + 7.
  write_progress_line(out, 0, INT64_MAX, 5.0, 0.0);
  EXPECT_EQ(out.str(), "  [0%] 0/9223372036854775807  0 states/s  ETA 153722867280912930m7s  best F=0\n");
}

}  // namespace
}  // namespace corvex
