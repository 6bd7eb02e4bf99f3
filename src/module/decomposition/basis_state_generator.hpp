// The annealer's source of random stabilizer-like basis states. Plain C++ (no
// Python), so that it can be tested on its own.
#pragma once

#include "core/decomposition/annealing_driver.hpp"

namespace corvex::module {

/// A generator of normalised states of n_orig qudits of dimension p_prime. Each
/// call draws, from the Rng it is given: the coefficients of a random phase
/// polynomial in d variables (generate_random_coeffs), d = fixed_dimension, or
/// n_orig when fixed_dimension is -1, evaluated on the coordinate subspace of the
/// first d qudits; then, only when fixed_dimension >= 0, 2 n^2 random gates, each
/// a kind (0..1, or 0..0 when n = 1), then X on a random qudit (kind 0) or CX on a
/// random control and a target redrawn until it differs (kind 1). The state is
/// divided by its norm when that exceeds 1e-12. The generator holds only the three
/// integers. Throws std::invalid_argument when n_orig < 1, p_prime < 2, p^n does
/// not fit, or fixed_dimension is neither -1 nor in 0..n_orig.
BasisStateGenerator make_basis_state_generator(int n_orig, int p_prime, int fixed_dimension);

}  // namespace corvex::module
