// The least-squares fit of a target in the span of k states: QR, with rank-revealing
// solves for dependent columns and more states than amplitudes.
#include "core/decomposition/least_squares.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace corvex {

namespace {

using ConstVectorMap = Eigen::Map<const Eigen::VectorXcd>;
using VectorMap = Eigen::Map<Eigen::VectorXcd>;

// A QR solve is trusted while the triangular factor's condition number stays at or
// below this; beyond it the columns are dependent to working precision.
constexpr double kMaxConditionNumber = 1e10;
// Relative size below which a pivot or a singular value counts as zero in the
// rank-revealing solves, the counterpart of the condition bound above.
constexpr double kRankThreshold = 1.0 / kMaxConditionNumber;

// Euclidean norm that neither overflows nor underflows: the plain sum of squares
// where it is safe (the common case, kept bit for bit), a scaled one otherwise.
template <typename Vector>
double robust_norm(const Vector& v) {
  const double norm = v.norm();
  return norm > 1e-150 && norm < 1e150 ? norm : v.stableNorm();
}

// With no columns nothing is fitted: the residual is the whole target and rtol cannot
// help, so only an absolute tolerance strictly above its norm counts as success.
LeastSquaresResult empty_basis_result(double target_norm, double atol) {
  LeastSquaresResult result;
  result.residual_norm = target_norm;
  result.success = atol > target_norm;
  return result;
}

// The larger of a and b, NaN when either is (unlike std::fmax and std::max), so that
// a NaN in the factor fails the conditioning test.
double max_or_nan(double a, double b) { return std::isnan(b) || b > a ? b : a; }

// max_i sum_{j >= i} |t_ij|, the infinity norm of the upper triangle of the square `t`.
double upper_infinity_norm(const Eigen::Ref<const Eigen::MatrixXcd>& t) {
  double norm = 0.0;
  for (Eigen::Index i = 0; i < t.rows(); ++i) {
    double row = 0.0;
    for (Eigen::Index j = i; j < t.cols(); ++j) row += std::abs(t(i, j));
    norm = max_or_nan(norm, row);
  }
  return norm;
}

// An upper bound on the infinity-norm condition number of the upper triangle R of
// `t`, in O(k^2) real operations: ||R^-1|| <= max_i y_i where M y = (1, ..., 1) and
// M is the comparison matrix (|r_ii| on the diagonal, -|r_ij| above it); moduli are
// bounded by |re| + |im| above and by max(|re|, |im|) below. NaN or infinite when
// the diagonal holds a zero or a non-finite entry.
double condition_bound(const Eigen::Ref<const Eigen::MatrixXcd>& t, Eigen::VectorXd& y) {
  const Eigen::Index k = t.rows();
  const auto above = [](const Complex& z) { return std::fabs(z.real()) + std::fabs(z.imag()); };
  double norm = 0.0;
  double inverse_norm = 0.0;
  for (Eigen::Index i = k - 1; i >= 0; --i) {
    double row = above(t(i, i));
    double sum = 1.0;
    for (Eigen::Index j = i + 1; j < k; ++j) {
      row += above(t(i, j));
      sum += above(t(i, j)) * y[j];
    }
    y[i] = sum / max_or_nan(std::fabs(t(i, i).real()), std::fabs(t(i, i).imag()));
    norm = max_or_nan(norm, row);
    inverse_norm = max_or_nan(inverse_norm, y[i]);
  }
  return norm * inverse_norm;
}

// Whether the leading k x k triangle R of the QR factor is safe to solve with: its
// infinity-norm condition number ||R|| ||R^-1|| is finite and at most
// kMaxConditionNumber. Small diagonal entries (dependent or zero columns) fail it,
// and so do large off-diagonal ones (columns of very different scales), which the
// diagonal alone does not show. The O(k^2) bound settles the common case; only when
// it is inconclusive is R inverted, in O(k^3).
bool is_well_conditioned(const Eigen::MatrixXcd& qr, Eigen::Index k, LeastSquaresScratch& scratch) {
  const auto r = qr.topLeftCorner(k, k);
  if (condition_bound(r, scratch.condition_work) <= kMaxConditionNumber) return true;
  Eigen::MatrixXcd& inverse = scratch.inverse_r;
  inverse.setIdentity(k, k);
  r.triangularView<Eigen::Upper>().solveInPlace(inverse);
  const double condition = upper_infinity_norm(r) * upper_infinity_norm(inverse);
  return condition <= kMaxConditionNumber;  // false for NaN
}

// The exponent e of 2^e, the power of two just above the largest modulus in `m`
// (0 when m is zero), so that m / 2^e has entries of modulus below 1.
template <typename Matrix>
int scale_exponent(const Matrix& m) {
  const double largest = m.size() == 0 ? 0.0 : m.cwiseAbs().maxCoeff();
  int exponent = 0;
  if (largest > 0) std::frexp(largest, &exponent);
  return exponent;
}

// The minimum-norm least-squares solution by a complete orthogonal decomposition,
// pivots below kRankThreshold times the largest counting as zero, and the residual
// of those coefficients formed directly. The basis and target are first scaled by
// powers of two (exactly) so that no norm inside the decomposition overflows or
// underflows, whatever the scale of the input. Throws std::invalid_argument for a
// non-finite input and std::range_error when the coefficients overflow a double.
void solve_rank_revealing(const LeastSquaresWorkspace& workspace, LeastSquaresResult& result) {
  const Eigen::MatrixXcd& basis = workspace.basis_matrix;
  const Eigen::VectorXcd& target = workspace.target;
  const auto rows = static_cast<std::size_t>(basis.rows());
  require_finite_amplitudes(target.data(), rows, "the least-squares target");
  for (Eigen::Index j = 0; j < basis.cols(); ++j) {
    require_finite_amplitudes(basis.col(j).data(), rows, "least-squares basis column " + std::to_string(j));
  }
  const int basis_exponent = scale_exponent(basis);
  const int target_exponent = scale_exponent(target);
  const Eigen::MatrixXcd scaled_basis = basis / std::ldexp(1.0, basis_exponent);
  const Eigen::VectorXcd scaled_target = target / std::ldexp(1.0, target_exponent);
  Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXcd> cod;
  cod.setThreshold(kRankThreshold);
  cod.compute(scaled_basis);
  const Eigen::VectorXcd y = cod.solve(scaled_target);

  VectorMap x(result.coefficients.data(), basis.cols());
  const int shift = target_exponent - basis_exponent;
  for (Eigen::Index j = 0; j < x.size(); ++j) {
    x[j] = Complex(std::ldexp(y[j].real(), shift), std::ldexp(y[j].imag(), shift));
  }
  if (!x.allFinite()) {
    throw std::range_error("the least-squares coefficients exceed the range of a double: the basis vectors are too "
                           "small for the target.");
  }
  result.residual_norm = std::ldexp(robust_norm(scaled_target - scaled_basis * y), target_exponent);
  result.ill_conditioned = true;
  result.success = false;
}

// ||target - A x||, formed in the scratch vector to avoid a temporary.
double direct_residual_norm(const LeastSquaresWorkspace& workspace, const VectorMap& x) {
  Eigen::VectorXcd& residual = workspace.scratch.transformed_target;
  residual = workspace.target;
  residual.noalias() -= workspace.basis_matrix * x;
  return robust_norm(residual);
}

// Minimum-norm solution by the SVD, singular values below kRankThreshold times the
// largest left out. A decomposition that fails, or coefficients that overflow, hand
// the fit to the rank-revealing solve.
void solve_underdetermined(const LeastSquaresWorkspace& workspace, double tolerance, LeastSquaresResult& result) {
  const auto rows = static_cast<std::size_t>(workspace.basis_matrix.rows());
  require_finite_amplitudes(workspace.target.data(), rows, "the least-squares target");
  require_finite_amplitudes(workspace.basis_matrix.data(), workspace.basis_matrix.size(), "the least-squares basis");
  Eigen::JacobiSVD<Eigen::MatrixXcd> svd(workspace.basis_matrix, Eigen::ComputeThinU | Eigen::ComputeThinV);
  if (svd.info() != Eigen::Success) return solve_rank_revealing(workspace, result);
  svd.setThreshold(kRankThreshold);
  VectorMap x(result.coefficients.data(), workspace.basis_matrix.cols());
  x = svd.solve(workspace.target);
  if (!x.allFinite()) return solve_rank_revealing(workspace, result);
  result.residual_norm = direct_residual_norm(workspace, x);
  result.success = result.residual_norm <= tolerance;
}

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
  if (!is_well_conditioned(scratch.qr.matrixQR(), k, scratch)) return solve_rank_revealing(workspace, result);
  // The part of the target outside the span of the columns; exactly 0.0 when N = k.
  result.residual_norm = robust_norm(transformed.tail(transformed.size() - k));
  // Non-finite input, or an overflow inside the factorisation of a finite one.
  if (!x.allFinite() || !std::isfinite(result.residual_norm)) return solve_rank_revealing(workspace, result);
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
  workspace.basis_matrix.resize(rows, k);
  workspace.target = ConstVectorMap(target.data(), rows);
  workspace.target_norm = robust_norm(workspace.target);
  if (rows >= k) {
    workspace.scratch.qr = Eigen::HouseholderQR<Eigen::MatrixXcd>(rows, k);
    workspace.scratch.inverse_r.resize(k, k);
    workspace.scratch.condition_work.resize(k);
  }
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
    return empty_basis_result(robust_norm(ConstVectorMap(target.data(), static_cast<Eigen::Index>(target.size()))),
                              atol);
  }
  if (basis.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw std::invalid_argument("more basis vectors than a 32-bit signed int can count.");
  }
  const int k = static_cast<int>(basis.size());
  LeastSquaresWorkspace workspace = make_least_squares_workspace(target, k);
  for (int column = 0; column < k; ++column) set_least_squares_basis_column(workspace, column, basis[column]);
  return least_squares_solve(workspace, rtol, atol);
}

}  // namespace corvex
