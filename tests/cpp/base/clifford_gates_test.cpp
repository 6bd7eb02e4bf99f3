// Tests of the Clifford gates, against dense reference gates built from their
// definitions and against an independent stabilizer-state criterion.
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

namespace {

using corvex::Complex;
using corvex::Rng;
using corvex::StateVector;
using namespace corvex::test_support;

// Written to the last digit because tests compare them with EXPECT_EQ. The real parts carry
// rounding and differ from each other; putting -0.5 in either would break the exact comparisons.
const Complex kOmega3(-0.4999999999999998, 0.8660254037844387);
const Complex kOmega3Squared(-0.5000000000000003, -0.8660254037844384);

// A gate given by the image of each basis state: a list of (digits, amplitude).
using BasisImage = std::function<std::vector<std::pair<std::vector<int>, Complex>>(const std::vector<int>&)>;

// Applies the gate column by column: basis state j sends amplitude * state[j] to each of its
// images. The sum matters for H, where several j reach the same output index, and it relies on out
// starting at zero.
StateVector apply_reference(const StateVector& state, int n, int p, const BasisImage& image) {
  StateVector out(state.size());
  for (std::size_t j = 0; j < state.size(); ++j) {
    for (const auto& [digits, amplitude] : image(digits_of(j, n, p))) out[index_of(digits, p)] += amplitude * state[j];
  }
  return out;
}

// Sends digit d to the sum over b of w^(d*b) / sqrt(p), with w the p-th root of unity. For p = 3,
// d = 2 and b = 2 the exponent is 4, which is the same phase as w.
BasisImage reference_H(int q, int p) {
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

// Qubits need their own case: w^(d*d) with w = -1 would give Z, whereas S has the phase i on digit
// 1. For p = 3 the digits 1 and 2 both get w, as 2 * 2 = 4 leaves 1 modulo 3.
BasisImage reference_S(int q, int p) {
  return [=](const std::vector<int>& d) {
    const Complex phase = p == 2 ? (d[q] == 1 ? Complex(0, 1) : Complex(1, 0))
                                 : root_of_unity(p, static_cast<long long>(d[q]) * d[q]);
    return std::vector<std::pair<std::vector<int>, Complex>>{{d, phase}};
  };
}

// Needs control and target to differ. With p = 3, digits (2, 2) become (2, 1), since 4 mod 3 is 1.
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

// The result is not normalized. A seed repeats its values within one standard library, but
// normal_distribution may differ between libraries, so tests must not depend on particular
// numbers.
StateVector random_state(std::size_t length, unsigned seed) {
  std::mt19937 engine(seed);
  std::normal_distribution<double> normal;
  StateVector v(length);
  for (auto& z : v) z = Complex(normal(engine), normal(engine));
  return v;
}

// Largest absolute difference of two entries, not a Euclidean norm. It runs over the length of u,
// so v must be at least as long.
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
  // The expected value adds first and multiplies once. Scaling each term before adding could round
  // differently and fail the exact comparison.
  EXPECT_EQ(minus[1], Complex((0.3 - -1.5) * 0.7071067811865475, (-0.2 - 0.25) * 0.7071067811865475));
  // H is its own inverse for p = 2; a tolerance is needed because 1/sqrt(2) is rounded.
  EXPECT_LT(distance(corvex::apply_clifford_H(minus, 0, 1, 2), in), 1e-15);
}

TEST(CliffordH, QutritValuesAreExact) {
  constexpr double c = 0.5773502691896258;
  const auto from_zero = corvex::apply_clifford_H({Complex(1, 0), Complex(0, 0), Complex(0, 0)}, 0, 1, 3);
  for (const auto& z : from_zero) EXPECT_EQ(z, Complex(c, 0.0));
  const auto from_one = corvex::apply_clifford_H({Complex(0, 0), Complex(1, 0), Complex(0, 0)}, 0, 1, 3);
  // The image of |1> is the column (1, w, w^2) / sqrt(3), so this case shows the sign of the
  // exponent, which |0> cannot.
  EXPECT_EQ(from_one[0], Complex(c, 0.0));
  EXPECT_EQ(from_one[1], Complex(kOmega3.real() * c, kOmega3.imag() * c));
  EXPECT_EQ(from_one[2], Complex(kOmega3Squared.real() * c, kOmega3Squared.imag() * c));
}

TEST(CliffordS, QubitIsDiagOneIAndSquaresToZ) {
  const StateVector in{Complex(0.25, -0.5), Complex(0.75, -2.0)};
  const auto out = corvex::apply_clifford_S(in, 0, 1, 2);
  EXPECT_EQ(out[0], in[0]);
  // i * (0.75 - 2i) = 2 + 0.75i, with no rounding for these values.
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
  // The first qudit is the most significant digit, so index 2 is |1, 0>. Control 0 swaps indices 2
  // and 3; control 1 swaps 1 and 3.
  EXPECT_EQ(corvex::apply_clifford_CX(in, 0, 1, 2, 2), (StateVector{in[0], in[1], in[3], in[2]}));
  EXPECT_EQ(corvex::apply_clifford_CX(in, 1, 0, 2, 2), (StateVector{in[0], in[3], in[2], in[1]}));
}

TEST(CliffordCX, QutritPairAddsControlToTargetAndHasOrderThree) {
  StateVector one_zero(9), two_two(9);
  one_zero[3] = 1.0;  // |1, 0>
  two_two[8] = 1.0;   // |2, 2>
  EXPECT_EQ(corvex::apply_clifford_CX(one_zero, 0, 1, 2, 3)[4], Complex(1, 0));  // |1, 1>
  EXPECT_EQ(corvex::apply_clifford_CX(two_two, 0, 1, 2, 3)[7], Complex(1, 0));   // |2, 1>
  const auto in = random_state(9, 1);
  auto out = in;
  for (int i = 0; i < 3; ++i) out = corvex::apply_clifford_CX(out, 0, 1, 2, 3);
  // Three applications add 3 * control, which is 0 modulo 3. The gate just moves entries, so
  // equality is exact.
  EXPECT_EQ(out, in);
}

TEST(CliffordCZ, QubitPairNegatesOnlyOneOneAndIsSymmetric) {
  const auto in = random_state(4, 2);
  const auto out = corvex::apply_clifford_CZ(in, 0, 1, 2, 2);
  EXPECT_EQ(out, (StateVector{in[0], in[1], in[2], -in[3]}));
  EXPECT_EQ(corvex::apply_clifford_CZ(in, 1, 0, 2, 2), out);
}

TEST(CliffordCZ, QutritPairUsesTheOmegaConstants) {
  const auto in = random_state(9, 3);
  const auto out = corvex::apply_clifford_CZ(in, 0, 1, 2, 3);
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      const int m = a * b % 3;
      // For m = 0 the input itself is expected, without a multiplication. For a = b = 2 the
      // product 4 gives m = 1.
      const Complex expected = m == 0 ? in[3 * a + b] : in[3 * a + b] * (m == 1 ? kOmega3 : kOmega3Squared);
      EXPECT_EQ(out[3 * a + b], expected) << a << b;
    }
  }
}

