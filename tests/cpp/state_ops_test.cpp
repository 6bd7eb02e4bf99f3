#include "core/state_ops.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>

namespace corvex {
namespace {

StateVector ramp_state(std::size_t length) {
  StateVector state(length);
  for (std::size_t i = 0; i < length; ++i) state[i] = Complex(1.0 + i, 0.5 - 0.25 * i);
  return state;
}

std::vector<int> digits_of(std::size_t index, int n, int p) {
  std::vector<int> digits(n);
  for (int q = n - 1; q >= 0; --q) {
    digits[q] = static_cast<int>(index % p);
    index /= p;
  }
  return digits;
}

std::size_t index_of(const std::vector<int>& digits, int p) {
  std::size_t index = 0;
  for (int d : digits) index = index * p + d;
  return index;
}

// Dense model of one Pauli letter on one qudit, built from digits rather than runs.
StateVector model_letter(const StateVector& state, char letter, int qudit, int n, int p) {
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
  for (int h : hits) EXPECT_GT(h, 850);
  Rng full(9), full_copy(9);
  EXPECT_EQ(uniform_int(full, 0, -1), static_cast<std::int64_t>(full_copy()));
  EXPECT_EQ(uniform_int(full, 4, 4), 4);
}

TEST(UniformInt, MatchesMultiplyAndRejectRule) {
  // Range 3 rejects the outputs whose low product lies below 2^64 mod 3 = 1.
  Rng rng(77), copy(77);
  for (int i = 0; i < 1000; ++i) {
    unsigned __int128 product = static_cast<unsigned __int128>(copy()) * 3;
    while (static_cast<std::uint64_t>(product) < 1) product = static_cast<unsigned __int128>(copy()) * 3;
    EXPECT_EQ(uniform_int(rng, 10, 12), 10 + static_cast<std::int64_t>(product >> 64));
  }
}

TEST(OmegaPowers, RepeatedMultiplication) {
  for (int p : {2, 3, 5, 7}) {
    const auto t = omega_powers(p);
    ASSERT_EQ(t.size(), static_cast<std::size_t>(p));
    EXPECT_EQ(t[0], Complex(1.0, 0.0));
    const Complex w = std::exp(Complex(0.0, 6.283185307179586 / p));
    for (int k = 1; k < p; ++k) {
      EXPECT_EQ(t[k], t[k - 1] * w);
      EXPECT_NEAR(std::abs(t[k] - std::polar(1.0, 2 * M_PI * k / p)), 0.0, 1e-14);
    }
  }
  const auto t2 = omega_powers(2);
  EXPECT_EQ(t2[1].real(), -1.0);
  EXPECT_NEAR(t2[1].imag(), 1.2246e-16, 1e-19);
}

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
  EXPECT_EQ(t[2], t[1] * t[1]);
  // Y|0> = |1> with phase exactly 1; Y|p-1> = t_{p-1}|0>.
  EXPECT_EQ(apply_Y(StateVector{1, 0, 0}, 0, 1, 3), (StateVector{0, 1, 0}));
  EXPECT_EQ(apply_Y(StateVector{0, 0, 1}, 0, 1, 3), (StateVector{t[2], 0, 0}));
}

class PauliShapes : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(PauliShapes, AgreeWithDigitModelOnEveryQudit) {
  const auto [p, n] = GetParam();
  const StateVector state = ramp_state(*checked_power(p, n));
  for (int q = 0; q < n; ++q) {
    EXPECT_EQ(apply_X(state, q, n, p), model_letter(state, 'X', q, n, p));
    EXPECT_EQ(apply_Z(state, q, n, p), model_letter(state, 'Z', q, n, p));
    EXPECT_EQ(apply_Y(state, q, n, p), model_letter(state, 'Y', q, n, p));
  }
}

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
    for (int q = 0; q < n; ++q) power = model_letter(power, letters[q], q, n, p);
    weight *= t[1];
    for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += weight * power[i];
  }
  return acc;
}

class ProjectorShapes : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(ProjectorShapes, MatchesDenseModelAndDrawsOneOutputPerLetter) {
  const auto [p, n] = GetParam();
  const StateVector state = ramp_state(*checked_power(p, n));
  for (std::uint64_t seed = 0; seed < 20; ++seed) {
    Rng rng(seed), copy(seed);
    const auto [result, letters] = apply_random_pauli_string(state, n, p, rng, false);
    ASSERT_EQ(letters.size(), static_cast<std::size_t>(n));
    for (int q = 0; q < n; ++q) EXPECT_EQ(letters[q], "IXYZ"[copy() >> 62]);
    EXPECT_EQ(rng(), copy());
    const StateVector expected = model_projector(state, letters, n, p);
    for (std::size_t i = 0; i < state.size(); ++i) EXPECT_NEAR(std::abs(result[i] - expected[i]), 0.0, 1e-11);
  }
}

INSTANTIATE_TEST_SUITE_P(Small, ProjectorShapes,
                         ::testing::Values(std::tuple{2, 1}, std::tuple{2, 3}, std::tuple{3, 2}, std::tuple{5, 2},
                                           std::tuple{7, 1}));

TEST(Projector, QubitEdgeCases) {
  const StateVector ab{{0.5, 1.0}, {-2.0, 0.25}};
  // Seeds chosen by their first output's top two bits: I, X, Y, Z.
  std::map<char, StateVector> expected{{'I', {0, 0}},
                                       {'X', {ab[0] - ab[1], ab[1] - ab[0]}},
                                       {'Y', {ab[0] + ab[1], ab[1] - ab[0]}},
                                       {'Z', {0, 2.0 * ab[1]}}};
  std::set<char> seen;
  for (std::uint64_t seed = 0; seen.size() < 4; ++seed) {
    Rng rng(seed);
    const auto [result, letters] = apply_random_pauli_string(ab, 1, 2, rng, false);
    seen.insert(letters[0]);
    const auto& want = expected.at(letters[0]);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(std::abs(result[i] - want[i]), 0.0, 1e-15);
  }
}

TEST(Projector, EvenYRuleForQubitsOnly) {
  const StateVector qubits = ramp_state(32), qutrits = ramp_state(243);
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    Rng rng(seed);
    const auto letters = apply_random_pauli_string(qubits, 5, 2, rng, true).second;
    EXPECT_EQ(std::count(letters.begin(), letters.end(), 'Y') % 2, 0);
    // For p = 3 the rule is not in force: the same strings as without it.
    Rng with(seed), without(seed);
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

TEST(Projector, RefusesBadShapes) {
  Rng rng(1);
  EXPECT_THROW(apply_random_pauli_string(StateVector(3), 1, 2, rng, false), std::invalid_argument);
  EXPECT_THROW(apply_random_pauli_string(StateVector(1), -1, 2, rng, false), std::invalid_argument);
  EXPECT_THROW(apply_random_pauli_string(StateVector(1), 0, 1, rng, false), std::invalid_argument);
}

}  // namespace
}  // namespace corvex
