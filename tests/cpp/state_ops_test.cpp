/*
 * Compares the Pauli, Weyl and Clifford operations on state vectors with slow models that work on
 * the base-p digits of an index. A test feeds a ramp or random state to both sides and compares
 * amplitudes: exactly where an operation only permutes or the test repeats the same rounding,
 * within a tolerance elsewhere. Random operations run beside a second engine of the same seed that
 * replays the draws by hand, so the order and number of draws are tested too. Stabilizer tests
 * count the Weyl operators that fix a state instead of comparing amplitudes.
 */
#include "core/state_ops.hpp"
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

// The amplitudes differ from each other and none is zero, so one that lands at a wrong index
// shows. Entry 2, for example, is (3, 0).
StateVector ramp_state(std::size_t length) {
  StateVector state(length);
  for (std::size_t i = 0; i < length; ++i) state[i] = Complex(1.0 + i, 0.5 - 0.25 * i);
  return state;
}

// Dense model of one Pauli letter on one qudit, built from digits rather than runs.
StateVector model_letter(const StateVector& state, char letter, int qudit, int n, int p) {
  const auto t = omega_powers(p);
  StateVector out(state.size());
  for (std::size_t i = 0; i < state.size(); ++i) {
    auto digits = digits_of(i, n, p);
    Complex amplitude = state[i];
    // The phase comes from the digit before it is raised, so Y means Z first and then X. For p = 2
    // it sends |1> to t[1]|0>, without the factor i of the usual qubit Y.
    if (letter == 'Z' || letter == 'Y') amplitude = t[digits[qudit]] * amplitude;
    if (letter == 'X' || letter == 'Y') digits[qudit] = (digits[qudit] + 1) % p;
    out[index_of(digits, p)] = amplitude;
  }
  return out;
}

// Both engines start from one seed, and the copy's raw outputs give the expected values. Four
// values need the top 2 bits, hence the shift by 62; two values need 1 bit, hence 63.
TEST(UniformInt, PowerOfTwoRangeTakesTopBitsOfOneOutput) {
  Rng rng(2024), copy(2024);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(uniform_int(rng, 0, 3), static_cast<std::int64_t>(copy() >> 62));
    EXPECT_EQ(uniform_int(rng, 5, 6), 5 + static_cast<std::int64_t>(copy() >> 63));
  }
  // Equal next outputs show that each call above used up exactly one output.
  EXPECT_EQ(rng(), copy());
}

// Each of the 7 values is expected 1000 times in 7000 draws, with a standard deviation of about
// 29, so 850 lies some five deviations below. The seed is fixed, so the outcome does not vary
// between runs.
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
  // The number of values, high - low + 1, wraps to 0 for the bounds 0 and -1. That stands for the
  // full 64-bit range, where the raw output is the result.
  EXPECT_EQ(uniform_int(full, 0, -1), static_cast<std::int64_t>(full_copy()));
  EXPECT_EQ(uniform_int(full, 4, 4), 4);
}

TEST(UniformInt, MatchesMultiplyAndRejectRule) {
  // Range 3 rejects the outputs whose low product lies below 2^64 mod 3 = 1.
  Rng rng(77), copy(77);
  for (int i = 0; i < 1000; ++i) {
    // The upper 64 bits of the 128-bit product are the offset 0, 1 or 2 and the lower 64 bits
    // decide on rejection. Here only the output 0 has a low half below 1.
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
    // The table is built by repeated multiplication, so the test repeats the same steps and can
    // ask for equality. Comparing with std::polar needs a tolerance, since its rounding differs.
    const Complex w = std::exp(Complex(0.0, 6.283185307179586 / p));
    for (int k = 1; k < p; ++k) {
      EXPECT_EQ(t[k], t[k - 1] * w);
      EXPECT_NEAR(std::abs(t[k] - std::polar(1.0, 2 * M_PI * k / p)), 0.0, 1e-14);
    }
  }
  const auto t2 = omega_powers(2);
  EXPECT_EQ(t2[1].real(), -1.0);
  // The sine of the rounded pi is not zero, so t2[1] is not exactly -1. Exact comparisons
  // elsewhere in these tests must therefore take the factor from the table.
  EXPECT_NEAR(t2[1].imag(), 1.2246e-16, 1e-19);
}

