// Tests of the search for the largest |<s|W|s>| against a brute-force enumeration.
#include "core/exhaustive/robustness_pricing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "test_support.hpp"

namespace corvex {
namespace {

using test_support::phase_free_key;
using test_support::power;

// A random Hermitian matrix, row-major.
StateVector random_hermitian(std::size_t length, unsigned seed) {
  std::mt19937_64 engine(seed);
  std::normal_distribution<double> normal;
  StateVector w(length * length);
  for (std::size_t i = 0; i < length; ++i) {
    // A Hermitian matrix has a real diagonal, so this entry takes a single draw. The inner loop
    // draws only above the diagonal and mirrors the conjugates below it.
    w[i * length + i] = normal(engine);
    for (std::size_t j = i + 1; j < length; ++j) {
      w[i * length + j] = Complex(normal(engine), normal(engine));
      w[j * length + i] = std::conj(w[i * length + j]);
    }
  }
  return w;
}

// <s|W|s> straight from the amplitudes.
double expectation(const StateVector& w, const StateVector& s) {
  Complex sum = 0.0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    for (std::size_t j = 0; j < s.size(); ++j) sum += std::conj(s[i]) * w[i * s.size() + j] * s[j];
  }
  // For a Hermitian w the terms (i, j) and (j, i) are conjugates, so their imaginary parts cancel
  // and dropping the rest loses only rounding.
  return sum.real();
}

class PricingAgainstBruteForce : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(PricingAgainstBruteForce, ListsEveryStateOnceWithItsExpectation) {
  const auto [n, p] = GetParam();
  // W has p^n rows: for n=3, p=2 it is 8 by 8, drawn from seed 13. The expected values come from
  // the same matrix, so nothing hangs on the exact draws.
  const StateVector w = random_hermitian(power(p, n), 7u + static_cast<unsigned>(n * p));
  std::vector<double> listed;
  std::set<std::vector<long long>> keys;
  for_each_canonical_state(n, p, [&](int, const StateVector& s) {
    listed.push_back(expectation(w, s));
    keys.insert(phase_free_key(s));
  });
  // Ranked by magnitude, as the search ranks its states: -2 comes before 1.5.
  std::sort(listed.begin(), listed.end(), [](double a, double b) { return std::abs(a) > std::abs(b); });
  for (const int threads : {1, 2, 3}) {
    // Asks for five more states than exist, so the count cannot cut the list and a state returned
    // twice would make it too long.
    const auto result = largest_stabilizer_expectations(w, n, p, static_cast<std::int64_t>(listed.size()) + 5, 0.0,
                                                        {}, {}, threads);
    ASSERT_EQ(result.states.size(), listed.size());
    EXPECT_NEAR(result.largest, std::abs(listed[0]), 1e-12);
    std::set<std::vector<long long>> seen;
    for (std::size_t row = 0; row < listed.size(); ++row) {
      const StateVector s = canonical_state(n, p, result.states[row].id);
      // The signed value is checked against the state rebuilt from the row's own id. The next
      // check compares only magnitudes with the brute-force rank, so near-equal states may swap
      // rows.
      EXPECT_NEAR(result.states[row].value, expectation(w, s), 1e-11);
      EXPECT_NEAR(std::abs(result.states[row].value), std::abs(listed[row]), 1e-11);
      EXPECT_TRUE(keys.count(phase_free_key(s)));
      seen.insert(phase_free_key(s));
    }
    // As many distinct keys as rows means no state was repeated in place of another.
    EXPECT_EQ(seen.size(), listed.size());
  }
  // A count and a floor: the largest values above the floor, no others.
  const double floor = (std::abs(listed[3]) + std::abs(listed[4])) / 2;  // every space has 6 states or more
  // The floor lies midway between the fourth and fifth magnitudes, so four states pass it, far
  // short of 100. In the next call the count of 2 cuts the list first.
  EXPECT_EQ(largest_stabilizer_expectations(w, n, p, 100, floor).states.size(), 4u);
  const auto two = largest_stabilizer_expectations(w, n, p, 2, floor);
  ASSERT_EQ(two.states.size(), 2u);
  EXPECT_NEAR(std::abs(two.states[1].value), std::abs(listed[1]), 1e-11);
}

INSTANTIATE_TEST_SUITE_P(SmallSpaces, PricingAgainstBruteForce,
                         ::testing::Values(std::make_tuple(1, 2), std::make_tuple(3, 2), std::make_tuple(4, 2),
                                           std::make_tuple(1, 3), std::make_tuple(2, 3), std::make_tuple(2, 5),
                                           std::make_tuple(1, 7)));

TEST(PricingArguments, AreRefusedWithClearMessages) {
  const StateVector identity{1.0, 0.0, 0.0, 1.0};
  EXPECT_THROW(largest_stabilizer_expectations(identity, 1, 4, 1), std::invalid_argument);
  EXPECT_THROW(largest_stabilizer_expectations(StateVector(9, 0.0), 1, 2, 1), std::invalid_argument);
  // Both off-diagonal entries are i, where a Hermitian matrix would need i and -i.
  EXPECT_THROW(largest_stabilizer_expectations(StateVector{1.0, Complex(0, 1), Complex(0, 1), 1.0}, 1, 2, 1),
               std::invalid_argument);
  EXPECT_THROW(largest_stabilizer_expectations(identity, 1, 2, 0), std::invalid_argument);
  EXPECT_THROW(largest_stabilizer_expectations(identity, 1, 2, 1, std::nan("")), std::invalid_argument);
  EXPECT_THROW(largest_stabilizer_expectations(identity, 1, 2, 1, 0.0, {}, {}, -1), std::invalid_argument);
  EXPECT_THROW(largest_stabilizer_expectations(StateVector{std::numeric_limits<double>::infinity(), 0.0, 0.0, 1.0},
                                               1, 2, 1),
               std::invalid_argument);
}

TEST(PricingInterrupt, StopsWithEveryWorkerJoined) {
  // Nine qubits: a search no machine ends before the second poll.
  const StateVector w = random_hermitian(512, 3);
  // The callback answers false, then true. A final count of exactly 2 shows that the search went
  // on after the first answer and did not poll again after the second.
  int polls = 0;
  EXPECT_THROW(largest_stabilizer_expectations(w, 9, 2, 1, 0.0, [&] { return ++polls >= 2; }, {}, 2),
               SearchInterrupted);
  EXPECT_EQ(polls, 2);
}

}  // namespace
}  // namespace corvex