// ---- Every prime: reference matrices, unitarity, stabilizer states -----------

struct Shape {
  // The order is p, then n, and the bindings auto [p, n] depend on it; the gate functions take n
  // before p.
  int p;
  int n;
};

class CliffordShapes : public ::testing::TestWithParam<Shape> {};

// Every placement of every gate in the shape, with its reference.
std::vector<std::pair<std::function<StateVector(const StateVector&)>, BasisImage>> all_gates(int n, int p) {
  // The lambdas capture by value because they outlive the loop variables. There are 2n
  // single-qudit gates and 2n(n-1) ordered pairs: 8 gates for n = 2 and 18 for n = 3.
  std::vector<std::pair<std::function<StateVector(const StateVector&)>, BasisImage>> gates;
  for (int q = 0; q < n; ++q) {
    gates.emplace_back([=](const StateVector& s) { return corvex::apply_clifford_H(s, q, n, p); }, reference_H(q, p));
    gates.emplace_back([=](const StateVector& s) { return corvex::apply_clifford_S(s, q, n, p); }, reference_S(q, p));
    for (int r = 0; r < n; ++r) {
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
    // A unitary gate keeps the inner product of two unrelated vectors, phase included, which norms
    // alone would not show. The bound is looser than the one above because rounding adds up over
    // as many as 49 products.
    EXPECT_LT(std::abs(inner(gu, gate(v)) - inner(u, v)), 1e-11);
  }
}

TEST_P(CliffordShapes, GatesKeepStabilizerStatesStabilizer) {
  const auto [p, n] = GetParam();
  // A pure state of n qudits is a stabilizer state when p^n Weyl operators, counted up to phase,
  // stabilize it.
  const std::size_t expected = power(p, n);
  const auto gates = all_gates(n, p);
  // The seed differs for each shape, for example 32 for p = 3 and n = 2, and keeps the gate
  // sequence repeatable.
  std::mt19937 pick(static_cast<unsigned>(p * 10 + n));
  StateVector state(power(p, n));
  state[0] = 1.0;
  ASSERT_EQ(count_stabilizing_weyl(state, n, p), expected);
  for (int step = 0; step < 12; ++step) {
    // Each step feeds the next, so rounding builds up over 12 gates. The ASSERT below stops at the
    // first failing step and names it.
    state = gates[pick() % gates.size()].first(state);
    EXPECT_NEAR(std::real(inner(state, state)), 1.0, 1e-12);
    ASSERT_EQ(count_stabilizing_weyl(state, n, p), expected) << "after step " << step;
  }
}

TEST_P(CliffordShapes, CriterionRejectsANonStabilizerState) {
  const auto [p, n] = GetParam();
  StateVector state(power(p, n));
  // A stabilizer state has equal magnitudes wherever it is nonzero; 1 and 2 break that. Without
  // this test, a criterion that accepted every state would pass the test above.
  state[0] = 1.0;
  state[1] = 2.0;
  EXPECT_LT(count_stabilizing_weyl(state, n, p), power(p, n));
}

INSTANTIATE_TEST_SUITE_P(SmallPrimes, CliffordShapes,
                         ::testing::Values(Shape{2, 1}, Shape{2, 2}, Shape{2, 3}, Shape{3, 1}, Shape{3, 2},
                                           Shape{3, 3}, Shape{5, 1}, Shape{5, 2}, Shape{7, 1}, Shape{7, 2}),
                         [](const auto& info) {
                           // Gives names such as p3n2. GoogleTest requires them to be unique
                           // within the suite.
                           return "p" + std::to_string(info.param.p) + "n" + std::to_string(info.param.n);
                         });

// ---- The random gate -----------------------------------------------------------

TEST(RandomSingleGateClifford, NoQuditsReturnsTheStateAndDrawsNothing) {
  // With n = 0 the state has p^0 = 1 amplitude. Comparing the generator with a fresh Rng(7) shows
  // that no draw was made.
  Rng rng(7);
  const StateVector in{Complex(0.5, -0.5)};
  EXPECT_EQ(corvex::apply_random_single_gate_clifford(in, 0, 3, rng), in);
  EXPECT_EQ(rng, Rng(7));
}

// Replays the documented draws: gate (0 H, 1 S, 2 CX), a redraw among H and S for
// one qudit, then the qudit, or the control and a target redrawn until it differs.
TEST(RandomSingleGateClifford, FollowsTheDrawOrder) {
  // One qudit reaches the redraw among H and S; the larger shapes reach CX.
  for (const Shape shape : {Shape{3, 1}, Shape{2, 3}, Shape{5, 2}}) {
    const auto [p, n] = shape;
    const auto in = random_state(power(p, n), 4);
    for (std::uint64_t seed = 0; seed < 40; ++seed) {
      Rng rng(seed), replay(seed);
      const auto out = corvex::apply_random_single_gate_clifford(in, n, p, rng);
      // Both bounds are inclusive, so this draws 0, 1 or 2.
      auto gate = corvex::uniform_int(replay, 0, 2);
      if (n == 1 && gate == 2) gate = corvex::uniform_int(replay, 0, 1);
      StateVector expected;
      if (gate == 2) {
        const auto control = static_cast<int>(corvex::uniform_int(replay, 0, n - 1));
        // This branch has n of at least 2, so a target that differs from the control exists and
        // the redraw can end.
        auto target = static_cast<int>(corvex::uniform_int(replay, 0, n - 1));
        while (target == control) target = static_cast<int>(corvex::uniform_int(replay, 0, n - 1));
        expected = corvex::apply_clifford_CX(in, control, target, n, p);
      } else {
        const auto q = static_cast<int>(corvex::uniform_int(replay, 0, n - 1));
        expected = gate == 0 ? corvex::apply_clifford_H(in, q, n, p) : corvex::apply_clifford_S(in, q, n, p);
      }
      EXPECT_EQ(out, expected) << "p " << p << " n " << n << " seed " << seed;
      // Equal generator states show that the number of draws matched too, which an equal output
      // alone would not.
      EXPECT_EQ(rng, replay) << "p " << p << " n " << n << " seed " << seed;
    }
  }
}

// ---- Refused arguments -----------------------------------------------------------

TEST(CliffordErrors, BrokenPreconditionsThrow) {
  // Four amplitudes fit n = 2, p = 2, so those calls fail for their indices; three amplitudes fit
  // no such shape. The last call asks for CX on a single qudit, which has no possible target.
  const StateVector four(4), three(3);
  Rng rng(1);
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
