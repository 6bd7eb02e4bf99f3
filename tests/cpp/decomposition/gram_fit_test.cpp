// Tests of the Gram-matrix residual against direct solves.
#include "core/decomposition/gram_fit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace corvex {
namespace {

// Vectors come out of one shared engine in call order, so adding or moving a call changes the data
// of those after it in the same test.
StateVector random_vector(std::size_t length, std::mt19937_64& rng) {
  std::normal_distribution<double> normal;
  StateVector v(length);
  for (auto& a : v) a = Complex(normal(rng), normal(rng));
  return v;
}

// Distance from b to the span of the columns, by modified Gram-Schmidt (twice).
double distance_to_span(const StateVector& b, const std::vector<StateVector>& columns) {
  std::vector<StateVector> orthonormal;
  const auto remove = [&](StateVector& v) {
    // The first pass leaves rounding residue along q when v lies almost in the span; the second
    // removes it, so short remainders stay orthogonal.
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& q : orthonormal) {
        Complex overlap;
        // The conjugate belongs on q: this is the coefficient q^H v, and conjugating v instead
        // would leave a remainder that is not orthogonal to q.
        for (std::size_t i = 0; i < v.size(); ++i) overlap += std::conj(q[i]) * v[i];
        for (std::size_t i = 0; i < v.size(); ++i) v[i] -= overlap * q[i];
      }
    }
  };
  // Works on a copy of the column. The lambda captures orthonormal by reference, so each column is
  // cleared of the directions pushed before it.
  for (StateVector c : columns) {
    remove(c);
    double norm = 0;
    for (const auto& a : c) norm += std::norm(a);
    // A zero or dependent column adds no direction; dividing by its norm would turn rounding noise
    // into a spurious one. The bound is absolute, which suits entries of order one.
    if (std::sqrt(norm) < 1e-12) continue;
    for (auto& a : c) a /= std::sqrt(norm);
    orthonormal.push_back(c);
  }
  StateVector r = b;
  remove(r);
  double norm = 0;
  for (const auto& a : r) norm += std::norm(a);
  return std::sqrt(norm);
}

LeastSquaresWorkspace workspace_of(const StateVector& b, const std::vector<StateVector>& columns) {
  LeastSquaresWorkspace workspace = make_least_squares_workspace(b, static_cast<int>(columns.size()));
  for (std::size_t j = 0; j < columns.size(); ++j) set_least_squares_basis_column(workspace, static_cast<int>(j), columns[j]);
  return workspace;
}

TEST(GramFit, ResidualMatchesTheDistanceToTheSpan) {
  std::mt19937_64 rng(1);
  // The vectors are longer than k in each case, so a random target keeps a residual well above
  // zero and the relative bound below has something to measure.
  for (const auto& [length, k] : {std::pair{8, 1}, std::pair{16, 4}, std::pair{64, 7}, std::pair{81, 12}}) {
    const StateVector b = random_vector(length, rng);
    std::vector<StateVector> columns;
    for (int j = 0; j < k; ++j) columns.push_back(random_vector(length, rng));
    GramFit fit = make_gram_fit(workspace_of(b, columns));
    const auto residual = gram_fit_residual(fit);
    ASSERT_TRUE(residual.has_value());
    EXPECT_NEAR(*residual, distance_to_span(b, columns), 1e-6 * *residual);
  }
}

TEST(GramFit, ColumnUpdatesAgreeWithAFreshFit) {
  std::mt19937_64 rng(2);
  const StateVector b = random_vector(32, rng);
  std::vector<StateVector> columns;
  for (int j = 0; j < 5; ++j) columns.push_back(random_vector(32, rng));
  LeastSquaresWorkspace workspace = workspace_of(b, columns);
  GramFit fit = make_gram_fit(workspace);
  for (int change = 0; change < 20; ++change) {
    // Twenty changes over five columns replace each one four times, so errors that build up across
    // updates would show.
    const int j = change % 5;
    columns[j] = random_vector(32, rng);
    // The update receives just the workspace and an index, so the new column has to be written
    // there first.
    set_least_squares_basis_column(workspace, j, columns[j]);
    update_gram_fit_column(fit, workspace, j);
  }
  const GramFit fresh = make_gram_fit(workspace);
  EXPECT_LT((fit.gram - fresh.gram).norm(), 1e-12 * fresh.gram.norm());
  EXPECT_LT((fit.projections - fresh.projections).norm(), 1e-12 * fresh.projections.norm());
  // Diagonal entries are squared norms; the imaginary parts must be exactly zero after updates,
  // not merely small.
  EXPECT_EQ(fit.gram.diagonal().imag().norm(), 0.0);
  const auto residual = gram_fit_residual(fit);
  ASSERT_TRUE(residual.has_value());
  EXPECT_NEAR(*residual, distance_to_span(b, columns), 1e-6 * *residual);
}

TEST(GramFit, UntrustworthyResidualsAreLeftToTheFullSolve) {
  std::mt19937_64 rng(3);
  const StateVector u = random_vector(16, rng), v = random_vector(16, rng), w = random_vector(16, rng);
  StateVector in_span(16), nearly_in_span(16);
  for (int i = 0; i < 16; ++i) {
    in_span[i] = 2.0 * u[i] - Complex(0, 1) * v[i];
    // Leaves a squared residual near 3e-13 beside a squared target norm near 160, about ten
    // rounding units of the latter.
    nearly_in_span[i] = in_span[i] + 1e-7 * w[i];
  }
  // A repeated column, a zero column and a combination of two others. The target w lies outside
  // these spans, so the refusal comes from the basis.
  const std::vector<std::vector<StateVector>> singular_bases{{u, u}, {u, StateVector(16)}, {u, v, in_span}};
  for (const auto& columns : singular_bases) {
    GramFit fit = make_gram_fit(workspace_of(w, columns));
    EXPECT_FALSE(gram_fit_residual(fit).has_value());
  }
  // Here the basis is regular and the target lies in its span, so the refusal comes from the
  // vanishing residual.
  GramFit exact = make_gram_fit(workspace_of(in_span, {u, v}));
  EXPECT_FALSE(gram_fit_residual(exact).has_value());
  GramFit tiny = make_gram_fit(workspace_of(nearly_in_span, {u, v}));
  EXPECT_FALSE(gram_fit_residual(tiny).has_value());
}

TEST(GramFit, RefusesAColumnOutsideTheWorkspace) {
  std::mt19937_64 rng(4);
  LeastSquaresWorkspace workspace = workspace_of(random_vector(4, rng), {random_vector(4, rng)});
  GramFit fit = make_gram_fit(workspace);
  EXPECT_THROW(update_gram_fit_column(fit, workspace, 1), std::invalid_argument);
  EXPECT_THROW(update_gram_fit_column(fit, workspace, -1), std::invalid_argument);
  // Index 0 exists in both, so what is refused is the mismatch of two columns against the one the
  // fit was built with.
  LeastSquaresWorkspace wider = workspace_of(random_vector(4, rng), {random_vector(4, rng), random_vector(4, rng)});
  EXPECT_THROW(update_gram_fit_column(fit, wider, 0), std::invalid_argument);
}

}  // namespace
}  // namespace corvex
