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
  // Checked first, because the mean below says nothing if the number of keys is wrong. A fatal
  // failure here leaves only this helper; the calling test goes on.
  ASSERT_EQ(counts.size(), expected_distinct);
  // The division is exact for each case listed here, such as 43200 / 216 = 200, so truncation does
  // not shift the mean.
  const int mean = draws / static_cast<int>(expected_distinct);
  for (const auto& [key, count] : counts) EXPECT_NEAR(count, mean, slack);
}

// Shared by three suites. The formula on states fits all stabilizer states, as in 2^2 * 3 * 5 = 60
// for two qubits; the other suites put their own count of distinct outcomes there.
struct Space {
  int n, p;
  std::size_t states;  // p^n prod_k (p^k + 1)
  int draws, slack;    // slack about 5 standard deviations
};

class UniformStabilizerStates : public ::testing::TestWithParam<Space> {};

// Draws are counted by a key without the global phase, so two vectors for the same state land in
// one bin. The fixed seed makes the counts repeat from run to run.
TEST_P(UniformStabilizerStates, EveryStateIsDrawnEquallyOften) {
  const auto [n, p, states, draws, slack] = GetParam();
  Rng rng(7);
  std::map<std::vector<long long>, int> counts;
  for (int d = 0; d < draws; ++d) {
    const StateVector state = draw_uniform_stabilizer_state(n, p, rng);
    // std::norm squares the modulus of the inner product, so the root brings back the squared
    // length of the state.
    ASSERT_NEAR(std::sqrt(std::norm(test_support::inner(state, state))), 1.0, 1e-12);
    ++counts[phase_free_key(state)];
  }
  expect_uniform(counts, states, draws, slack);
}

// The slack follows the binomial spread: 6000 draws over 6 states have mean 1000 and deviation
// sqrt(1000 * 5 / 6), about 29, so five deviations are about 145.
INSTANTIATE_TEST_SUITE_P(Small, UniformStabilizerStates,
                         ::testing::Values(Space{1, 2, 6, 6000, 150}, Space{2, 2, 60, 30000, 120},
                                           Space{1, 3, 12, 12000, 150}, Space{1, 5, 30, 15000, 110}));

// Real qubit stabilizer states up to sign: each affine subspace of dimension d holds
// 2^(d (d + 1) / 2) sign patterns, so 4 of one qubit and 4 + 6 * 2 + 8 = 24 of two.
class UniformRealStabilizerStates : public ::testing::TestWithParam<Space> {};

// A pure stabilizer state of n qudits is fixed by p^n Weyl operators up to phase, and other states
// by fewer, so the count proves membership. The imaginary parts must be exactly 0, with no
// tolerance.
TEST_P(UniformRealStabilizerStates, EveryRealStateIsDrawnEquallyOften) {
  const auto [n, p, states, draws, slack] = GetParam();
  Rng rng(13);
  std::map<std::vector<long long>, int> counts;
  for (int d = 0; d < draws; ++d) {
    const StateVector state = draw_uniform_real_stabilizer_state(n, rng);
    for (const Complex& a : state) ASSERT_EQ(a.imag(), 0.0);
    ASSERT_EQ(count_stabilizing_weyl(state, n, p), power(p, n));
    ++counts[phase_free_key(state)];
  }
  expect_uniform(counts, states, draws, slack);
}

INSTANTIATE_TEST_SUITE_P(Small, UniformRealStabilizerStates,
                         ::testing::Values(Space{1, 2, 4, 4000, 150}, Space{2, 2, 24, 24000, 160}));

// Both generators start from the same seed and advance in step. The second comparison therefore
// also needs the first pair of draws to have used up the same amount of randomness.
TEST(UniformRealStabilizerStates, TheGeneratorDrawsRealStatesForQubitsOnly) {
  Rng rng(1), copy(1);
  EXPECT_EQ(uniform_stabilizer_generator(3, 2, true)(rng), draw_uniform_real_stabilizer_state(3, copy));
  EXPECT_EQ(uniform_stabilizer_generator(2, 3, false)(rng), draw_uniform_stabilizer_state(2, 3, copy));
  // The refusal comes when the generator is built, before it is called.
  EXPECT_THROW(uniform_stabilizer_generator(2, 3, true), std::invalid_argument);
}

// These spaces are too large to count by bins: four qubits alone have 16 * 3 * 5 * 9 * 17 = 36720
// states. Each draw is tested by its stabilizing Weyl operators instead.
TEST(UniformStabilizerStates, LargerDrawsAreStabilizerStates) {
  Rng rng(3);
  for (const auto& [n, p] : {std::pair{4, 2}, std::pair{3, 3}, std::pair{2, 5}}) {
    for (int d = 0; d < 10; ++d) {
      EXPECT_EQ(count_stabilizing_weyl(draw_uniform_stabilizer_state(n, p, rng), n, p), power(p, n));
    }
  }
}

// The single-qudit Clifford group modulo phases has p^3 (p^2 - 1) elements.
class UniformQuditCliffords : public ::testing::TestWithParam<Space> {};