TEST(PauliOperators, QubitExactValues) {
  const StateVector ab{{1.5, -2.0}, {0.25, 3.0}};
  // A literal -1 would fail the exact comparisons below, because the table's value has a tiny
  // imaginary part.
  const Complex t1 = omega_powers(2)[1];
  EXPECT_EQ(apply_X(ab, 0, 1, 2), (StateVector{ab[1], ab[0]}));
  EXPECT_EQ(apply_Z(ab, 0, 1, 2), (StateVector{ab[0], t1 * ab[1]}));
  EXPECT_EQ(apply_Y(ab, 0, 1, 2), (StateVector{t1 * ab[1], ab[0]}));
}

TEST(PauliOperators, QutritExactValues) {
  const StateVector abc{{1, 0}, {2, 1}, {0, 3}};
  const auto t = omega_powers(3);
  // X moves the amplitude of digit d to d + 1, so position 0 receives the one from digit 2, which
  // wraps around.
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

// X only moves amplitudes, so p applications restore the state bit for bit. Z multiplies each
// amplitude p times by a rounded root, so it returns only to within rounding.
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
  // `power` holds P^step applied to the state and `weight` holds w^step. The sum starts with the
  // term for t = 0, the state itself, and is not divided by p.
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

// The letters the call returns go into the dense model, so the test checks the draw and the
// arithmetic separately. The last argument, false, leaves the even-Y rule off; with it on, the
// draws need not be one output per letter.
TEST_P(ProjectorShapes, MatchesDenseModelAndDrawsOneOutputPerLetter) {
  const auto [p, n] = GetParam();
  const StateVector state = ramp_state(*checked_power(p, n));
  for (std::uint64_t seed = 0; seed < 20; ++seed) {
    Rng rng(seed), copy(seed);
    const auto [result, letters] = apply_random_pauli_string(state, n, p, rng, false);
    ASSERT_EQ(letters.size(), static_cast<std::size_t>(n));
    // Letter q comes from the top two bits of output q: 0 is I, 1 is X, 2 is Y and 3 is Z.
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
  // Seeds are tried in turn until all four letters have come up, so no case of the table stays
  // untested.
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
    // Unrestricted letters would have an odd Y count with probability (1 - (1/2)^5) / 2, about 48
    // %, so 200 seeds would reveal a rule that is not applied.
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
    // Without the rule about a quarter of these draws would be Y.
    Rng rng(seed);
    const auto letters = apply_random_pauli_string(StateVector{1, 0}, 1, 2, rng, true).second;
    EXPECT_NE(letters[0], 'Y');
  }
}

// With no qudits the state has p^0 = 1 entry and the empty string acts as the identity. What is
// left is the sum of all p-th roots of unity, zero but for rounding, so the expected factor is
// summed from the same table.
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
  // In turn: 3 entries where 2^1 = 2 are needed, a negative number of qudits, and p below 2.
  EXPECT_THROW(apply_random_pauli_string(StateVector(3), 1, 2, rng, false), std::invalid_argument);
  EXPECT_THROW(apply_random_pauli_string(StateVector(1), -1, 2, rng, false), std::invalid_argument);
  EXPECT_THROW(apply_random_pauli_string(StateVector(1), 0, 1, rng, false), std::invalid_argument);
}

// ---- Weyl projections ------------------------------------------------------------

