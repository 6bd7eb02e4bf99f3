// Least-squares fit of a target vector by a linear combination of basis vectors,
// with a reusable workspace for repeated solves after single-column changes.
#pragma once

#include <Eigen/Dense>

#include <vector>

#include "core/base/base.hpp"
#include "core/runtime/interrupt.hpp"

namespace corvex {

/// Storage a solve works in. Kept with the workspace and sized when it is made, so
/// repeated solves reuse the factorisation's storage instead of allocating it afresh.
struct LeastSquaresScratch {
  Eigen::HouseholderQR<Eigen::MatrixXcd> qr;
  // Q^H target, then reused for the directly formed residual.
  Eigen::VectorXcd transformed_target;
  // For the condition number of the triangular factor: a bound's work vector, and
  // the factor's inverse where the bound does not settle it.
  Eigen::VectorXd condition_work;
  Eigen::MatrixXcd inverse_r;
};

/// A target and k basis columns, prepared for repeated solves. `basis_matrix` is
/// N x k and uninitialised until every column has been written.
struct LeastSquaresWorkspace {
  Eigen::MatrixXcd basis_matrix;
  Eigen::VectorXcd target;
  double target_norm = 0.0;
  // Not part of the workspace's value: a solve overwrites it and leaves the three
  // members above unchanged. Hence two solves on one workspace must not run at once.
  mutable LeastSquaresScratch scratch;
};

struct LeastSquaresResult {
  bool success = false;
  // Entry j multiplies basis vector j.
  std::vector<Complex> coefficients;
  double residual_norm = 0.0;
  bool ill_conditioned = false;
};

/// Makes a workspace for `target` (N entries) and k basis columns: copies the target
/// and takes its norm once. Throws std::invalid_argument when k < 0, when N does not
/// fit a 32-bit signed int, or when k > 0 and the target is empty.
LeastSquaresWorkspace make_least_squares_workspace(const StateVector& target, int k);

/// Copies the first N entries of `v` into column `column` (entries beyond N are
/// ignored). Throws std::invalid_argument unless 0 <= column < k and v has at least
/// N entries.
void set_least_squares_basis_column(LeastSquaresWorkspace& workspace, int column, const StateVector& v);

/// Minimises ||target - sum_j c_j a_j|| over the workspace's columns (all must have
/// been written). Householder QR when N >= k, minimum-norm SVD solve when N < k.
/// When the QR's triangular factor fails the conditioning test (condition number
/// above 1e10: dependent, zero or nearly dependent columns, or columns of wildly
/// different scales) or the QR solve overflows, the fit is redone by a
/// rank-revealing complete orthogonal decomposition of the basis scaled to a safe
/// range, pivots below 1e-10 of the largest counting as zero; `ill_conditioned` is
/// then set, `success` is false, and the coefficients are the minimum-norm ones.
/// The SVD likewise leaves out singular values below 1e-10 of the largest.
/// `residual_norm` is always ||target - sum_j c_j a_j|| for the returned
/// coefficients: formed directly, or as the norm of the target's part outside the
/// span in a well-conditioned QR solve.
/// `success` means residual_norm <= rtol * target_norm + atol and, for N >= k, that
/// the triangular factor passed the conditioning test; with k = 0 it means
/// atol > target_norm. The workspace is left unchanged.
/// Throws std::invalid_argument when a fit meets a NaN or infinite amplitude, and
/// std::range_error when the coefficients would overflow a double.
LeastSquaresResult least_squares_solve(const LeastSquaresWorkspace& workspace, double rtol, double atol);

/// One-shot form: builds a workspace from `target` and the basis vectors in order,
/// then solves. Throws std::invalid_argument when a basis vector is shorter than the
/// target, or when the basis is non-empty and the target empty.
LeastSquaresResult least_squares_solve(const StateVector& target, const std::vector<StateVector>& basis,
                                       double rtol, double atol);

}  // namespace corvex
