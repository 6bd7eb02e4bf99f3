// The random basis-state generator: its draws, and that every state it returns is
// a normalised stabilizer state on an affine subspace of the requested dimension.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/decomposition/phase_poly.hpp"
#include "module/decomposition/basis_state_generator.hpp"
#include "test_support.hpp"

namespace {

using corvex::Complex;
using corvex::Rng;
using corvex::StateVector;
using corvex::module::make_basis_state_generator;
using namespace corvex::test_support;

struct GeneratorCase {
  int p;
  int n;
  int fixed_dimension;
};

class BasisStateGeneratorStates : public ::testing::TestWithParam<GeneratorCase> {};

// The support, as digit strings, must be p^d points closed under u + v - w (an
// affine subspace: a coset of a subgroup of F_p^n), with equal magnitudes, and
// the state a stabilizer state.
TEST_P(BasisStateGeneratorStates, AreNormalisedStabilizerStatesOnAnAffineSubspace) {
  const auto [p, n, fixed_dimension] = GetParam();
  const int d = fixed_dimension >= 0 ? fixed_dimension : n;
  const auto generator = make_basis_state_generator(n, p, fixed_dimension);
  Rng rng(static_cast<std::uint64_t>(1000 * p + 10 * n + fixed_dimension + 1));
  for (int call = 0; call < 4; ++call) {
    const StateVector state = generator(rng);
    ASSERT_EQ(state.size(), power(p, n));
    EXPECT_NEAR(std::real(inner(state, state)), 1.0, 1e-12);

    std::set<std::size_t> support;
    for (std::size_t i = 0; i < state.size(); ++i) {
      if (std::abs(state[i]) > 1e-9) {
        support.insert(i);
        EXPECT_NEAR(std::abs(state[i]), 1.0 / std::sqrt(static_cast<double>(power(p, d))), 1e-12);
      }
    }
    ASSERT_EQ(support.size(), power(p, d)) << "call " << call;
    for (std::size_t u : support) {
      for (std::size_t v : support) {
        for (std::size_t w : support) {
          auto combination = digits_of(u, n, p);
          const auto dv = digits_of(v, n, p), dw = digits_of(w, n, p);
          for (int q = 0; q < n; ++q) combination[q] = (combination[q] + dv[q] + p - dw[q]) % p;
          ASSERT_TRUE(support.count(index_of(combination, p))) << "call " << call;
        }
      }
    }
    EXPECT_EQ(count_stabilizing_weyl(state, n, p), power(p, n)) << "call " << call;
  }
}

INSTANTIATE_TEST_SUITE_P(SmallPrimes, BasisStateGeneratorStates,
                         ::testing::Values(GeneratorCase{2, 1, -1}, GeneratorCase{2, 1, 0}, GeneratorCase{2, 3, -1},
                                           GeneratorCase{2, 3, 1}, GeneratorCase{2, 3, 2}, GeneratorCase{3, 2, 0},
                                           GeneratorCase{3, 2, 1}, GeneratorCase{3, 3, 2}, GeneratorCase{5, 2, 1},
                                           GeneratorCase{5, 2, 2}, GeneratorCase{7, 2, -1}, GeneratorCase{7, 2, 1}),
                         [](const auto& info) {
                           const auto& c = info.param;
                           return "p" + std::to_string(c.p) + "n" + std::to_string(c.n) + "d" +
                                  (c.fixed_dimension < 0 ? std::string("free") : std::to_string(c.fixed_dimension));
                         });

TEST(BasisStateGenerator, WithoutFixedDimensionOnlyTheCoefficientsAreDrawn) {
  Rng rng(5), replay(5);
  make_basis_state_generator(3, 3, -1)(rng);
  corvex::generate_random_coeffs(3, 3, replay);
  EXPECT_EQ(rng, replay);
}

TEST(BasisStateGenerator, FullFixedDimensionStillDrawsTheGates) {
  Rng free_rng(5), fixed_rng(5);
  make_basis_state_generator(3, 3, -1)(free_rng);
  make_basis_state_generator(3, 3, 3)(fixed_rng);
  EXPECT_NE(free_rng, fixed_rng);
}

TEST(BasisStateGenerator, OneQuditTakesTwoEngineOutputsPerGate) {
  // p = 2, one variable: one linear and one quarter draw, then two X gates of two
  // outputs each (a power-of-two range never rejects).
  Rng rng(11), expected(11);
  make_basis_state_generator(1, 2, 1)(rng);
  expected.discard(2 + 2 * 2);
  EXPECT_EQ(rng, expected);
}

TEST(BasisStateGenerator, DimensionZeroGivesOneBasisStateWithAUnitPhase) {
  const auto generator = make_basis_state_generator(3, 3, 0);
  Rng rng(3);
  for (int call = 0; call < 5; ++call) {
    const auto state = generator(rng);
    int nonzero = 0;
    for (const auto& z : state) {
      if (z != Complex(0, 0)) {
        ++nonzero;
        EXPECT_NEAR(std::abs(z), 1.0, 1e-15);
      }
    }
    EXPECT_EQ(nonzero, 1);
  }
}

// Replays the documented order: coefficients for d variables on the first d unit
// vectors, then 2 n^2 gates (kind; X on a qudit, or CX on a control and a target
// redrawn until it differs), then normalisation.
TEST(BasisStateGenerator, FollowsTheDrawOrder) {
  constexpr int n = 3, p = 3, d = 1;
  const auto generator = make_basis_state_generator(n, p, d);
  for (std::uint64_t seed = 0; seed < 10; ++seed) {
    Rng rng(seed), replay(seed);
    const auto state = generator(rng);

    const auto coeffs = corvex::generate_random_coeffs(d, p, replay);
    auto expected = corvex::evaluate_coeffs_on_subspace(coeffs, n, p, std::vector<std::int64_t>(n, 0), {{1, 0, 0}});
    for (int gate = 0; gate < 2 * n * n; ++gate) {
      if (corvex::uniform_int(replay, 0, 1) == 1) {
        const auto control = static_cast<int>(corvex::uniform_int(replay, 0, n - 1));
        auto target = static_cast<int>(corvex::uniform_int(replay, 0, n - 1));
        while (target == control) target = static_cast<int>(corvex::uniform_int(replay, 0, n - 1));
        expected = corvex::apply_clifford_CX(expected, control, target, n, p);
      } else {
        expected = corvex::apply_X(expected, static_cast<int>(corvex::uniform_int(replay, 0, n - 1)), n, p);
      }
    }
    for (auto& z : expected) z /= std::sqrt(3.0);
    EXPECT_EQ(rng, replay) << "seed " << seed;
    for (std::size_t i = 0; i < state.size(); ++i) EXPECT_LT(std::abs(state[i] - expected[i]), 1e-15) << i;
  }
}

TEST(BasisStateGenerator, CopiesGiveTheSameStates) {
  const auto generator = make_basis_state_generator(2, 5, 1);
  const auto copy = generator;
  Rng a(21), b(21);
  for (int call = 0; call < 3; ++call) EXPECT_EQ(generator(a), copy(b));
}

TEST(BasisStateGenerator, RefusesBadArguments) {
  const std::vector<std::function<void()>> calls = {
      [] { make_basis_state_generator(0, 2, -1); },  [] { make_basis_state_generator(2, 1, -1); },
      [] { make_basis_state_generator(2, 3, 3); },   [] { make_basis_state_generator(2, 3, -2); },
      [] { make_basis_state_generator(100, 3, -1); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_THROW(calls[i](), std::invalid_argument) << "call " << i;
}

}  // namespace
