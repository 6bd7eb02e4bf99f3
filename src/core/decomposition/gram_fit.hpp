// The least-squares fit of a workspace in normal-equation form, for searches that
// change one or two columns at a time and need the residual after each change
// quickly: O(N k) per changed column instead of a new QR factorisation.
#pragma once

#include <Eigen/Dense>

#include <optional>

#include "core/decomposition/least_squares.hpp"

namespace corvex {

/// G = A^H A and h = A^H b for the columns A and the target b of a workspace.
struct GramFit {
  Eigen::MatrixXcd gram;
  Eigen::VectorXcd projections;
  double target_squared_norm = 0.0;
  // The lower Cholesky factor of G, its storage kept so that repeated residuals do
  // not allocate.
  Eigen::MatrixXcd factor;
  Eigen::VectorXcd solution;
};

/// The normal equations of the workspace's current columns (all written).
GramFit make_gram_fit(const LeastSquaresWorkspace& workspace);

/// Recomputes row and column `column` of G and entry `column` of h from the
/// workspace's column of that index. Throws std::invalid_argument for a column
/// outside [0, k) or a fit of another size than the workspace.
void update_gram_fit_column(GramFit& fit, const LeastSquaresWorkspace& workspace, int column);

/// ||b - A x|| for the least-squares x, as sqrt(|b|^2 - h^H x) with G x = h (Cholesky
/// factorisation G = L L^H). The subtraction loses accuracy to rounding of about
/// 1.1e-16 kappa |b|^2, kappa the ratio of the largest to the smallest pivot L_ii^2, so the
/// residual is returned only when its square exceeds 1e6 times that: it is then
/// accurate to about 1e-6 relative. Returns nullopt otherwise (small residuals, G not
/// numerically positive definite or ill-conditioned, non-finite values); callers then use
/// least_squares_solve.
std::optional<double> gram_fit_residual(GramFit& fit);

}  // namespace corvex
