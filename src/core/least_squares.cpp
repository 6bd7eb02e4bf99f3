/*
 * Fits a target vector by a linear combination of basis vectors, minimising the 2-norm of the
 * residual. A workspace is sized from the target and the column count, then its columns are
 * filled, then it is solved; the overload taking a list of vectors runs those steps itself.
 * Systems with at least as many rows as columns go to a Householder QR, wider ones to an SVD, and
 * both judge success against the same tolerance. Solves write to the workspace's scratch even
 * through a const reference, so concurrent solves need separate workspaces.
 */
#include "core/least_squares.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace corvex {

namespace {

using ConstVectorMap = Eigen::Map<const Eigen::VectorXcd>;
using VectorMap = Eigen::Map<Eigen::VectorXcd>;

// Relative size below which a diagonal entry of R counts as zero.
constexpr double kConditioningRatio = 1e-10;

// With no columns nothing is fitted: the residual is the whole target and rtol cannot
// help, so only an absolute tolerance strictly above its norm counts as success.
LeastSquaresResult empty_basis_result(double target_norm, double atol) {
  LeastSquaresResult result;
  result.residual_norm = target_norm;
  // A zero target with atol = 0 fails here (0 > 0 is false), while the solvers below compare with
  // <= and accept a zero residual at zero tolerance.
  result.success = atol > target_norm;
  return result;
}

// Minimum and maximum of |R_ii| over the leading k diagonal entries; std::fmin and
// std::fmax let a NaN entry change neither.
bool is_ill_conditioned(const Eigen::MatrixXcd& r, Eigen::Index k) {
  double min_d = std::numeric_limits<double>::infinity();
  double max_d = 0.0;
  for (Eigen::Index i = 0; i < k; ++i) {
    const double d = std::abs(r(i, i));
    min_d = std::fmin(min_d, d);
    max_d = std::fmax(max_d, d);
  }
  // All-zero diagonals (max_d = 0) count too: back substitution would divide by zero.
  return max_d == 0.0 || min_d < kConditioningRatio * max_d;
}

// ||target - A x||, formed in the scratch vector to avoid a temporary.
double direct_residual_norm(const LeastSquaresWorkspace& workspace, const VectorMap& x) {
  // Overwrites transformed_target, so a caller must have finished reading Q^H b from it.
  Eigen::VectorXcd& residual = workspace.scratch.transformed_target;
  residual = workspace.target;
  residual.noalias() -= workspace.basis_matrix * x;
  return residual.norm();
}

void solve_underdetermined(const LeastSquaresWorkspace& workspace, double tolerance, LeastSquaresResult& result) {
  const Eigen::BDCSVD<Eigen::MatrixXcd> svd(workspace.basis_matrix, Eigen::ComputeThinU | Eigen::ComputeThinV);
  VectorMap x(result.coefficients.data(), workspace.basis_matrix.cols());
  // With fewer rows than columns many x can fit equally well; the SVD picks the one of smallest
  // norm.
  x = svd.solve(workspace.target);
  result.residual_norm = direct_residual_norm(workspace, x);
  result.success = result.residual_norm <= tolerance;
}

// Needs rows >= k. With A = QR, Q^H keeps norms, so the residual splits into the first k entries
// of Q^H b, which solving R x = head(k) cancels, and the remaining entries, which no x can change.
void solve_by_qr(const LeastSquaresWorkspace& workspace, double tolerance, LeastSquaresResult& result) {
  const Eigen::Index k = workspace.basis_matrix.cols();
  LeastSquaresScratch& scratch = workspace.scratch;
  scratch.qr.compute(workspace.basis_matrix);
  Eigen::VectorXcd& transformed = scratch.transformed_target;
  transformed = workspace.target;
  transformed.applyOnTheLeft(scratch.qr.householderQ().adjoint());

  VectorMap x(result.coefficients.data(), k);
  x = transformed.head(k);
  scratch.qr.matrixQR().topLeftCorner(k, k).triangularView<Eigen::Upper>().solveInPlace(x);

  // Only the ratio of the |R_ii| is tested: diagonals 1 and 1e-11 are flagged, 1 and 1e-9 are not.
  // A flagged R may give an inaccurate x, which the tail of Q^H b would not show, so the residual
  // is measured from A x itself and the return skips the success test.
  if (is_ill_conditioned(scratch.qr.matrixQR(), k)) {
    result.ill_conditioned = true;
    result.residual_norm = direct_residual_norm(workspace, x);
    return;
  }
  // The part of the target outside the span of the columns; exactly 0.0 when N = k.
  result.residual_norm = transformed.tail(transformed.size() - k).norm();
  result.success = result.residual_norm <= tolerance;
}

}  // namespace