// Dense model of sum_t (w^-e W)^t with W|d> = w^(clocks . d) |d + shifts>, times
// i^(shifts . clocks) for p = 2, from digits and std::polar roots.
StateVector model_weyl_projection(const StateVector& state, const WeylOperator& weyl, int n, int p) {
  StateVector acc = state, power = state;
  for (int t = 1; t < p; ++t) {
    StateVector next(state.size());
    for (std::size_t i = 0; i < state.size(); ++i) {
      auto digits = digits_of(i, n, p);
      long long exponent = 0;
      for (int q = 0; q < n; ++q) {
        // The clock phase reads the digit before the next line shifts it. Swapping the two lines
        // would apply the shift first and change the phase.
        exponent += static_cast<long long>(weyl.clocks[q]) * digits[q];
        digits[q] = (digits[q] + weyl.shifts[q]) % p;
      }
      next[index_of(digits, p)] = test_support::root_of_unity(p, exponent) * power[i];
    }
    power = next;
    long long overlap = 0;
    for (int q = 0; q < n; ++q) overlap += static_cast<long long>(weyl.shifts[q]) * weyl.clocks[q];
    // For p = 2 the bare product of shifts and clocks can square to -1: with shift 1 and clock 1
    // on one qubit, XZ does. The factor i^(shifts . clocks) makes the square +1, and the t-th
    // power of W takes it t times.
    const Complex hermitian = p == 2 ? test_support::root_of_unity(4, overlap * t) : Complex(1.0);
    // p - eigenvalue stands for minus the eigenvalue and keeps the exponent from going negative.
    // With p = 3, eigenvalue 1 and t = 2 it is 4, which is 1 mod 3, the same as -2.
    const Complex weight = hermitian * test_support::root_of_unity(p, static_cast<long long>(p - weyl.eigenvalue) * t);
    for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += weight * power[i];
  }
  return acc;
}

class WeylShapes : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(WeylShapes, DrawsInOrderAndMatchesTheDenseModel) {
  const auto [p, n] = GetParam();
  const StateVector state = ramp_state(*checked_power(p, n));
  for (std::uint64_t seed = 0; seed < 20; ++seed) {
    Rng rng(seed), copy(seed);
    const WeylOperator weyl = draw_weyl_operator(n, p, rng);
    for (int q = 0; q < n; ++q) {
      // The order is part of the contract: shift and clock for one qudit, then for the next, and
      // the eigenvalue last. Another order would give other operators for the same seed.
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

TEST_P(WeylShapes, ProjectionsKeepStabilizerStatesStabilizer) {
  const auto [p, n] = GetParam();
  // A stabilizer state of n qudits is fixed, up to phase, by exactly p^n Weyl operators. Other
  // states have fewer, so the count serves as the criterion.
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
    // A projection onto an eigenspace orthogonal to the state leaves nothing to normalize. Such a
    // step is skipped and the previous state is kept for the next one.
    if (!normalize_above(normalized, 1e-9)) continue;
    projected += step % 2 == 0;
    ASSERT_EQ(test_support::count_stabilizing_weyl(normalized, n, p), expected) << "after step " << step;
    state = normalized;
  }
  // Without this, a run whose projections nearly all vanished would still pass. Of the 40 steps,
  // the 20 even ones project.
  EXPECT_GT(projected, 5);
}

INSTANTIATE_TEST_SUITE_P(Small, WeylShapes,
                         ::testing::Values(std::tuple{2, 1}, std::tuple{2, 3}, std::tuple{3, 1}, std::tuple{3, 2},
                                           std::tuple{5, 2}, std::tuple{7, 1}));

TEST(WeylProjection, ProjectsOntoAnEigenspace) {
  // W^p = 1 (W Hermitian for p = 2), so applying the same projection twice multiplies by p.
  for (const auto& [p, n] : {std::pair{2, 3}, std::pair{3, 2}, std::pair{5, 1}, std::pair{7, 1}}) {
    const StateVector state = ramp_state(*checked_power(p, n));
    Rng rng(5);
    for (int draw = 0; draw < 10; ++draw) {
      const WeylOperator weyl = draw_weyl_operator(n, p, rng);
      // The sum over powers is p times a projector Q, so applying it twice gives p^2 Q, which is p
      // times the first result.
      const StateVector once = apply_weyl_projection(state, n, p, weyl);
      const StateVector twice = apply_weyl_projection(once, n, p, weyl);
      for (std::size_t i = 0; i < state.size(); ++i) {
        EXPECT_NEAR(std::abs(twice[i] - double(p) * once[i]), 0.0, 1e-10);
      }
    }
  }
}

TEST(WeylProjection, RefusesBadOperatorsAndShapes) {
  const StateVector state = ramp_state(9);
  // The refused operators are, in order, one with a shift missing for the second qudit, one with a
  // shift equal to p, and one with a negative eigenvalue. The last call has a good operator but 8
  // amplitudes instead of 9.
  EXPECT_THROW(apply_weyl_projection(state, 2, 3, WeylOperator{{0}, {0, 1}, 0}), std::invalid_argument);
  EXPECT_THROW(apply_weyl_projection(state, 2, 3, WeylOperator{{0, 3}, {0, 1}, 0}), std::invalid_argument);
  EXPECT_THROW(apply_weyl_projection(state, 2, 3, WeylOperator{{0, 1}, {0, 1}, -1}), std::invalid_argument);
  EXPECT_THROW(apply_weyl_projection(ramp_state(8), 2, 3, WeylOperator{{0, 1}, {0, 1}, 0}), std::invalid_argument);
}

}  // namespace
}  // namespace corvex

