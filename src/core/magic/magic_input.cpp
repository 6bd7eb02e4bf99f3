// The checks every magic measure makes of its input.
#include "core/magic/magic_input.hpp"

#include <Eigen/Eigenvalues>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/exhaustive/stabilizer_parameters.hpp"

namespace corvex {

namespace {

// Three significant digits in the stream's default format, so 1e-08 prints as such where
// std::to_string would give 0.000000.
std::string number(double value) {
  std::ostringstream text;
  text.precision(3);
  text << value;
  return text.str();
}

}  // namespace

StateVector normalized_state_input(const StateVector& state, int n, int p) {
  require_search_space(state, n, p);
  // A copy is scaled, so the caller's state keeps its norm; a false return from normalize_above is
  // reported as a zero state.
  StateVector unit = state;
  if (!normalize_above(unit, 0.0)) throw std::invalid_argument("the state is zero.");
  return unit;
}

void check_density_matrix(const std::vector<Complex>& matrix, int n, int p, double tolerance) {
  // Written as a negation because NaN >= 0.0 is false, so NaN is rejected together with negative
  // values.
  if (!(tolerance >= 0.0) || !std::isfinite(tolerance)) {
    throw std::invalid_argument("tol must be a finite number >= 0, got " + number(tolerance) + ".");
  }
  if (!is_prime(p)) throw std::invalid_argument("the qudit dimension must be a prime, got " + std::to_string(p) + ".");
  require_point_space(n, p);
  // The bound p^n < 2^31 also keeps size * size below 2^62, so the length comparison cannot wrap.
  const auto size = static_cast<std::size_t>(*checked_power(static_cast<std::uint64_t>(p), n));
  if (matrix.size() != size * size) {
    throw std::invalid_argument("the density matrix must be p ** n x p ** n = " + std::to_string(size) + " x " +
                                std::to_string(size) + ".");
  }
  // Must come before the tests below: a comparison such as asymmetry > tolerance is false for NaN,
  // so a NaN entry could pass them.
  require_finite_amplitudes(matrix, "the density matrix");
  const auto index = static_cast<Eigen::Index>(size);
  const Eigen::Map<const Eigen::Matrix<Complex, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> rho(matrix.data(),
                                                                                                      index, index);
  const double asymmetry = (rho - rho.adjoint()).cwiseAbs().maxCoeff();
  if (asymmetry > tolerance) {
    throw std::invalid_argument("the density matrix is not Hermitian: max |rho - rho^dagger| = " + number(asymmetry) +
                                " exceeds tol = " + number(tolerance) + ".");
  }
  const Complex trace = rho.trace();
  if (std::abs(trace - 1.0) > tolerance) {
    std::ostringstream text;
    text.precision(6);
    text << trace.real();
    // A trace of 1 + 0.5i is reported in full, while an imaginary part within the tolerance is
    // left out.
    if (std::abs(trace.imag()) > tolerance) text << (trace.imag() < 0 ? " - " : " + ") << std::abs(trace.imag()) << "i";
    throw std::invalid_argument("the density matrix has trace " + text.str() + ", not 1 (tol = " + number(tolerance) +
                                ").");
  }
  // The eigenvalue solver reads only the lower triangle; averaging with the adjoint lets both
  // triangles count and makes the diagonal real.
  const Eigen::Matrix<Complex, Eigen::Dynamic, Eigen::Dynamic> hermitian = 0.5 * (rho + rho.adjoint());
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<Complex, Eigen::Dynamic, Eigen::Dynamic>> solver(
      hermitian, Eigen::EigenvaluesOnly);
  const double smallest = solver.eigenvalues().minCoeff();
  // With tolerance 1e-8, an eigenvalue of -1e-10 left by rounding still passes.
  if (smallest < -tolerance) {
    throw std::invalid_argument("the density matrix is not positive semidefinite: its smallest eigenvalue is " +
                                number(smallest) + " < -tol = " + number(-tolerance) + ".");
  }
}

}  // namespace corvex
