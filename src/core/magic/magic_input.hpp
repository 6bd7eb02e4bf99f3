// The checks every magic measure makes of its input: a pure state or a density
// matrix of n qudits of prime dimension p.
#pragma once

#include <vector>

#include "core/base/state_vector.hpp"

namespace corvex {

/// The default tolerance of density_matrix_input: how far a density matrix may be
/// from Hermitian, unit-trace and positive (smallest eigenvalue) and still count as one.
inline constexpr double kDensityMatrixTolerance = 1e-8;

/// `state` divided by its norm, after the checks of the exhaustive searches (p a
/// prime, p^n < 2^31, length p^n, finite amplitudes).
///
/// Args: the state, n and p.
/// Returns: the unit vector.
/// Throws std::invalid_argument naming the failed check, or "the state is zero."
StateVector normalized_state_input(const StateVector& state, int n, int p);

/// Checks that `matrix` (p^n x p^n, row-major) is a density matrix: finite entries,
/// Hermitian (every |rho_ij - conj(rho_ji)| <= tolerance), unit trace
/// (|tr rho - 1| <= tolerance) and positive semidefinite (smallest eigenvalue of
/// the Hermitian part >= -tolerance).
///
/// Args: the entries, n, p (a prime, p^n < 2^31) and the tolerance (>= 0).
/// Returns: nothing.
/// Throws std::invalid_argument saying which property fails and by how much.
void check_density_matrix(const std::vector<Complex>& matrix, int n, int p, double tolerance);

}  // namespace corvex