// Clifford gates, checked against dense reference gates built from their
// definitions and against an independent stabilizer-state criterion.
namespace {

using corvex::Complex;
using corvex::Rng;
using corvex::StateVector;
using namespace corvex::test_support;

// These are the rounded values of the power table, down to the last digit. The second is the
// computed square of the first and not its exact conjugate, so neither can be replaced by a neater
// literal without breaking the exact comparisons.
const Complex kOmega3(-0.4999999999999998, 0.8660254037844387);
const Complex kOmega3Squared(-0.5000000000000003, -0.8660254037844384);

// A gate given by the image of each basis state: a list of (digits, amplitude).
using BasisImage = std::function<std::vector<std::pair<std::vector<int>, Complex>>(const std::vector<int>&)>;

StateVector apply_reference(const StateVector& state, int n, int p, const BasisImage& image) {
  StateVector out(state.size());
  for (std::size_t j = 0; j < state.size(); ++j) {
    // Contributions are added, not assigned, because a gate such as H sends several basis states
    // to the same index.
    for (const auto& [digits, amplitude] : image(digits_of(j, n, p))) out[index_of(digits, p)] += amplitude * state[j];
  }
  return out;
}

BasisImage reference_H(int q, int p) {
  // The returned function outlives this call, so it must capture q and p by value. The other
  // reference gates do the same.
  return [=](const std::vector<int>& d) {
    std::vector<std::pair<std::vector<int>, Complex>> terms;
    for (int b = 0; b < p; ++b) {
      auto e = d;
      e[q] = b;
      terms.emplace_back(e, root_of_unity(p, static_cast<long long>(d[q]) * b) / std::sqrt(static_cast<double>(p)));
    }
    return terms;
  };
}

BasisImage reference_S(int q, int p) {
  return [=](const std::vector<int>& d) {
    // The general phase w^(d^2) would give 1 and -1 for p = 2, which is Z, so qubits take 1 and i
    // instead. For p = 3 the digit 2 gives w^4 = w, hence the diagonal 1, w, w.
    const Complex phase = p == 2 ? (d[q] == 1 ? Complex(0, 1) : Complex(1, 0))
                                 : root_of_unity(p, static_cast<long long>(d[q]) * d[q]);
    return std::vector<std::pair<std::vector<int>, Complex>>{{d, phase}};
  };
}

BasisImage reference_CX(int control, int target, int p) {
  return [=](const std::vector<int>& d) {
    auto e = d;
    e[target] = (d[target] + d[control]) % p;
    return std::vector<std::pair<std::vector<int>, Complex>>{{e, Complex(1, 0)}};
  };
}

BasisImage reference_CZ(int a, int b, int p) {
  return [=](const std::vector<int>& d) {
    return std::vector<std::pair<std::vector<int>, Complex>>{{d, root_of_unity(p, static_cast<long long>(d[a]) * d[b])}};
  };
}

// The vector is not normalized; the tests that use it compare linear maps or inner products, which
// do not need unit length.
StateVector random_state(std::size_t length, unsigned seed) {
  std::mt19937 engine(seed);
  std::normal_distribution<double> normal;
  StateVector v(length);
  for (auto& z : v) z = Complex(normal(engine), normal(engine));
  return v;
}

// Largest difference between matching entries. The loop runs over the length of u, so v must be at
// least as long.
double distance(const StateVector& u, const StateVector& v) {
  double worst = 0.0;
  for (std::size_t i = 0; i < u.size(); ++i) worst = std::max(worst, std::abs(u[i] - v[i]));
  return worst;
}

// ---- Exact values for p = 2 and p = 3 ----------------------------------------

TEST(CliffordConstants, OmegaPowersOfThreeAreTheGateConstants) {
  const auto t = corvex::omega_powers(3);
  EXPECT_EQ(t[1], kOmega3);
  EXPECT_EQ(t[2], kOmega3Squared);
}

TEST(CliffordH, QubitValuesAreExact) {
  const auto out = corvex::apply_clifford_H({Complex(1, 0), Complex(0, 0)}, 0, 1, 2);
  EXPECT_EQ(out[0], Complex(0.7071067811865475, 0.0));
  EXPECT_EQ(out[1], Complex(0.7071067811865475, 0.0));
  const StateVector in{Complex(0.3, -0.2), Complex(-1.5, 0.25)};
  const auto minus = corvex::apply_clifford_H(in, 0, 1, 2);
  // The difference is taken before scaling. Scaling both terms first could round differently and
  // fail the exact comparison.
  EXPECT_EQ(minus[1], Complex((0.3 - -1.5) * 0.7071067811865475, (-0.2 - 0.25) * 0.7071067811865475));
  EXPECT_LT(distance(corvex::apply_clifford_H(minus, 0, 1, 2), in), 1e-15);
}

TEST(CliffordH, QutritValuesAreExact) {
  constexpr double c = 0.5773502691896258;
  const auto from_zero = corvex::apply_clifford_H({Complex(1, 0), Complex(0, 0), Complex(0, 0)}, 0, 1, 3);
  for (const auto& z : from_zero) EXPECT_EQ(z, Complex(c, 0.0));
  const auto from_one = corvex::apply_clifford_H({Complex(0, 0), Complex(1, 0), Complex(0, 0)}, 0, 1, 3);
  EXPECT_EQ(from_one[0], Complex(c, 0.0));
  // Real and imaginary parts are scaled separately by the real constant, which fixes the rounding
  // the gate has to reproduce.
  EXPECT_EQ(from_one[1], Complex(kOmega3.real() * c, kOmega3.imag() * c));
  EXPECT_EQ(from_one[2], Complex(kOmega3Squared.real() * c, kOmega3Squared.imag() * c));
}

TEST(CliffordS, QubitIsDiagOneIAndSquaresToZ) {
  const StateVector in{Complex(0.25, -0.5), Complex(0.75, -2.0)};
  const auto out = corvex::apply_clifford_S(in, 0, 1, 2);
  EXPECT_EQ(out[0], in[0]);
  // i * (0.75 - 2i) = 2 + 0.75i only swaps the parts and flips a sign, so it is exact. Comparison
  // with Z below needs a tolerance, as the table's -1 has a tiny imaginary part.
  EXPECT_EQ(out[1], Complex(2.0, 0.75));
  EXPECT_LT(distance(corvex::apply_clifford_S(out, 0, 1, 2), corvex::apply_Z(in, 0, 1, 2)), 1e-15);
}

TEST(CliffordS, QutritIsDiagOneOmegaOmega) {
  const StateVector in{Complex(0.5, 1.0), Complex(-0.25, 2.0), Complex(3.0, -1.0)};
  const auto out = corvex::apply_clifford_S(in, 0, 1, 3);
  EXPECT_EQ(out[0], in[0]);
  EXPECT_EQ(out[1], in[1] * kOmega3);
  EXPECT_EQ(out[2], in[2] * kOmega3);
}

TEST(CliffordCX, QubitPairSwapsTheControlledEntries) {
  const StateVector in{Complex(1, 0), Complex(2, 0), Complex(3, 0), Complex(4, 0)};
  // Qudit 0 is the leading digit, so |a, b> has index 2a + b. Control 0 swaps indices 2 and 3;
  // control 1 swaps 1 and 3.
  EXPECT_EQ(corvex::apply_clifford_CX(in, 0, 1, 2, 2), (StateVector{in[0], in[1], in[3], in[2]}));
  EXPECT_EQ(corvex::apply_clifford_CX(in, 1, 0, 2, 2), (StateVector{in[0], in[3], in[2], in[1]}));
}

TEST(CliffordCX, QutritPairAddsControlToTargetAndHasOrderThree) {
  StateVector one_zero(9), two_two(9);
  one_zero[3] = 1.0;  // |1, 0>
  two_two[8] = 1.0;   // |2, 2>
  EXPECT_EQ(corvex::apply_clifford_CX(one_zero, 0, 1, 2, 3)[4], Complex(1, 0));  // |1, 1>
  // 2 + 2 = 4 is 1 mod 3, so the target wraps and the amplitude moves from index 8 to 3 * 2 + 1 =
  // 7.
  EXPECT_EQ(corvex::apply_clifford_CX(two_two, 0, 1, 2, 3)[7], Complex(1, 0));   // |2, 1>
  const auto in = random_state(9, 1);
  auto out = in;
  // Three applications add the control three times, which is 0 mod 3. The gate only permutes, so
  // the state comes back exactly.
  for (int i = 0; i < 3; ++i) out = corvex::apply_clifford_CX(out, 0, 1, 2, 3);
  EXPECT_EQ(out, in);
}

TEST(CliffordCZ, QubitPairNegatesOnlyOneOneAndIsSymmetric) {
  const auto in = random_state(4, 2);
  const auto out = corvex::apply_clifford_CZ(in, 0, 1, 2, 2);
  // The last entry is negated exactly. Multiplying by the table's root would leave a small error
  // and fail here.
  EXPECT_EQ(out, (StateVector{in[0], in[1], in[2], -in[3]}));
  EXPECT_EQ(corvex::apply_clifford_CZ(in, 1, 0, 2, 2), out);
}

TEST(CliffordCZ, QutritPairUsesTheOmegaConstants) {
  const auto in = random_state(9, 3);
  const auto out = corvex::apply_clifford_CZ(in, 0, 1, 2, 3);
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      // The phase depends on the product mod 3: a = b = 2 gives 4, so m = 1 and one factor of
      // omega. Entries with m = 0 must come back untouched.
      const int m = a * b % 3;
      const Complex expected = m == 0 ? in[3 * a + b] : in[3 * a + b] * (m == 1 ? kOmega3 : kOmega3Squared);
      EXPECT_EQ(out[3 * a + b], expected) << a << b;
    }
  }
}

