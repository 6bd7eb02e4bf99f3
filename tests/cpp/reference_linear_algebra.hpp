// Independent linear algebra for the tests: dense decompositions that check the
// solvers, compiled once (in their own source) for every test that needs them.
#pragma once

#include <Eigen/Dense>

namespace corvex::test_support {

/// The minimum-norm least-squares solution of a x = b by a one-sided Jacobi SVD,
/// singular values below `threshold` times the largest left out.
Eigen::VectorXcd truncated_svd_solution(const Eigen::MatrixXcd& a, const Eigen::VectorXcd& b, double threshold);

/// ||(I - P) b|| for P the projector onto the span of the left singular vectors of `a`
/// whose singular values are above `threshold` times the largest.
double distance_to_span(const Eigen::MatrixXcd& a, const Eigen::VectorXcd& b, double threshold);

/// The minimum-norm least-squares solution of a x = b by a complete orthogonal
/// decomposition.
Eigen::VectorXcd complete_orthogonal_solution(const Eigen::MatrixXcd& a, const Eigen::VectorXcd& b);

/// The first `columns` columns of the Q factor of a Householder QR of `a`.
Eigen::MatrixXcd orthonormal_columns(const Eigen::MatrixXcd& a, Eigen::Index columns);

}  // namespace corvex::test_support
