// Tests of the parameterisation of stabilizer states and its counts.
#include "core/exhaustive/stabilizer_parameters.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>

namespace corvex {
namespace {

StateCount total_of(int n, int p) {
  // The start value sets the type that accumulate sums in: a plain 0 would cut each partial sum to
  // int, while StateCount{0} keeps the full width.
  const std::vector<StateCount> counts = states_per_dimension(n, p);
  return std::accumulate(counts.begin(), counts.end(), StateCount{0});
}

TEST(StatesPerDimension, CountsBeyondSixtyFourBitsAreExact) {
  // N_8 for qubits is 2^(8 + 28) * 4^8 = 2^52; 9 qubits count 2^63 at k = 9 alone
  // and 41937507919992455680 in all, 13 qubits 1211420861411716551820430217905709056.
  EXPECT_TRUE(states_per_dimension(8, 2).back() == StateCount{1} << 52);
  // The same formula gives 2^(9 + 36) * 4^9 = 2^(45 + 18) = 2^63 for 9 qubits, which still fits in
  // 64 bits; the sum over k, checked next, passes 2^64.
  EXPECT_TRUE(states_per_dimension(9, 2).back() == StateCount{1} << 63);
  EXPECT_EQ(format_count(total_of(9, 2)), "41937507919992455680");
  EXPECT_EQ(format_count(total_of(13, 2)), "1211420861411716551820430217905709056");
  EXPECT_EQ(format_count(total_of(11, 3)), "37968595460818065600184313558921361600");
}

TEST(StatesPerDimension, RefusesCountsBeyondOneHundredTwentyEightBits) {
  // Both pairs lie one step past the largest n counted above, 13 for p = 2 and 11 for p = 3, so
  // the two tests together pin the limit from both sides.
  for (const auto& [n, p, about] : {std::tuple{14, 2, "about 8.83941e+40 states"},
                                    std::tuple{12, 3, "about 6.76824e+43 states"}}) {
    try {
      states_per_dimension(n, p);
      // FAIL returns from the test instead of throwing, so the handler below cannot swallow it.
      FAIL() << "expected std::invalid_argument for n=" << n << " p=" << p;
    } catch (const std::invalid_argument& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("more than a 128-bit count holds (at most 340282366920938463463374607431768211455)"),
                std::string::npos)
          << message;
      EXPECT_NE(message.find(about), std::string::npos) << message;
    }
  }
}

TEST(FormatCount, WritesEveryDigit) {
  EXPECT_EQ(format_count(0), "0");
  EXPECT_EQ(format_count(7), "7");
  EXPECT_EQ(format_count(10), "10");
  EXPECT_EQ(format_count(UINT64_MAX), "18446744073709551615");
  // The widening comes before the addition because UINT64_MAX + 1 in 64 bits wraps to 0.
  EXPECT_EQ(format_count(StateCount{UINT64_MAX} + 1), "18446744073709551616");
  EXPECT_EQ(format_count(~StateCount{0}), "340282366920938463463374607431768211455");
}

}  // namespace
}  // namespace corvex