// ---- Every prime: reference matrices, unitarity, stabilizer states -----------

struct Shape {
  int p;
  int n;
};

class CliffordShapes : public ::testing::TestWithParam<Shape> {};

// Every placement of every gate in the shape, with its reference.
std::vector<std::pair<std::function<StateVector(const StateVector&)>, BasisImage>> all_gates(int n, int p) {
  // Each gate is paired with its reference for the same qudits. Three qudits give 6 one-qudit
  // gates and 12 for the ordered pairs; one qudit gives only H and S.
  std::vector<std::pair<std::function<StateVector(const StateVector&)>, BasisImage>> gates;
  for (int q = 0; q < n; ++q) {
    gates.emplace_back([=](const StateVector& s) { return corvex::apply_clifford_H(s, q, n, p); }, reference_H(q, p));
    gates.emplace_back([=](const StateVector& s) { return corvex::apply_clifford_S(s, q, n, p); }, reference_S(q, p));
    for (int r = 0; r < n; ++r) {
      // The two-qudit gates refuse equal qudits, so that pair must be left out.
      if (r == q) continue;
      gates.emplace_back([=](const StateVector& s) { return corvex::apply_clifford_CX(s, q, r, n, p); },
                         reference_CX(q, r, p));
      gates.emplace_back([=](const StateVector& s) { return corvex::apply_clifford_CZ(s, q, r, n, p); },
                         reference_CZ(q, r, p));
    }
  }
  return gates;
}

