// Tests of the Weyl operators, the random Pauli strings and the eigenspace projections,
// against dense models.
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

using test_support::digits_of;
using test_support::index_of;

// The real parts 1, 2, 3, ... all differ, so an amplitude that lands in the wrong place shows up.
// The state is not normalised; the maps under test are linear and need no unit norm.
StateVector ramp_state(std::size_t length) {
  StateVector state(length);
  for (std::size_t i = 0; i < length; ++i) state[i] = Complex(1.0 + i, 0.5 - 0.25 * i);
  return state;
}

// Dense model of one Pauli letter on one qudit, built from digits rather than runs.
StateVector model_letter(const StateVector& state, char letter, int qudit, int n, int p) {
  // Uses the library's own table of roots, so that the products can be compared bit for bit
  // instead of within a tolerance.
  const auto t = omega_powers(p);
  StateVector out(state.size());
  for (std::size_t i = 0; i < state.size(); ++i) {
    auto digits = digits_of(i, n, p);
    Complex amplitude = state[i];
    if (letter == 'Z' || letter == 'Y') amplitude = t[digits[qudit]] * amplitude;
    if (letter == 'X' || letter == 'Y') digits[qudit] = (digits[qudit] + 1) % p;
    out[index_of(digits, p)] = amplitude;
  }
  return out;
}

// Pins Y for qubits as X times Z without a factor i: |0> goes to |1> with phase 1 and |1> to |0>
// with phase -1.
TEST(PauliOperators, QubitExactValues) {
  const StateVector ab{{1.5, -2.0}, {0.25, 3.0}};
  const Complex t1 = omega_powers(2)[1];
  EXPECT_EQ(apply_X(ab, 0, 1, 2), (StateVector{ab[1], ab[0]}));
  EXPECT_EQ(apply_Z(ab, 0, 1, 2), (StateVector{ab[0], t1 * ab[1]}));
  EXPECT_EQ(apply_Y(ab, 0, 1, 2), (StateVector{t1 * ab[1], ab[0]}));
}

TEST(PauliOperators, QutritExactValues) {
  const StateVector abc{{1, 0}, {2, 1}, {0, 3}};
  const auto t = omega_powers(3);
  EXPECT_EQ(apply_X(abc, 0, 1, 3), (StateVector{abc[2], abc[0], abc[1]}));
  EXPECT_EQ(apply_Z(abc, 0, 1, 3), (StateVector{abc[0], abc[1] * t[1], abc[2] * t[2]}));
  // Exact equality: the table's second power is the product of the first with itself, not a
  // separately rounded root.
  EXPECT_EQ(t[2], t[1] * t[1]);
  // Y|0> = |1> with phase exactly 1; Y|p-1> = t_{p-1}|0>.
  EXPECT_EQ(apply_Y(StateVector{1, 0, 0}, 0, 1, 3), (StateVector{0, 1, 0}));
  EXPECT_EQ(apply_Y(StateVector{0, 0, 1}, 0, 1, 3), (StateVector{t[2], 0, 0}));
}

class PauliShapes : public ::testing::TestWithParam<std::tuple<int, int>> {};

// Running over every qudit covers both the most and the least significant digit, whose strides
// differ.
TEST_P(PauliShapes, AgreeWithDigitModelOnEveryQudit) {
  const auto [p, n] = GetParam();
  const StateVector state = ramp_state(*checked_power(p, n));
  for (int q = 0; q < n; ++q) {
    EXPECT_EQ(apply_X(state, q, n, p), model_letter(state, 'X', q, n, p));
    EXPECT_EQ(apply_Z(state, q, n, p), model_letter(state, 'Z', q, n, p));
    EXPECT_EQ(apply_Y(state, q, n, p), model_letter(state, 'Y', q, n, p));
  }
}