LeastSquaresWorkspace make_least_squares_workspace(const StateVector& target, int k) {
  if (k < 0) throw std::invalid_argument("the number of basis columns must not be negative, got " + std::to_string(k) + ".");
  if (target.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw std::invalid_argument("the target has more entries than a 32-bit signed int can count.");
  }
  if (k > 0 && target.empty()) throw std::invalid_argument("an empty target cannot be fitted by basis vectors.");
  const auto rows = static_cast<Eigen::Index>(target.size());
  LeastSquaresWorkspace workspace;
  // resize leaves the entries uninitialised, so every column in 0..k-1 must be set before a solve.
  workspace.basis_matrix.resize(rows, k);
  workspace.target = ConstVectorMap(target.data(), rows);
  workspace.target_norm = workspace.target.norm();
  // Allocates the factorisation ahead of the solves; a matrix with fewer rows than columns takes
  // the SVD path and never uses it.
  if (rows >= k) workspace.scratch.qr = Eigen::HouseholderQR<Eigen::MatrixXcd>(rows, k);
  workspace.scratch.transformed_target.resize(rows);
  return workspace;
}

void set_least_squares_basis_column(LeastSquaresWorkspace& workspace, int column, const StateVector& v) {
  const Eigen::Index rows = workspace.basis_matrix.rows();
  const Eigen::Index columns = workspace.basis_matrix.cols();
  if (column < 0 || column >= columns) {
    throw std::invalid_argument("basis column " + std::to_string(column) + " is outside [0, " +
                                std::to_string(columns) + ").");
  }
  if (static_cast<Eigen::Index>(v.size()) < rows) {
    throw std::invalid_argument("basis vector for column " + std::to_string(column) + " has " +
                                std::to_string(v.size()) + " entries, fewer than the target's " +
                                std::to_string(rows) + ".");
  }
  workspace.basis_matrix.col(column) = ConstVectorMap(v.data(), rows);
}

LeastSquaresResult least_squares_solve(const LeastSquaresWorkspace& workspace, double rtol, double atol) {
  const Eigen::Index k = workspace.basis_matrix.cols();
  if (k == 0) return empty_basis_result(workspace.target_norm, atol);
  // For a target of norm 2, rtol = 1e-5 and atol = 1e-8 allow a residual of 2.001e-5.
  const double tolerance = rtol * workspace.target_norm + atol;
  LeastSquaresResult result;
  result.coefficients.resize(static_cast<std::size_t>(k));
  if (workspace.basis_matrix.rows() < k) {
    solve_underdetermined(workspace, tolerance, result);
  } else {
    solve_by_qr(workspace, tolerance, result);
  }
  return result;
}

LeastSquaresResult least_squares_solve(const StateVector& target, const std::vector<StateVector>& basis,
                                       double rtol, double atol) {
  if (basis.empty()) {
    return empty_basis_result(ConstVectorMap(target.data(), static_cast<Eigen::Index>(target.size())).norm(), atol);
  }
  // Must precede the cast to int below, which could not represent a larger count.
  if (basis.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw std::invalid_argument("more basis vectors than a 32-bit signed int can count.");
  }
  const int k = static_cast<int>(basis.size());
  LeastSquaresWorkspace workspace = make_least_squares_workspace(target, k);
  for (int column = 0; column < k; ++column) set_least_squares_basis_column(workspace, column, basis[column]);
  return least_squares_solve(workspace, rtol, atol);
}

}  // namespace corvex