TEST_P(CliffordShapes, GatesMatchTheirDefinitionAndAreUnitary) {
  const auto [p, n] = GetParam();
  const auto u = random_state(power(p, n), 10);
  const auto v = random_state(power(p, n), 11);
  for (const auto& [gate, reference] : all_gates(n, p)) {
    const auto gu = gate(u);
    EXPECT_LT(distance(gu, apply_reference(u, n, p, reference)), 1e-12);
    // A unitary gate keeps the inner product of any two states, and two independent vectors test
    // more than the norm of one.
    EXPECT_LT(std::abs(inner(gu, gate(v)) - inner(u, v)), 1e-11);
  }
}

TEST_P(CliffordShapes, GatesKeepStabilizerStatesStabilizer) {
  const auto [p, n] = GetParam();
  const std::size_t expected = power(p, n);
  const auto gates = all_gates(n, p);
  // Seeding from the shape gives each shape its own gate sequence, the same on each run.
  std::mt19937 pick(static_cast<unsigned>(p * 10 + n));
  StateVector state(power(p, n));
  state[0] = 1.0;
  // The start state |0...0> has to meet the criterion itself, or the checks after the gates would
  // mean nothing.
  ASSERT_EQ(count_stabilizing_weyl(state, n, p), expected);
  for (int step = 0; step < 12; ++step) {
    state = gates[pick() % gates.size()].first(state);
    EXPECT_NEAR(std::real(inner(state, state)), 1.0, 1e-12);
    ASSERT_EQ(count_stabilizing_weyl(state, n, p), expected) << "after step " << step;
  }
}

