// The quick residual of a basis through its Gram matrix, kept up to date column by column.
#include "core/decomposition/gram_fit.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

namespace corvex {

namespace {

// The rounding of |b|^2 - h^H x is about kUnitRoundoff kappa |b|^2, kappa the spread of
// the pivots; a residual is returned only when its square exceeds that by kMargin,
// which makes it accurate to about 1 / kMargin relative.
constexpr double kUnitRoundoff = 1.1102230246251565e-16;
constexpr double kMargin = 1e6;

}  // namespace

GramFit make_gram_fit(const LeastSquaresWorkspace& workspace) {
  GramFit fit;
  const Eigen::MatrixXcd& a = workspace.basis_matrix;
  fit.gram = a.adjoint() * a;
  fit.projections = a.adjoint() * workspace.target;
  fit.target_squared_norm = workspace.target.squaredNorm();
  fit.factor = fit.gram;
  fit.solution.resize(a.cols());
  return fit;
}

void update_gram_fit_column(GramFit& fit, const LeastSquaresWorkspace& workspace, int column) {
  const Eigen::MatrixXcd& a = workspace.basis_matrix;
  if (fit.gram.rows() != a.cols()) throw std::invalid_argument("the fit and the workspace differ in size.");
  if (column < 0 || column >= a.cols()) {
    throw std::invalid_argument("column " + std::to_string(column) + " is outside [0, " + std::to_string(a.cols()) +
                                ").");
  }
  const auto changed = a.col(column);
  fit.gram.col(column).noalias() = a.adjoint() * changed;
  fit.gram.row(column) = fit.gram.col(column).adjoint();
  // The diagonal of a Gram matrix is real; the product leaves rounding in its imaginary part.
  fit.gram(column, column) = changed.squaredNorm();
  fit.projections(column) = changed.dot(workspace.target);
}

std::optional<double> gram_fit_residual(GramFit& fit) {
  if (fit.gram.rows() == 0) return std::sqrt(fit.target_squared_norm);
  // Eigen's in-place factorisation, which Eigen::LLT runs too; LLT would also take
  // the matrix's L1 norm for a condition estimate, a third of this function's time.
  fit.factor = fit.gram;
  if (Eigen::internal::llt_inplace<Complex, Eigen::Lower>::blocked(fit.factor) != -1) return std::nullopt;
  // The pivots are the squares of the Cholesky factor's (real, positive) diagonal.
  const auto diagonal = fit.factor.diagonal().real();
  const double largest = diagonal.maxCoeff() * diagonal.maxCoeff();
  const double smallest = diagonal.minCoeff() * diagonal.minCoeff();
  if (!(smallest > 0) || !std::isfinite(largest)) return std::nullopt;
  fit.solution = fit.projections;
  fit.factor.triangularView<Eigen::Lower>().solveInPlace(fit.solution);
  fit.factor.adjoint().triangularView<Eigen::Upper>().solveInPlace(fit.solution);
  const double squared_residual = fit.target_squared_norm - fit.projections.dot(fit.solution).real();
  const double rounding = kUnitRoundoff * (largest / smallest) * fit.target_squared_norm;
  if (!(squared_residual > kMargin * rounding)) return std::nullopt;
  return std::sqrt(squared_residual);
}

}  // namespace corvex
