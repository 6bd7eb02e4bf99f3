// Tests of the uniform draws from the random engine.
#include "core/base/base.hpp"
#include "core/runtime/interrupt.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace corvex {
namespace {

// Runs two engines from one seed, gives one to uniform_int and reads the other raw, so that a draw
// can be recomputed from the raw outputs. Equal next outputs at the end show that both consumed
// the same number.
TEST(UniformInt, PowerOfTwoRangeTakesTopBitsOfOneOutput) {
  Rng rng(2024), copy(2024);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(uniform_int(rng, 0, 3), static_cast<std::int64_t>(copy() >> 62));
    EXPECT_EQ(uniform_int(rng, 5, 6), 5 + static_cast<std::int64_t>(copy() >> 63));
  }
  EXPECT_EQ(rng(), copy());
}

TEST(UniformInt, StaysInRangeAndCoversIt) {
  Rng rng(1);
  std::vector<int> hits(7);
  for (int i = 0; i < 7000; ++i) {
    const auto v = uniform_int(rng, -3, 3);
    ASSERT_GE(v, -3);
    ASSERT_LE(v, 3);
    ++hits[v + 3];
  }
  // 7000 draws over 7 values average 1000 hits, and 850 lies about five standard deviations lower.
  for (int h : hits) EXPECT_GT(h, 850);
  Rng full(9), full_copy(9);
  // The bounds 0 and -1 wrap to all 2^64 values, so one raw output comes back unreduced.
  EXPECT_EQ(uniform_int(full, 0, -1), static_cast<std::int64_t>(full_copy()));
  EXPECT_EQ(uniform_int(full, 4, 4), 4);
}

TEST(UniformInt, MatchesMultiplyAndRejectRule) {
  // Range 3 rejects the outputs whose low product lies below 2^64 mod 3 = 1.
  Rng rng(77), copy(77);
  for (int i = 0; i < 1000; ++i) {
    unsigned __int128 product = static_cast<unsigned __int128>(copy()) * 3;
    while (static_cast<std::uint64_t>(product) < 1) product = static_cast<unsigned __int128>(copy()) * 3;
    // The high half is the draw: an output of 2^63 gives 1.5 * 2^64, hence 1 and the result 11.
    EXPECT_EQ(uniform_int(rng, 10, 12), 10 + static_cast<std::int64_t>(product >> 64));
  }
}

}  // namespace
}  // namespace corvex
