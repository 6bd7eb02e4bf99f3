// Phase polynomials: digit indices, modular inverses, the point evaluator, the
// subspace evaluator and the coefficient draws, against exact integer arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/decomposition/phase_poly.hpp"

namespace {

using corvex::Complex;
using corvex::PolyCoeffs;
using corvex::Rng;
using Ints = std::vector<std::int64_t>;

constexpr double kPi = 3.14159265358979323846;

// Exact value mod m of the polynomial's integer part, in units of 1/m turn
// (m = 4 for p = 2, p otherwise), computed in 128 bits.
std::int64_t exact_numerator(const PolyCoeffs& c, const Ints& x, int p) {
  const std::size_t k = x.size();
  const __int128 m = p == 2 ? 4 : p;
  // For p = 2 the units are quarter turns, and a linear or quadratic term worth x/2 of a turn
  // counts as 2x of them; hence the factor 2.
  const __int128 mu = p == 2 ? 2 : 1;
  __int128 total = 0;
  // Reduces after each term and lifts negative remainders, since % keeps the sign of the dividend;
  // total thus stays in 0..m-1.
  const auto add = [&](__int128 term) { total = ((total + term % m) % m + m) % m; };
  std::size_t pair = 0;
  for (std::size_t i = 0; i < k; ++i) {
    add(mu * (c.linear[i] % p) * x[i]);
    if (p > 2) add((c.diagonal[i] % p) * x[i] * x[i]);
    // The quarter coefficient has period 4, not p, because it counts quarter turns; reducing it
    // modulo 2 would lose half turns.
    if (p == 2) add((c.quarter[i] % 4) * x[i]);
    // The pair counter runs through the upper triangle row by row: for k = 3 the order is (0,1),
    // (0,2), (1,2). The coefficients have to be stored in that order.
    for (std::size_t j = i + 1; j < k; ++j) add(mu * (c.quadratic[pair++] % p) * x[i] * x[j]);
  }
  return static_cast<std::int64_t>(total);
}

// Distance between two fractions of a turn, modulo 1.
double turn_distance(double a, double b) {
  // Takes the shorter way round the circle: 0.99 and 0.01 differ by 0.98 directly but by 0.02 of a
  // turn. Without this, a value that rounds to the other side of 0 would look like a large error.
  const double d = std::fmod(std::abs(a - b), 1.0);
  return std::min(d, 1.0 - d);
}

PolyCoeffs coeffs_with(Ints linear, Ints quadratic, Ints diagonal, Ints quarter, double constant = 0.0) {
  PolyCoeffs c;
  c.constant = constant;
  c.linear = std::move(linear);
  c.quadratic = std::move(quadratic);
  c.diagonal = std::move(diagonal);
  c.quarter = std::move(quarter);
  return c;
}

// ---- lex_index and mod_inverse ---------------------------------------------------

TEST(LexIndex, HornerWithTheFirstDigitMostSignificant) {
  // 1 * 9 + 0 * 3 + 2 = 11. The lines below show that the count decides how many digits are read:
  // surplus digits are ignored, and missing ones throw.
  EXPECT_EQ(corvex::lex_index(Ints{1, 0, 2}, 3, 3), 11);
  EXPECT_EQ(corvex::lex_index(Ints{}, 0, 5), 0);
  EXPECT_EQ(corvex::lex_index(Ints{4, 4}, 0, 5), 0);
  EXPECT_EQ(corvex::lex_index(Ints{1, 0, 2, 9}, 2, 3), 3);
  EXPECT_THROW(corvex::lex_index(Ints{1, 2}, 3, 3), std::invalid_argument);
}

TEST(ModInverse, DocumentedValues) {
  // 3 * 5 = 15 = 2 * 7 + 1. In the next line -1 is first taken as 4, and 4 * 4 = 16 leaves 1
  // modulo 5.
  EXPECT_EQ(corvex::mod_inverse(3, 7), 5);
  EXPECT_EQ(corvex::mod_inverse(-1, 5), 4);
  // Zero has no inverse, and for an odd prime the result is 0 rather than an exception. For p = 2
  // the result is 1 whatever the argument, zero included.
  EXPECT_EQ(corvex::mod_inverse(0, 7), 0);
  for (std::int64_t a : {-3, 0, 1, 2, 1000001}) EXPECT_EQ(corvex::mod_inverse(a, 2), 1) << a;
  EXPECT_THROW(corvex::mod_inverse(3, 1), std::invalid_argument);
  EXPECT_THROW(corvex::mod_inverse(3, 0), std::invalid_argument);
}

TEST(ModInverse, InvertsEveryResidueIncludingForTheLargestIntPrime) {
  for (int p : {3, 5, 7, 11, 13, 101}) {
    for (std::int64_t a = 1; a < p; ++a) {
      // a - 3p is the same residue as a but negative, so the inverse is right only if the argument
      // is brought into range first.
      const std::int64_t inverse = corvex::mod_inverse(a - 3 * p, p);
      EXPECT_TRUE(inverse >= 0 && inverse < p);
      EXPECT_EQ(a * inverse % p, 1) << "a " << a << " p " << p;
    }
  }
  constexpr int big = 2147483647;  // 2^31 - 1, prime
  for (std::int64_t a : {std::int64_t{2}, std::int64_t{123456789}, std::int64_t{big - 1},
                         std::numeric_limits<std::int64_t>::min()}) {
    // The remainder is taken before big is added, so even the smallest 64-bit value is normalized
    // without overflow; negating that value would not be possible.
    const std::int64_t r = (a % big + big) % big;
    EXPECT_EQ(static_cast<std::int64_t>(static_cast<__int128>(r) * corvex::mod_inverse(a, big) % big), 1) << a;
  }
}

// ---- evaluate_poly_at_point ----------------------------------------------------------

TEST(EvaluatePolyAtPoint, DocumentedValues) {
  EXPECT_EQ(corvex::evaluate_poly_at_point(coeffs_with({0}, {}, {0}, {1}), Ints{1}, 1, 2), 0.25);
  // A negative total is wrapped upwards into the unit interval: -0.25 of a turn is reported as
  // 0.75.
  EXPECT_EQ(corvex::evaluate_poly_at_point(coeffs_with({0}, {}, {0}, {0}, -0.25), Ints{1}, 1, 2), 0.75);
  // The linear term and the pair term contribute 1/3 each at the point (1, 1), giving 2/3 of a
  // turn.
  EXPECT_EQ(corvex::evaluate_poly_at_point(coeffs_with({1, 0}, {1}, {0, 0}, {0, 0}), Ints{1, 1}, 2, 3),
            0.6666666666666666);
  EXPECT_EQ(corvex::evaluate_poly_at_point(coeffs_with({}, {}, {}, {}, 2.375), Ints{}, 0, 5), 0.375);
}

TEST(EvaluatePolyAtPoint, MatchesExactArithmeticForSmallPrimes) {
  std::mt19937 engine(5);
  for (int p : {2, 3, 5, 7}) {
    for (int trial = 0; trial < 30; ++trial) {
      const int n = 1 + trial % 4;
      // Coefficients range beyond 0..p-1 on both sides, so the evaluator has to reduce them
      // itself; the digits of the point are already reduced.
      std::uniform_int_distribution<std::int64_t> coefficient(-20, 20), digit(0, p - 1);
      const auto draw = [&](std::size_t count, auto& dist) {
        Ints v(count);
        for (auto& e : v) e = dist(engine);
        return v;
      };
      const auto c = coeffs_with(draw(n, coefficient), draw(n * (n - 1) / 2, coefficient), draw(n, coefficient),
                                 draw(n, coefficient), 0.125 * (trial % 8));
      const Ints x = draw(n, digit);
      const double m = p == 2 ? 4.0 : p;
      const double expected = c.constant + static_cast<double>(exact_numerator(c, x, p)) / m;
      const double value = corvex::evaluate_poly_at_point(c, x, n, p);
      // The upper end 1.0 is admitted, since wrapping a tiny negative value can round to it.
      // turn_distance treats 0 and 1 as the same phase, so the next check is unaffected.
      EXPECT_TRUE(value >= 0.0 && value <= 1.0);
      EXPECT_LT(turn_distance(value, expected), 1e-12) << "p " << p << " trial " << trial;
    }
  }
}

// ---- evaluate_coeffs_on_subspace -------------------------------------------------------

TEST(EvaluateCoeffsOnSubspace, NoGeneratorsGiveOnePointAtTheReducedOffset) {
  // The offset (-1, 4) reduces to (2, 1) modulo 3, which is index 2 * 3 + 1 = 7. The amplitude
  // there has modulus 1: the vector is not normalized.
  const auto state = corvex::evaluate_coeffs_on_subspace(coeffs_with({}, {}, {}, {}, 0.3), 2, 3, Ints{-1, 4}, {});
  ASSERT_EQ(state.size(), 9u);
  for (std::size_t i = 0; i < state.size(); ++i) {
    if (i == 7) {  // (2, 1)
      EXPECT_LT(std::abs(state[i] - std::polar(1.0, 2 * kPi * 0.3)), 1e-15);
    } else {
      EXPECT_EQ(state[i], Complex(0, 0)) << i;
    }
  }
}

TEST(EvaluateCoeffsOnSubspace, LineThroughAnOffset) {
  const auto state = corvex::evaluate_coeffs_on_subspace(coeffs_with({0}, {}, {0}, {0}), 2, 3, Ints{0, 2}, {{1, 1}});
  for (std::size_t i = 0; i < state.size(); ++i) {
    // The points are (t, 2 + t) modulo 3 for t = 0, 1, 2, that is (0, 2), (1, 0) and (2, 1), with
    // indices 2, 3 and 7. All coefficients are zero, so the amplitudes are exactly 1.
    const bool on_line = i == 2 || i == 3 || i == 7;
    EXPECT_EQ(state[i], on_line ? Complex(1, 0) : Complex(0, 0)) << i;
  }
}

TEST(EvaluateCoeffsOnSubspace, DependentGeneratorsKeepTheLastPointVisited) {
  // x0 + x1 reaches each point three times; the last visit has x0 = 2, so the
  // phase of f = x0 / 3 is w^2 everywhere on the support.
  const auto state = corvex::evaluate_coeffs_on_subspace(coeffs_with({1, 0}, {0}, {0, 0}, {0, 0}), 1, 3, Ints{0},
                                                         {{1}, {1}});
  for (const auto& z : state) EXPECT_LT(std::abs(z - std::polar(1.0, 4 * kPi / 3)), 1e-15);
}

// k generators span p^k points inside a vector of p^n amplitudes, so the cases need k <= n for the
// generators to be independent.
struct SubspaceCase {
  int p;
  int n;
  int k;
};

class EvaluateCoeffsOnSubspaceBruteForce : public ::testing::TestWithParam<SubspaceCase> {};

// Random independent generators (unit vectors mixed by a random shear), raw
// coefficients far outside 0..p-1 (extremes included), negative offsets; each
// amplitude is recomputed from the exact polynomial value.
TEST_P(EvaluateCoeffsOnSubspaceBruteForce, EveryAmplitudeMatches) {
  const auto [p, n, k] = GetParam();
  // The seed is built from the parameters, so each case has its own data and a failure can be
  // repeated alone.
  std::mt19937_64 engine(static_cast<unsigned>(100 * p + 10 * n + k));
  std::uniform_int_distribution<std::int64_t> wide(-1000000000000LL, 1000000000000LL);
  const auto draw = [&](std::size_t count) {
    Ints v(count);
    for (auto& e : v) e = wide(engine);
    return v;
  };
  auto c = coeffs_with(draw(k), draw(k * (k - 1) / 2), draw(k), draw(k), 0.2);
  // With k = 0 these vectors are empty and have no first element to overwrite.
  if (k > 0) {
    // Extreme values reveal a product or sum formed before the coefficient is reduced, which would
    // overflow 64 bits.
    c.linear[0] = std::numeric_limits<std::int64_t>::max();
    c.diagonal[0] = std::numeric_limits<std::int64_t>::min();
    c.quarter[0] = std::numeric_limits<std::int64_t>::min() + 1;
  }
  // Generator r: unit vector r (times p + 1, so it must be reduced) plus a wide
  // multiple of unit vectors beyond k-1, which keeps them independent.
  std::vector<Ints> generators(k, Ints(n, 0));
  for (int r = 0; r < k; ++r) {
    generators[r][r] = p + 1;
    // When k equals n this loop does nothing and the generators reduce to the unit vectors, so the
    // support is the whole space.
    for (int col = k; col < n; ++col) generators[r][col] = wide(engine);
  }
  const Ints offset = draw(n);

  const auto state = corvex::evaluate_coeffs_on_subspace(c, n, p, offset, generators);
  std::size_t length = 1;
  for (int i = 0; i < n; ++i) length *= p;
  ASSERT_EQ(state.size(), length);
  // Starts at zero, so amplitudes outside the subspace are checked to vanish as well.
  std::vector<Complex> expected(length);
  std::size_t points = 1;
  for (int i = 0; i < k; ++i) points *= p;
  for (std::size_t code = 0; code < points; ++code) {
    Ints x(k);
    std::size_t rest = code;
    // Splits the point number into base-p digits, last digit first. The visiting order has no
    // influence here, because independent generators map different x to different points.
    for (int r = k - 1; r >= 0; --r) {
      x[r] = static_cast<std::int64_t>(rest % p);
      rest /= p;
    }
    std::size_t index = 0;
    for (int col = 0; col < n; ++col) {
      __int128 y = offset[col];
      for (int r = 0; r < k; ++r) y += static_cast<__int128>(x[r]) * generators[r][col];
      // Offset and generator entries can be negative, so the remainder is shifted into 0..p-1
      // before it serves as a digit.
      y = (y % p + p) % p;
      // The same convention as lex_index, first digit most significant; another digit order would
      // compare permuted amplitudes.
      index = index * p + static_cast<std::size_t>(y);
    }
    const double m = p == 2 ? 4.0 : p;
    expected[index] = std::polar(1.0, 2 * kPi * (c.constant + static_cast<double>(exact_numerator(c, x, p)) / m));
  }
  for (std::size_t i = 0; i < length; ++i) EXPECT_LT(std::abs(state[i] - expected[i]), 1e-12) << i;
}

// The cases include k = 0, a single point, and k = n, the full space, next to proper subspaces for
// both the even and the odd primes.
INSTANTIATE_TEST_SUITE_P(SmallPrimes, EvaluateCoeffsOnSubspaceBruteForce,
                         ::testing::Values(SubspaceCase{2, 3, 0}, SubspaceCase{2, 3, 2}, SubspaceCase{2, 4, 4},
                                           SubspaceCase{3, 3, 1}, SubspaceCase{3, 3, 3}, SubspaceCase{5, 2, 2},
                                           SubspaceCase{5, 3, 1}, SubspaceCase{7, 2, 2}),
                         [](const auto& info) {
                           return "p" + std::to_string(info.param.p) + "n" + std::to_string(info.param.n) + "k" +
                                  std::to_string(info.param.k);
                         });

// ---- generate_random_coeffs ----------------------------------------------------------

TEST(GenerateRandomCoeffs, ShapesAndRangesPerPrime) {
  for (int p : {2, 3, 5}) {
    // n = 0 must give empty vectors, and n = 1 has no pairs, so its quadratic vector is empty too.
    for (int n : {0, 1, 4}) {
      Rng rng(static_cast<std::uint64_t>(p * 10 + n));
      const auto c = corvex::generate_random_coeffs(n, p, rng);
      const std::size_t k = static_cast<std::size_t>(n);
      EXPECT_EQ(c.constant, 0.0);
      ASSERT_EQ(c.linear.size(), k);
      ASSERT_EQ(c.quadratic.size(), static_cast<std::size_t>(n * (n - 1) / 2));
      ASSERT_EQ(c.diagonal.size(), k);
      ASSERT_EQ(c.quarter.size(), k);
      for (const Ints* v : {&c.linear, &c.quadratic, &c.diagonal}) {
        for (auto e : *v) EXPECT_TRUE(e >= 0 && e < p);
      }
      // Two values suffice for p = 2: a quarter coefficient of 2 equals a linear coefficient of 1,
      // as 2/4 = 1/2, so together they reach 0..3 quarter turns.
      for (auto e : c.quarter) EXPECT_TRUE(e == 0 || e == 1);
      // The unused vector keeps its full length and is filled with zeros; it is not left empty.
      EXPECT_EQ(p == 2 ? c.diagonal : c.quarter, Ints(k, 0)) << "the vector p = " << p << " does not use";
    }
  }
}

TEST(GenerateRandomCoeffs, DrawOrderIsLinearQuadraticThenDiagonalOrQuarter) {
  for (int p : {2, 3, 7}) {
    const int n = 3;
    // Two generators with the same seed: one goes to the function, the other repeats its draws by
    // hand. A changed draw order would give other coefficients for existing seeds.
    Rng rng(99), replay(99);
    const auto c = corvex::generate_random_coeffs(n, p, rng);
    Ints drawn;
    // Three linear coefficients and the three pairs of n = 3 share the range 0..p-1, so they can
    // be replayed in one loop.
    for (int i = 0; i < 3 + 3; ++i) drawn.push_back(corvex::uniform_int(replay, 0, p - 1));
    for (int i = 0; i < 3; ++i) drawn.push_back(corvex::uniform_int(replay, 0, p > 2 ? p - 1 : 1));
    Ints got = c.linear;
    got.insert(got.end(), c.quadratic.begin(), c.quadratic.end());
    const Ints& last = p > 2 ? c.diagonal : c.quarter;
    got.insert(got.end(), last.begin(), last.end());
    EXPECT_EQ(got, drawn) << "p " << p;
    // Equal end states show that nothing further was drawn, such as values for the unused vector,
    // which would shift later draws from the same generator.
    EXPECT_EQ(rng, replay) << "p " << p;
  }
}

// ---- Refused arguments -----------------------------------------------------------------

TEST(PhasePolyErrors, ShortInputsAndBadPrimesThrow) {
  // Complete for two variables at p = 2 and p = 3, so the calls that use it fail because of
  // another argument.
  const auto full = coeffs_with({1, 1}, {1}, {1, 1}, {1, 1});
  const Ints point{1, 1};
  Rng rng(1);
  // Wrapped in functions so that each call runs inside its own EXPECT_THROW. The oversized cases
  // would need 3^200 amplitudes and 2^65 points, neither of which fits a 64-bit count, so they
  // must be refused before anything is allocated or visited.
  const std::vector<std::function<void()>> calls = {
      [&] { corvex::evaluate_poly_at_point(full, Ints{1}, 2, 3); },
      [&] { corvex::evaluate_poly_at_point(coeffs_with({1}, {1}, {1, 1}, {}), point, 2, 3); },
      [&] { corvex::evaluate_poly_at_point(coeffs_with({1, 1}, {}, {1, 1}, {}), point, 2, 3); },
      [&] { corvex::evaluate_poly_at_point(coeffs_with({1, 1}, {1}, {1}, {}), point, 2, 3); },
      [&] { corvex::evaluate_poly_at_point(coeffs_with({1, 1}, {1}, {}, {1}), point, 2, 2); },
      [&] { corvex::evaluate_poly_at_point(full, point, 2, 1); },
      [&] { corvex::evaluate_poly_at_point(full, point, -1, 3); },
      [&] { corvex::evaluate_coeffs_on_subspace(full, 2, 3, Ints{0}, {{1, 0}}); },
      [&] { corvex::evaluate_coeffs_on_subspace(full, 2, 3, point, {{1, 0}, {1}}); },
      [&] { corvex::evaluate_coeffs_on_subspace(full, 2, 3, point, {{1, 0}, {0, 1}, {1, 1}}); },
      [&] { corvex::evaluate_coeffs_on_subspace(coeffs_with({1, 1}, {1}, {}, {1, 1}), 2, 3, point, {{1, 0}, {0, 1}}); },
      [&] { corvex::evaluate_coeffs_on_subspace(full, 2, 0, point, {}); },
      [&] { corvex::evaluate_coeffs_on_subspace(full, 200, 3, Ints(200, 0), {}); },
      [&] { corvex::evaluate_coeffs_on_subspace(PolyCoeffs{}, 1, 2, Ints{0}, std::vector<Ints>(65, Ints{1})); },
      [&] { corvex::generate_random_coeffs(2, 1, rng); },
      [&] { corvex::generate_random_coeffs(-1, 3, rng); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_THROW(calls[i](), std::invalid_argument) << "call " << i;
}

TEST(PhasePolyErrors, TheVectorAPrimeDoesNotReadMayBeEmpty) {
  const Ints point{1, 1};
  // For p = 2 the diagonal is not read and for odd p the quarter vector is not, so an empty one
  // there must pass; the same gap in the vector that is read throws in the test above.
  EXPECT_NO_THROW(corvex::evaluate_poly_at_point(coeffs_with({1, 1}, {1}, {}, {1, 1}), point, 2, 2));
  EXPECT_NO_THROW(corvex::evaluate_poly_at_point(coeffs_with({1, 1}, {1}, {1, 1}, {}), point, 2, 3));
  EXPECT_NO_THROW(corvex::evaluate_coeffs_on_subspace(coeffs_with({1, 1}, {1}, {1, 1}, {}), 2, 3, point,
                                                      {{1, 0}, {0, 1}}));
}

}  // namespace
