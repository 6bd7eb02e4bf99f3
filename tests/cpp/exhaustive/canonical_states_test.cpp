// Tests of the canonical stabilizer states: each state exactly once.
#include "core/exhaustive/canonical_states.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/exhaustive/fidelity_search.hpp"
#include "test_support.hpp"

namespace corvex {
namespace {

using test_support::phase_free_key;
using test_support::power;
using test_support::quietly;
using test_support::random_state;

// The parameter is (n, p): target vectors have p^n amplitudes, and k runs from 0 to n.
class CanonicalEnumeration : public ::testing::TestWithParam<std::pair<int, int>> {};

// One pass over the enumeration serves two checks: the visits and the distinct keys must both
// equal the closed formula, and the largest overlap seen at each k must equal what the fast search
// reports for that k.
TEST_P(CanonicalEnumeration, YieldsEveryStabilizerStateOnceAndTheSearchFindsTheirMaxima) {
  const auto [n, p] = GetParam();
  const StateVector target = random_state(n, p, 7);
  std::set<std::vector<long long>> distinct;
  std::int64_t visits = 0;
  std::vector<double> best_per_k(static_cast<std::size_t>(n) + 1, 0.0);
  for_each_canonical_state(n, p, [&](int k, const StateVector& state) {
    ++visits;
    distinct.insert(phase_free_key(state));
    Complex overlap(0.0, 0.0);
    double norm = 0.0;
    int support = 0;
    for (std::size_t i = 0; i < state.size(); ++i) {
      overlap += std::conj(state[i]) * target[i];
      norm += std::norm(state[i]);
      // The comparison adds 0 or 1. Nonzero amplitudes of a stabilizer state have size p^(-k/2),
      // at least about 0.19 in these spaces, so 1e-9 separates them clearly from rounding noise.
      support += std::abs(state[i]) > 1e-9;
    }
    EXPECT_NEAR(norm, 1.0, 1e-12);
    EXPECT_EQ(static_cast<std::size_t>(support), power(p, k));
    best_per_k[k] = std::max(best_per_k[k], std::norm(overlap));
  });
  // The number of states is p^n times the product of (p^k + 1) for k = 1..n. For n = 2, p = 2 that
  // is 4 * 3 * 5 = 60; for n = 0 the loop does not run and one state remains.
  std::int64_t expected = static_cast<std::int64_t>(power(p, n));
  for (int k = 1; k <= n; ++k) expected *= static_cast<std::int64_t>(power(p, k)) + 1;
  EXPECT_EQ(visits, expected);
  // A repeated state would leave the set smaller than the visit count, so this catches duplicates
  // that the count alone could hide.
  EXPECT_EQ(static_cast<std::int64_t>(distinct.size()), expected);
  const FidelitySearchResult fast = quietly([&] { return max_stabilizer_fidelity(target, n, p); });
  for (int k = 0; k <= n; ++k) EXPECT_NEAR(fast.f_max_per_k[k], best_per_k[k], 1e-12) << "k=" << k;
}

// The spaces stay small because a key is stored for each distinct state; the largest, n = 4 and p
// = 2, already has 16 * 3 * 5 * 9 * 17 = 36720.
INSTANTIATE_TEST_SUITE_P(SmallSpaces, CanonicalEnumeration,
                         ::testing::Values(std::pair{0, 3}, std::pair{1, 2}, std::pair{2, 2}, std::pair{3, 2},
                                           std::pair{4, 2}, std::pair{1, 3}, std::pair{2, 3}, std::pair{3, 3},
                                           std::pair{1, 5}, std::pair{2, 5}, std::pair{1, 7}));

TEST(CanonicalStates, PhaseNumbersPastSixtyFourBitsKeepTheirHighDigits) {
  // 10 qubits: 45 cross bits below 10 quarter-turn digits, 65 bits in all; the top
  // digit (bits 63 and 64) turns the state by i^(digit x) in one coordinate.
  EXPECT_TRUE(canonical_phase_count(10, 2) == StateCount{1} << 65);
  // Digits 2 and 3 times 2^63 need more than 64 bits. Cut to 64 bits, digit 2 would become 0 and
  // digit 3 would look like digit 1, so the loop tells a truncated number apart.
  const StateCount top = StateCount{1} << 63;
  for (const int digit : {1, 2, 3}) {
    const StateVector state = canonical_state(10, 2, {10, 0, top * static_cast<unsigned>(digit)});
    const Complex turned = std::pow(Complex(0.0, 1.0), digit) / 32.0;
    int plain = 0, turns = 0;
    for (const Complex& amplitude : state) {
      plain += std::abs(amplitude - 1.0 / 32.0) < 1e-12;
      // Either direction of turn is accepted, and the single condition counts an amplitude once
      // even for digit 2, where the turn and its conjugate coincide at -1/32.
      turns += std::abs(amplitude - turned) < 1e-12 || std::abs(amplitude - std::conj(turned)) < 1e-12;
    }
    // The turned coordinate is 0 in half of the 1024 amplitudes and 1 in the other half, hence 512
    // of each.
    EXPECT_EQ(plain, 512) << "digit " << digit;
    EXPECT_EQ(turns, 512) << "digit " << digit;
  }
  // Phase numbers start at 0, so the count itself is the first one out of range.
  EXPECT_THROW(canonical_state(10, 2, {10, 0, canonical_phase_count(10, 2)}), std::invalid_argument);
}

// The causes in order are a p that is not prime, a negative n, and two values of n that are too
// large.
TEST(CanonicalEnumeration, RejectsWhatTheSearchRejects) {
  const auto ignore = [](int, const StateVector&) {};
  EXPECT_THROW(for_each_canonical_state(2, 4, ignore), std::invalid_argument);
  EXPECT_THROW(for_each_canonical_state(-1, 2, ignore), std::invalid_argument);
  EXPECT_THROW(for_each_canonical_state(31, 2, ignore), std::invalid_argument);
  EXPECT_THROW(for_each_canonical_state(14, 2, ignore), std::invalid_argument);
}

}  // namespace
}  // namespace corvex
