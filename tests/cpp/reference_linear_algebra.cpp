// Independent linear algebra for the tests, compiled once: the Eigen decompositions
// are the slowest code of the tests to compile, above all with the sanitizers.
#include "reference_linear_algebra.hpp"

namespace corvex::test_support {

Eigen::VectorXcd truncated_svd_solution(const Eigen::MatrixXcd& a, const Eigen::VectorXcd& b, double threshold) {
  Eigen::JacobiSVD<Eigen::MatrixXcd> svd(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
  svd.setThreshold(threshold);
  return svd.solve(b);
}

double distance_to_span(const Eigen::MatrixXcd& a, const Eigen::VectorXcd& b, double threshold) {
  const Eigen::JacobiSVD<Eigen::MatrixXcd> svd(a, Eigen::ComputeThinU);
  const auto& sigma = svd.singularValues();
  Eigen::VectorXcd remainder = b;
  for (Eigen::Index j = 0; j < sigma.size(); ++j) {
    if (sigma[j] > threshold * sigma[0]) remainder -= svd.matrixU().col(j) * svd.matrixU().col(j).dot(remainder);
  }
  return remainder.norm();
}

Eigen::VectorXcd complete_orthogonal_solution(const Eigen::MatrixXcd& a, const Eigen::VectorXcd& b) {
  return Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXcd>(a).solve(b);
}

Eigen::MatrixXcd orthonormal_columns(const Eigen::MatrixXcd& a, Eigen::Index columns) {
  return Eigen::HouseholderQR<Eigen::MatrixXcd>(a).householderQ() * Eigen::MatrixXcd::Identity(a.rows(), columns);
}

}  // namespace corvex::test_support