// The nonzero amplitudes of a stabilizer state have equal modulus, so 1 and 2 cannot belong to
// one. This guards the criterion: a count that returned p^n for any state would pass the other
// tests.
TEST_P(CliffordShapes, CriterionRejectsANonStabilizerState) {
  const auto [p, n] = GetParam();
  StateVector state(power(p, n));
  state[0] = 1.0;
  state[1] = 2.0;
  EXPECT_LT(count_stabilizing_weyl(state, n, p), power(p, n));
}

INSTANTIATE_TEST_SUITE_P(SmallPrimes, CliffordShapes,
                         ::testing::Values(Shape{2, 1}, Shape{2, 2}, Shape{2, 3}, Shape{3, 1}, Shape{3, 2},
                                           Shape{3, 3}, Shape{5, 1}, Shape{5, 2}, Shape{7, 1}, Shape{7, 2}),
                         [](const auto& info) {
                           return "p" + std::to_string(info.param.p) + "n" + std::to_string(info.param.n);
                         });

// ---- The random gate -----------------------------------------------------------

TEST(RandomSingleGateClifford, NoQuditsReturnsTheStateAndDrawsNothing) {
  Rng rng(7);
  const StateVector in{Complex(0.5, -0.5)};
  EXPECT_EQ(corvex::apply_random_single_gate_clifford(in, 0, 3, rng), in);
  // Comparing the engines themselves shows that nothing was drawn, since equality covers their
  // whole state.
  EXPECT_EQ(rng, Rng(7));
}

