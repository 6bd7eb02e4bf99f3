// Tests of the magic measures in the core: every row of Weyl expectation values
// against the defining sum, the entropies' closed forms, the Wigner function of a
// density matrix against its defining trace, and the checks of the input.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "core/magic/magic_input.hpp"
#include "core/magic/stabilizer_renyi.hpp"
#include "core/magic/weyl_spectrum.hpp"
#include "core/magic/wigner_function.hpp"
#include "test_support.hpp"

namespace corvex {
namespace {

using test_support::digits_of;
using test_support::index_of;
using test_support::random_state;
using test_support::root_of_unity;

// |<psi| X^a Z^z |psi>|^2 with X^a Z^z |u> = w^(z . u) |u + a>, summed directly.
double weyl_expectation_squared(const StateVector& psi, int n, int p, std::size_t a, std::size_t z) {
  // This takes p^n steps for one pair (a, z), against which the faster row computation is checked.
  // For n = 1, p = 3, a = 2, z = 1 the term u = 2 has dot = 2 and shifted digit (2 + 2) % 3 = 1,
  // so it adds conj(psi[1]) * w^2 * psi[2].
  const std::vector<int> a_digits = digits_of(a, n, p), z_digits = digits_of(z, n, p);
  Complex sum = 0.0;
  for (std::size_t u = 0; u < psi.size(); ++u) {
    std::vector<int> shifted = digits_of(u, n, p);
    long long dot = 0;
    for (int q = 0; q < n; ++q) {
      // The phase belongs to the digit before the shift, so it has to be read before the next line
      // overwrites it.
      dot += static_cast<long long>(z_digits[q]) * shifted[q];
      shifted[q] = (shifted[q] + a_digits[q]) % p;
    }
    sum += std::conj(psi[index_of(shifted, p)]) * root_of_unity(p, dot) * psi[u];
  }
  return std::norm(sum);
}

struct SpectrumCase {
  int n;
  int p;
  bool real;
};

class WeylRows : public ::testing::TestWithParam<SpectrumCase> {};

TEST_P(WeylRows, EveryRowMatchesTheDefiningSum) {
  const auto [n, p, real] = GetParam();
  StateVector psi = random_state(n, p, 11);
  if (real) {
    // Dropping the imaginary parts shortens the vector, hence the normalisation that follows.
    for (Complex& amplitude : psi) amplitude = amplitude.real();
    normalize_above(psi, 0.0);
  }
  const WeylSpectrum spectrum(psi, n, p);
  // The constructor is not told which kind of state it gets, so this checks that it recognises
  // real amplitudes by itself.
  EXPECT_EQ(spectrum.real(), real);
  // One workspace serves all the rows, so a row that depended on what an earlier one left behind
  // would fail the comparison.
  WeylSpectrum::Workspace workspace;
  std::vector<double> row(psi.size());
  for (std::uint32_t a = 0; a < psi.size(); ++a) {
    spectrum.row(a, row.data(), workspace);
    for (std::size_t z = 0; z < psi.size(); ++z) {
      ASSERT_NEAR(row[z], weyl_expectation_squared(psi, n, p, a, z), 1e-13) << "a " << a << ", z " << z;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, WeylRows,
                         ::testing::Values(SpectrumCase{1, 2, false}, SpectrumCase{3, 2, false},
                                           SpectrumCase{3, 2, true}, SpectrumCase{2, 3, false},
                                           SpectrumCase{2, 3, true}, SpectrumCase{1, 5, false}));

TEST(StabilizerRenyi, ClosedFormsOfTheTStateAndAStabilizerState) {
  const double r = std::sqrt(0.5);
  // The second amplitude is e^(i pi / 4) / sqrt(2). The squared expectation values of 1, X, Y and
  // Z are 1, 1/2, 1/2 and 0, which halved give the probabilities 1/2, 1/4, 1/4 and 0.
  const StateVector t_state{r, Complex(0.5, 0.5)};
  const StabilizerEntropies t = stabilizer_renyi_entropies(t_state, 1, 2, {1.0, 2.0}, 1, {}, {});
  // Order 1 is the Shannon limit, since the general formula divides by 1 - order: 1.5 log 2 from
  // the probabilities, less log 2 for the dimension, leaves 0.5 log 2.
  EXPECT_NEAR(t.entropies[0], 0.5 * std::log(2.0), 1e-14);
  // The squared probabilities sum to 3/8, so the entropy is log(8/3) - log 2 = log(4/3), and the
  // linear entropy is 1 - 2 * 3/8 = 1/4.
  EXPECT_NEAR(t.entropies[1], std::log(4.0 / 3.0), 1e-14);
  EXPECT_NEAR(t.linear_entropy, 0.25, 1e-14);
  // |+>|0>|i> up to scale: every entropy 0.
  StateVector product(8, 0.0);
  // The first qubit is the highest bit of the index, so |+> pairs index 0 with 4 and |i> pairs 0
  // with 1. The squared norm is 4, and the entropies vanish only if that scale is divided out.
  product[0] = 1.0;
  product[1] = Complex(0.0, 1.0);
  product[4] = 1.0;
  product[5] = Complex(0.0, 1.0);
  const StabilizerEntropies zero = stabilizer_renyi_entropies(product, 3, 2, {0.5, 1.0, 4.0}, 2, {}, {});
  for (const double value : zero.entropies) EXPECT_NEAR(value, 0.0, 1e-13);
}

TEST(StabilizerRenyi, ThreadsDoNotChangeTheSums) {
  const StateVector psi = random_state(4, 3, 5);
  const StabilizerEntropies one = stabilizer_renyi_entropies(psi, 4, 3, {0.7, 1.0, 2.0}, 1, {}, {});
  const StabilizerEntropies three = stabilizer_renyi_entropies(psi, 4, 3, {0.7, 1.0, 2.0}, 3, {}, {});
  // The comparison is exact, not within a tolerance: floating-point sums depend on their order, so
  // that order must not vary with the number of threads.
  EXPECT_EQ(one.entropies, three.entropies);
  EXPECT_EQ(one.linear_entropy, three.linear_entropy);
  EXPECT_THROW(stabilizer_renyi_entropies(psi, 4, 3, {0.0}, 1, {}, {}), std::invalid_argument);
}

TEST(WignerFunction, DensityMatrixMatchesTheTraceWithPhasePointOperators) {
  const int n = 2, p = 3;
  const std::size_t size = 9;
  // rho = (|psi><psi| + |phi><phi|) / 2.
  const StateVector psi = random_state(n, p, 1), phi = random_state(n, p, 2);
  // Row-major: rho(i, j) stands at i * size + j, the order the trace below relies on.
  std::vector<Complex> rho(size * size);
  for (std::size_t i = 0; i < size; ++i) {
    for (std::size_t j = 0; j < size; ++j) rho[i * size + j] = 0.5 * (psi[i] * std::conj(psi[j]) + phi[i] * std::conj(phi[j]));
  }
  const PhaseSpaceInput input = phase_space_input(rho, true, n, p, kDensityMatrixTolerance);
  const std::vector<double> values = wigner_function(input, 2, {}, {});
  double total = 0.0;
  for (std::size_t a = 0; a < size; ++a) {
    for (std::size_t b = 0; b < size; ++b) {
      // tr(A rho) = sum_y <y|A|y'> rho(y', y) with A |y'> = w^(2 b . (a - y')) |2a - y'>.
      const std::vector<int> a_digits = digits_of(a, n, p), b_digits = digits_of(b, n, p);
      Complex trace = 0.0;
      for (std::size_t y_prime = 0; y_prime < size; ++y_prime) {
        std::vector<int> image = digits_of(y_prime, n, p);
        long long phase = 0;
        for (int q = 0; q < n; ++q) {
          // Adding p keeps the factor positive and changes the exponent only by a multiple of p.
          // For p = 3, a = 0, b = 1, y' = 2 this adds 2 * 1 * (0 - 2 + 3) = 2, and the next line
          // turns the digit into (0 - 2 + 6) % 3 = 1. The phase needs the old digit, so the order
          // of the two lines matters.
          phase += 2LL * b_digits[q] * (a_digits[q] - image[q] + p);
          image[q] = (2 * a_digits[q] - image[q] + 2 * p) % p;
        }
        trace += root_of_unity(p, phase) * rho[y_prime * size + index_of(image, p)];
      }
      // The phase point operators are Hermitian, so the trace is real up to rounding; dividing by
      // p^n makes the values sum to the trace of rho.
      EXPECT_NEAR(values[a * size + b], trace.real() / size, 1e-14);
      total += values[a * size + b];
    }
  }
  EXPECT_NEAR(total, 1.0, 1e-13);
  // Mana is the logarithm of the summed absolute values. As the values themselves sum to 1, it
  // exceeds 0 only when some of them are negative.
  EXPECT_NEAR(mana(input, 1, {}, {}), std::log(std::accumulate(values.begin(), values.end(), 0.0, [](double s, double w) {
                return s + std::abs(w);
              })), 1e-13);
}

TEST(MagicInput, RefusesWhatIsNoDensityMatrixOrNoOddPrime) {
  // The diagonal is 1/2, 1/2, 0: trace 1 and a zero eigenvalue, so a matrix without full rank has
  // to pass.
  const std::vector<Complex> half_identity{0.5, 0.0, 0.0, 0.0, 0.5, 0.0, 0.0, 0.0, 0.0};
  EXPECT_NO_THROW(check_density_matrix(half_identity, 1, 3, 1e-8));
  std::vector<Complex> skew = half_identity;
  // Only one of the two mirrored entries changes, which breaks Hermiticity and leaves the trace at
  // 1.
  skew[1] = 0.1;
  EXPECT_THROW(check_density_matrix(skew, 1, 3, 1e-8), std::invalid_argument);
  std::vector<Complex> negative = half_identity;
  // 1.1 - 0.1 keeps the trace at 1 and the matrix Hermitian, so the eigenvalue -0.1 is the sole
  // reason to refuse; a tolerance of 0.2 lets it through.
  negative[0] = 1.1;
  negative[4] = -0.1;
  EXPECT_THROW(check_density_matrix(negative, 1, 3, 1e-8), std::invalid_argument);
  EXPECT_NO_THROW(check_density_matrix(negative, 1, 3, 0.2));
  EXPECT_THROW(check_density_matrix(half_identity, 1, 3, -1.0), std::invalid_argument);
  // The phase space construction needs an odd p because 2 has no inverse modulo 2.
  EXPECT_THROW(phase_space_input({1.0, 0.0}, false, 1, 2, 1e-8), std::invalid_argument);
  // A zero vector has no direction to scale to unit length.
  EXPECT_THROW(normalized_state_input({0.0, 0.0, 0.0}, 1, 3), std::invalid_argument);
}

}  // namespace
}  // namespace corvex