// The matrix entries are flattened into a vector so that the state key can also remove a gate's
// global phase. For p = 3 the group size is 27 * 8 = 216.
TEST_P(UniformQuditCliffords, EveryCliffordIsDrawnEquallyOften) {
  const auto [n, p, elements, draws, slack] = GetParam();
  (void)n;
  Rng rng(11);
  std::map<std::vector<long long>, int> counts;
  for (int d = 0; d < draws; ++d) {
    const QuditMatrix gate = draw_uniform_qudit_clifford(p, rng);
    ++counts[phase_free_key(StateVector(gate.begin(), gate.end()))];
  }
  expect_uniform(counts, elements, draws, slack);
}

INSTANTIATE_TEST_SUITE_P(Small, UniformQuditCliffords,
                         ::testing::Values(Space{1, 2, 24, 24000, 160}, Space{1, 3, 216, 43200, 75}));

// The real one-qubit Cliffords up to sign: the 8 real matrices that permute the
// real Paulis X, Z and XZ up to sign, checked by conjugation.
TEST(UniformRealQubitCliffords, EveryRealCliffordIsDrawnEquallyOften) {
  Rng rng(17);
  std::map<std::vector<long long>, int> counts;
  // Computes g m g^T for row-major 2 x 2 matrices. The transpose stands in for the adjoint, which
  // holds only because each gate is asserted real before it is used here.
  const auto apply = [](const QuditMatrix& g, const QuditMatrix& m) {
    QuditMatrix out(4, 0.0);
    for (int r = 0; r < 2; ++r) {
      for (int c = 0; c < 2; ++c) {
        for (int a = 0; a < 2; ++a) {
          for (int b = 0; b < 2; ++b) out[r * 2 + c] += g[r * 2 + a] * m[a * 2 + b] * g[c * 2 + b];
        }
      }
    }
    return out;
  };
  const std::vector<QuditMatrix> paulis{{0.0, 1.0, 1.0, 0.0}, {1.0, 0.0, 0.0, -1.0}, {0.0, -1.0, 1.0, 0.0}};
  // The keys ignore sign, so an image of -X is found under X. Only the presence of a key matters,
  // not the value stored with it.
  std::map<std::vector<long long>, int> pauli_keys;
  for (const QuditMatrix& m : paulis) {
    pauli_keys[phase_free_key(StateVector(m.begin(), m.end()))] = 1;
  }
  for (int d = 0; d < 8000; ++d) {
    const QuditMatrix gate = draw_uniform_real_qubit_clifford(rng);
    for (const Complex& a : gate) ASSERT_EQ(a.imag(), 0.0);
    for (const QuditMatrix& m : paulis) {
      const QuditMatrix image = apply(gate, m);
      ASSERT_EQ(pauli_keys.count(phase_free_key(StateVector(image.begin(), image.end()))), 1u);
    }
    ++counts[phase_free_key(StateVector(gate.begin(), gate.end()))];
  }
  expect_uniform(counts, 8, 8000, 160);
}

// Each move acts on the result of the one before, so rounding adds up over 30 moves; hence the
// norm tolerance of 1e-10 where a fresh draw is held to 1e-12.
TEST(LocalFrameCliffords, KeepStabilizerStatesStabilizerStates) {
  Rng rng(5);
  for (const auto& [n, p] : {std::pair{3, 2}, std::pair{3, 3}, std::pair{2, 5}}) {
    StateVector state = draw_uniform_stabilizer_state(n, p, rng);
    for (int move = 0; move < 30; ++move) {
      state = apply_random_local_frame_clifford(state, n, p, rng);
      ASSERT_NEAR(std::norm(test_support::inner(state, state)), 1.0, 1e-10);
      ASSERT_EQ(count_stabilizing_weyl(state, n, p), power(p, n));
    }
  }
}

// Unlike a fresh real draw, a moved state may carry imaginary parts up to 1e-12. The case n = 1
// covers a register with a single qubit.
TEST(LocalFrameCliffords, RealMovesKeepRealStabilizerStatesReal) {
  Rng rng(9);
  for (int n : {1, 2, 4}) {
    StateVector state = draw_uniform_real_stabilizer_state(n, rng);
    for (int move = 0; move < 40; ++move) {
      state = apply_random_real_local_frame_clifford(state, n, rng);
      for (const Complex& a : state) ASSERT_NEAR(a.imag(), 0.0, 1e-12);
      ASSERT_NEAR(std::norm(test_support::inner(state, state)), 1.0, 1e-10);
      ASSERT_EQ(count_stabilizing_weyl(state, n, 2), power(2, n));
    }
  }
}

// The state is a valid one of two qubits, so the matrix is the only wrong argument: it has 3
// entries where a qubit gate needs 4.
TEST(LocalFrameCliffords, RefusesAWrongMatrixSize) {
  const StateVector state(4, Complex(0.5, 0.0));
  EXPECT_THROW(apply_qudit_matrix(state, 0, 2, 2, QuditMatrix(3)), std::invalid_argument);
}

}  // namespace
}  // namespace corvex