// X only moves amplitudes, so p shifts bring back the same bits. Z multiplies by rounded roots p
// times, which is why its check has a tolerance.
TEST_P(PauliShapes, XToThePowerPIsExactlyTheIdentity) {
  const auto [p, n] = GetParam();
  const StateVector state = ramp_state(*checked_power(p, n));
  for (int q = 0; q < n; ++q) {
    StateVector x = state, z = state;
    for (int i = 0; i < p; ++i) {
      x = apply_X(x, q, n, p);
      z = apply_Z(z, q, n, p);
    }
    EXPECT_EQ(x, state);
    for (std::size_t i = 0; i < state.size(); ++i) EXPECT_NEAR(std::abs(z[i] - state[i]), 0.0, 1e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(Small, PauliShapes,
                         ::testing::Values(std::tuple{2, 1}, std::tuple{2, 3}, std::tuple{3, 2}, std::tuple{5, 2},
                                           std::tuple{7, 1}, std::tuple{3, 3}));

// Four amplitudes fit n = 2 and p = 2, so each call breaks the shape or the qudit in one way. 2^70
// would wrap to 0 in 64 bits, so the overflow has to be noticed, not computed.
TEST(PauliOperators, RefuseBadShapesAndQudits) {
  const StateVector four(4);
  EXPECT_THROW(apply_X(four, 0, 3, 2), std::invalid_argument);  // length is not p^n
  EXPECT_THROW(apply_Z(four, 2, 2, 2), std::invalid_argument);  // qudit out of range
  EXPECT_THROW(apply_Y(four, -1, 2, 2), std::invalid_argument);
  EXPECT_THROW(apply_X(four, 0, 2, 1), std::invalid_argument);  // p < 2
  EXPECT_THROW(apply_X(four, 0, 70, 2), std::invalid_argument);  // p^n overflows
}

// Dense model of the projector: sum_t (w P)^t applied letter by letter.
StateVector model_projector(const StateVector& state, const std::vector<char>& letters, int n, int p) {
  const auto t = omega_powers(p);
  StateVector acc = state, power = state;
  Complex weight(1.0, 0.0);
  for (int step = 1; step < p; ++step) {
    // Applies the whole string once more, so that power is P^step of the state. Letters on
    // different qudits commute, so their order does not matter.
    for (int q = 0; q < n; ++q) power = model_letter(power, letters[q], q, n, p);
    weight *= t[1];
    for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += weight * power[i];
  }
  return acc;
}

class ProjectorShapes : public ::testing::TestWithParam<std::tuple<int, int>> {};

// Two generators with the same seed run side by side: one feeds the function, the other predicts
// its letters.
TEST_P(ProjectorShapes, MatchesDenseModelAndDrawsOneOutputPerLetter) {
  const auto [p, n] = GetParam();
  const StateVector state = ramp_state(*checked_power(p, n));
  for (std::uint64_t seed = 0; seed < 20; ++seed) {
    Rng rng(seed), copy(seed);
    const auto [result, letters] = apply_random_pauli_string(state, n, p, rng, false);
    ASSERT_EQ(letters.size(), static_cast<std::size_t>(n));
    // The top two bits of one output give 0 to 3, the index into "IXYZ".
    for (int q = 0; q < n; ++q) EXPECT_EQ(letters[q], "IXYZ"[copy() >> 62]);
    // Equal next outputs show that exactly n values were drawn; an extra or missing draw would
    // shift every later random choice of a seeded run.
    EXPECT_EQ(rng(), copy());
    const StateVector expected = model_projector(state, letters, n, p);
    for (std::size_t i = 0; i < state.size(); ++i) EXPECT_NEAR(std::abs(result[i] - expected[i]), 0.0, 1e-11);
  }
}

// Qubits take a path of their own, on bit masks.
INSTANTIATE_TEST_SUITE_P(Small, ProjectorShapes,
                         ::testing::Values(std::tuple{2, 1}, std::tuple{2, 3}, std::tuple{2, 5}, std::tuple{3, 2},
                                           std::tuple{5, 2}, std::tuple{7, 1}));

// The expected vectors are ab - P ab by hand. For Y, P ab is (-ab[1], ab[0]), which gives (ab[0] +
// ab[1], ab[1] - ab[0]); for Z the first entry cancels and the second doubles.
TEST(Projector, QubitEdgeCases) {
  const StateVector ab{{0.5, 1.0}, {-2.0, 0.25}};
  // Seeds chosen by their first output's top two bits: I, X, Y, Z.
  std::map<char, StateVector> expected{{'I', {0, 0}},
                                       {'X', {ab[0] - ab[1], ab[1] - ab[0]}},
                                       {'Y', {ab[0] + ab[1], ab[1] - ab[0]}},
                                       {'Z', {0, 2.0 * ab[1]}}};
  std::set<char> seen;
  // Goes on through the seeds until all four letters have come up, so no table entry stays
  // untested.
  for (std::uint64_t seed = 0; seen.size() < 4; ++seed) {
    Rng rng(seed);
    const auto [result, letters] = apply_random_pauli_string(ab, 1, 2, rng, false);
    seen.insert(letters[0]);
    const auto& want = expected.at(letters[0]);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(std::abs(result[i] - want[i]), 0.0, 1e-15);
  }
}

// With an odd number of Y the string squares to -1, since XZXZ = -1, and 1 - P is then not a
// multiple of a projector. The lengths are 2^5 and 3^5, five qudits each.
TEST(Projector, EvenYRuleForQubitsOnly) {
  const StateVector qubits = ramp_state(32), qutrits = ramp_state(243);
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    Rng rng(seed);
    const auto letters = apply_random_pauli_string(qubits, 5, 2, rng, true).second;
    EXPECT_EQ(std::count(letters.begin(), letters.end(), 'Y') % 2, 0);
    // For p = 3 the rule is not in force: the same strings as without it.
    Rng with(seed), without(seed);
    // Two generators from the same seed, because each call advances its own; equal letters show
    // that the flag changes nothing for p = 3.
    EXPECT_EQ(apply_random_pauli_string(qutrits, 5, 3, with, true).second,
              apply_random_pauli_string(qutrits, 5, 3, without, false).second);
  }
}

TEST(Projector, SingleQubitUnderEvenYRuleIsNeverY) {
  // One letter: an odd Y count means the letter is Y, which the rule never returns.
  for (std::uint64_t seed = 0; seed < 300; ++seed) {
    Rng rng(seed);
    const auto letters = apply_random_pauli_string(StateVector{1, 0}, 1, 2, rng, true).second;
    EXPECT_NE(letters[0], 'Y');
  }
}

// Without qudits the string is empty and acts as 1, so the single amplitude is multiplied by the
// sum of all p-th roots. That sum is zero up to rounding, and the test takes it from the same
// table.
TEST(Projector, ZeroQuditsScalesByTheSumOfPowers) {
  const StateVector one{{2.0, -1.0}};
  for (int p : {2, 3, 5}) {
    Rng rng(3);
    const auto [result, letters] = apply_random_pauli_string(one, 0, p, rng, true);
    EXPECT_TRUE(letters.empty());
    Complex sum(0.0, 0.0);
    for (const auto& t : omega_powers(p)) sum += t;
    EXPECT_NEAR(std::abs(result[0] - sum * one[0]), 0.0, 1e-14);
  }
}

// One fault per call: 3 amplitudes instead of 2, a negative n, and p = 1, where the length 1^0 = 1
// would otherwise fit.
TEST(Projector, RefusesBadShapes) {
  Rng rng(1);
  EXPECT_THROW(apply_random_pauli_string(StateVector(3), 1, 2, rng, false), std::invalid_argument);
  EXPECT_THROW(apply_random_pauli_string(StateVector(1), -1, 2, rng, false), std::invalid_argument);
  EXPECT_THROW(apply_random_pauli_string(StateVector(1), 0, 1, rng, false), std::invalid_argument);
}

// ---- Weyl projections ------------------------------------------------------------

// Dense model of sum_t (w^-e W)^t with W|d> = w^(clocks . d) |d + shifts>, times
// i^(shifts . clocks) for p = 2, from digits and std::polar roots.
StateVector model_weyl_projection(const StateVector& state, const WeylOperator& weyl, int n, int p) {
  // acc collects the sum and starts with the term t = 0; power holds W^t applied to the state,
  // still without the eigenvalue's phase.
  StateVector acc = state, power = state;
  for (int t = 1; t < p; ++t) {
    StateVector next(state.size());
    for (std::size_t i = 0; i < state.size(); ++i) {
      auto digits = digits_of(i, n, p);
      long long exponent = 0;
      for (int q = 0; q < n; ++q) {
        // The clock reads the digit before the next line shifts it, as W's definition in terms of
        // |d> asks; the other order would add a phase from shifts and clocks.
        exponent += static_cast<long long>(weyl.clocks[q]) * digits[q];
        digits[q] = (digits[q] + weyl.shifts[q]) % p;
      }
      next[index_of(digits, p)] = test_support::root_of_unity(p, exponent) * power[i];
    }
    power = next;
    // Counts the qudits with both a shift and a clock when p = 2. One such qudit gives XZ, which
    // squares to -1; the factor i makes it Hermitian with square 1.
    long long overlap = 0;
    for (int q = 0; q < n; ++q) overlap += static_cast<long long>(weyl.shifts[q]) * weyl.clocks[q];
    const Complex hermitian = p == 2 ? test_support::root_of_unity(4, overlap * t) : Complex(1.0);
    // p - eigenvalue stands for -eigenvalue and keeps the exponent from going negative. For p = 3,
    // eigenvalue 1 and t = 2 it is 4, the same root as -2.
    const Complex weight = hermitian * test_support::root_of_unity(p, static_cast<long long>(p - weyl.eigenvalue) * t);
    for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += weight * power[i];
  }
  return acc;
}

class WeylShapes : public ::testing::TestWithParam<std::tuple<int, int>> {};

// Fixes the order of the draws: shift and clock for each qudit in turn, then the eigenvalue, 2n +
// 1 in all. The final comparison of the generators shows that nothing else is drawn.
TEST_P(WeylShapes, DrawsInOrderAndMatchesTheDenseModel) {
  const auto [p, n] = GetParam();
  const StateVector state = ramp_state(*checked_power(p, n));
  for (std::uint64_t seed = 0; seed < 20; ++seed) {
    Rng rng(seed), copy(seed);
    const WeylOperator weyl = draw_weyl_operator(n, p, rng);
    for (int q = 0; q < n; ++q) {
      EXPECT_EQ(weyl.shifts[q], uniform_int(copy, 0, p - 1));
      EXPECT_EQ(weyl.clocks[q], uniform_int(copy, 0, p - 1));
    }
    EXPECT_EQ(weyl.eigenvalue, uniform_int(copy, 0, p - 1));
    EXPECT_EQ(rng(), copy());
    const StateVector result = apply_weyl_projection(state, n, p, weyl);
    const StateVector expected = model_weyl_projection(state, weyl, n, p);
    for (std::size_t i = 0; i < state.size(); ++i) EXPECT_NEAR(std::abs(result[i] - expected[i]), 0.0, 1e-11);
  }
}

// A pure state is a stabilizer state when p^n Weyl operators stabilize it, so counting them after
// each step checks the projection without a model of the result.
TEST_P(WeylShapes, ProjectionsKeepStabilizerStatesStabilizer) {
  const auto [p, n] = GetParam();
  // Serves twice: as the length of the state and as the number of stabilizing operators expected.
  const std::size_t expected = test_support::power(p, n);
  StateVector state(expected);
  state[0] = 1.0;
  Rng rng(static_cast<std::uint64_t>(p * 10 + n));
  int projected = 0;
  for (int step = 0; step < 40; ++step) {
    // Alternating with Clifford gates, so that the projections meet varied states.
    const StateVector moved = step % 2 ? apply_random_single_gate_clifford(state, n, p, rng)
                                       : apply_weyl_projection(state, n, p, draw_weyl_operator(n, p, rng));
    StateVector normalized = moved;
    // A projection onto an eigenspace orthogonal to the state leaves nothing to normalise. Such a
    // step is skipped and state keeps its last good value, because only the copy was changed.
    if (!normalize_above(normalized, 1e-9)) continue;
    // Even steps are the projections, so only those that left a nonzero state are counted.
    projected += step % 2 == 0;
    ASSERT_EQ(test_support::count_stabilizing_weyl(normalized, n, p), expected) << "after step " << step;
    state = normalized;
  }
  // Guards against an empty test: of the 20 projections tried, more than 5 must have survived, or
  // the count above would have checked little but Clifford gates.
  EXPECT_GT(projected, 5);
}

INSTANTIATE_TEST_SUITE_P(Small, WeylShapes,
                         ::testing::Values(std::tuple{2, 1}, std::tuple{2, 3}, std::tuple{2, 5}, std::tuple{3, 1},
                                           std::tuple{3, 2}, std::tuple{5, 2}, std::tuple{7, 1}));

TEST(WeylProjection, ProjectsOntoAnEigenspace) {
  // W^p = 1 (W Hermitian for p = 2), so applying the same projection twice multiplies by p.
  for (const auto& [p, n] : {std::pair{2, 3}, std::pair{3, 2}, std::pair{5, 1}, std::pair{7, 1}}) {
    // An arbitrary state rather than a stabilizer state, so that the relation is tested as one
    // between operators.
    const StateVector state = ramp_state(*checked_power(p, n));
    Rng rng(5);
    for (int draw = 0; draw < 10; ++draw) {
      const WeylOperator weyl = draw_weyl_operator(n, p, rng);
      const StateVector once = apply_weyl_projection(state, n, p, weyl);
      const StateVector twice = apply_weyl_projection(once, n, p, weyl);
      for (std::size_t i = 0; i < state.size(); ++i) {
        // With V the phased operator and V^p = 1, multiplying the sum of its powers by V only
        // reorders the terms, so the sum squared is p times itself. For p = 2: (1 + V)^2 = 2(1 +
        // V).
        EXPECT_NEAR(std::abs(twice[i] - double(p) * once[i]), 0.0, 1e-10);
      }
    }
  }
}

// In order: a list with one entry for two qudits, an entry 3 outside 0 .. 2, a negative
// eigenvalue, and a valid operator on 8 amplitudes where 3^2 = 9 are needed.
TEST(WeylProjection, RefusesBadOperatorsAndShapes) {
  const StateVector state = ramp_state(9);
  EXPECT_THROW(apply_weyl_projection(state, 2, 3, WeylOperator{{0}, {0, 1}, 0}), std::invalid_argument);
  EXPECT_THROW(apply_weyl_projection(state, 2, 3, WeylOperator{{0, 3}, {0, 1}, 0}), std::invalid_argument);
  EXPECT_THROW(apply_weyl_projection(state, 2, 3, WeylOperator{{0, 1}, {0, 1}, -1}), std::invalid_argument);
  EXPECT_THROW(apply_weyl_projection(ramp_state(8), 2, 3, WeylOperator{{0, 1}, {0, 1}, 0}), std::invalid_argument);
}

}  // namespace
}  // namespace corvex