// Replays the documented draws: gate (0 H, 1 S, 2 CX), a redraw among H and S for
// one qudit, then the qudit, or the control and a target redrawn until it differs.
TEST(RandomSingleGateClifford, FollowsTheDrawOrder) {
  // One qudit reaches the redraw among H and S, while the shapes with 3 and 2 qudits reach CX and
  // the redraw of its target.
  for (const Shape shape : {Shape{3, 1}, Shape{2, 3}, Shape{5, 2}}) {
    const auto [p, n] = shape;
    const auto in = random_state(power(p, n), 4);
    for (std::uint64_t seed = 0; seed < 40; ++seed) {
      Rng rng(seed), replay(seed);
      const auto out = corvex::apply_random_single_gate_clifford(in, n, p, rng);
      auto gate = corvex::uniform_int(replay, 0, 2);
      // CX needs two qudits. The second draw covers only 0 and 1, and it takes place only when the
      // first gave 2, so the number of draws depends on the seed.
      if (n == 1 && gate == 2) gate = corvex::uniform_int(replay, 0, 1);
      StateVector expected;
      if (gate == 2) {
        const auto control = static_cast<int>(corvex::uniform_int(replay, 0, n - 1));
        auto target = static_cast<int>(corvex::uniform_int(replay, 0, n - 1));
        while (target == control) target = static_cast<int>(corvex::uniform_int(replay, 0, n - 1));
        expected = corvex::apply_clifford_CX(in, control, target, n, p);
      } else {
        const auto q = static_cast<int>(corvex::uniform_int(replay, 0, n - 1));
        expected = gate == 0 ? corvex::apply_clifford_H(in, q, n, p) : corvex::apply_clifford_S(in, q, n, p);
      }
      EXPECT_EQ(out, expected) << "p " << p << " n " << n << " seed " << seed;
      // Equal results could hide an extra draw, which would shift all later random choices; equal
      // engines rule that out.
      EXPECT_EQ(rng, replay) << "p " << p << " n " << n << " seed " << seed;
    }
  }
}

// ---- Refused arguments -----------------------------------------------------------

TEST(CliffordErrors, BrokenPreconditionsThrow) {
  const StateVector four(4), three(3);
  Rng rng(1);
  // Each call breaks a precondition: the length, the qudit range, p of at least 2, or distinct
  // qudits. The last asks for a random CX on one qudit, where no target can differ from the
  // control.
  const std::vector<std::function<void()>> calls = {
      [&] { corvex::apply_clifford_H(three, 0, 2, 2); },
      [&] { corvex::apply_clifford_H(four, 2, 2, 2); },
      [&] { corvex::apply_clifford_S(four, -1, 2, 2); },
      [&] { corvex::apply_clifford_S(four, 0, 4, 1); },
      [&] { corvex::apply_clifford_CX(four, 0, 0, 2, 2); },
      [&] { corvex::apply_clifford_CX(four, 0, 2, 2, 2); },
      [&] { corvex::apply_clifford_CX(four, -1, 1, 2, 2); },
      [&] { corvex::apply_clifford_CZ(four, 1, 1, 2, 2); },
      [&] { corvex::apply_clifford_CZ(three, 0, 1, 2, 2); },
      [&] { corvex::apply_random_single_gate_clifford(three, 2, 2, rng); },
      [&] { corvex::apply_random_clifford_CX(StateVector(2), 1, 2, rng); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_THROW(calls[i](), std::invalid_argument) << "call " << i;
}

}  // namespace
