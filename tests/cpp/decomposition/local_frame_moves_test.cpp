// Tests of the frame-independent draws of the decomposition search: uniform stabilizer
// states and uniform single-qudit Cliffords, counted against the known group sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "core/decomposition/local_clifford_moves.hpp"
#include "core/decomposition/uniform_stabilizer_state.hpp"
#include "test_support.hpp"

namespace corvex {
namespace {

using test_support::count_stabilizing_weyl;
using test_support::phase_free_key;
using test_support::power;

// Every value of `counts` is within `slack` of draws / expected_distinct, and there
// are expected_distinct of them.
void expect_uniform(const std::map<std::vector<long long>, int>& counts, std::size_t expected_distinct, int draws,
                    int slack) {
  // An outcome that was never drawn has no entry in the map, so only this size check notices it.
  // The assertion leaves this helper, not the calling test.
  ASSERT_EQ(counts.size(), expected_distinct);
  // The division is exact for the cases below, for example 43200 / 216 = 200; other draw counts
  // would shift the mean by the truncation.
  const int mean = draws / static_cast<int>(expected_distinct);
  for (const auto& [key, count] : counts) EXPECT_NEAR(count, mean, slack);
}

// Shared by both suites; for the Cliffords, states holds the number of group elements. As an
// example of slack, 6000 draws over 6 states have a standard deviation of about 29, so 150 allows
// five of them.
struct Space {
  int n, p;
  std::size_t states;  // p^n prod_k (p^k + 1)
  int draws, slack;    // slack about 5 standard deviations
};

class UniformStabilizerStates : public ::testing::TestWithParam<Space> {};

TEST_P(UniformStabilizerStates, EveryStateIsDrawnEquallyOften) {
  const auto [n, p, states, draws, slack] = GetParam();
  Rng rng(7);
  std::map<std::vector<long long>, int> counts;
  for (int d = 0; d < draws; ++d) {
    const StateVector state = draw_uniform_stabilizer_state(n, p, rng);
    ASSERT_NEAR(std::sqrt(std::norm(test_support::inner(state, state))), 1.0, 1e-12);
    // The expected totals count states up to a global phase, so the key must not depend on it.
    ++counts[phase_free_key(state)];
  }
  expect_uniform(counts, states, draws, slack);
}

// The formula gives 2 * 3 = 6, 4 * 3 * 5 = 60, 3 * 4 = 12 and 5 * 6 = 30.
INSTANTIATE_TEST_SUITE_P(Small, UniformStabilizerStates,
                         ::testing::Values(Space{1, 2, 6, 6000, 150}, Space{2, 2, 60, 30000, 120},
                                           Space{1, 3, 12, 12000, 150}, Space{1, 5, 30, 15000, 110}));

TEST(UniformStabilizerStates, LargerDrawsAreStabilizerStates) {
  Rng rng(3);
  for (const auto& [n, p] : {std::pair{4, 2}, std::pair{3, 3}, std::pair{2, 5}}) {
    for (int d = 0; d < 10; ++d) {
      // A stabilizer state is fixed, up to phase, by exactly p^n Weyl operators. This tests single
      // draws where counting is impractical: four qubits already have 36720 states.
      EXPECT_EQ(count_stabilizing_weyl(draw_uniform_stabilizer_state(n, p, rng), n, p), power(p, n));
    }
  }
}

// The single-qudit Clifford group modulo phases has p^3 (p^2 - 1) elements.
class UniformQuditCliffords : public ::testing::TestWithParam<Space> {};

TEST_P(UniformQuditCliffords, EveryCliffordIsDrawnEquallyOften) {
  const auto [n, p, elements, draws, slack] = GetParam();
  (void)n;
  Rng rng(11);
  std::map<std::vector<long long>, int> counts;
  for (int d = 0; d < draws; ++d) {
    const QuditMatrix gate = draw_uniform_qudit_clifford(p, rng);
    // The matrix is flattened to a vector so that the same key identifies gates equal up to a
    // phase.
    ++counts[phase_free_key(StateVector(gate.begin(), gate.end()))];
  }
  expect_uniform(counts, elements, draws, slack);
}

INSTANTIATE_TEST_SUITE_P(Small, UniformQuditCliffords,
                         ::testing::Values(Space{1, 2, 24, 24000, 160}, Space{1, 3, 216, 43200, 75}));

TEST(LocalFrameCliffords, KeepStabilizerStatesStabilizerStates) {
  Rng rng(5);
  for (const auto& [n, p] : {std::pair{3, 2}, std::pair{3, 3}, std::pair{2, 5}}) {
    StateVector state = draw_uniform_stabilizer_state(n, p, rng);
    for (int move = 0; move < 30; ++move) {
      // Each move starts from the previous result, so rounding accumulates over 30 steps; the norm
      // bound below is therefore looser than for fresh draws.
      state = apply_random_local_frame_clifford(state, n, p, rng);
      ASSERT_NEAR(std::norm(test_support::inner(state, state)), 1.0, 1e-10);
      ASSERT_EQ(count_stabilizing_weyl(state, n, p), power(p, n));
    }
  }
}

TEST(LocalFrameCliffords, RefusesAWrongMatrixSize) {
  const StateVector state(4, Complex(0.5, 0.0));
  // The state length 4 = 2^2 is valid, so the refusal is due to the matrix: 3 entries where a 2 x
  // 2 gate has 4.
  EXPECT_THROW(apply_qudit_matrix(state, 0, 2, 2, QuditMatrix(3)), std::invalid_argument);
}

}  // namespace
}  // namespace corvex
