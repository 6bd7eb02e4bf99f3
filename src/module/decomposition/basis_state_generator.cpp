// The fresh basis states the module's annealing searches draw.
#include "module/decomposition/basis_state_generator.hpp"

#include <stdexcept>
#include <string>

#include "core/decomposition/phase_poly.hpp"

namespace corvex::module {

namespace {

StateVector random_basis_state(int n, int p, int fixed_dimension, Rng& rng) {
  const int dimension = fixed_dimension >= 0 ? fixed_dimension : n;
  const PolyCoeffs coeffs = generate_random_coeffs(dimension, p, rng);
  const std::vector<std::int64_t> offset(static_cast<std::size_t>(n), 0);
  // The first d unit vectors: the coordinate subspace of qudits 0..d-1.
  std::vector<std::vector<std::int64_t>> generators(static_cast<std::size_t>(dimension), offset);
  for (int i = 0; i < dimension; ++i) generators[i][i] = 1;
  StateVector state = evaluate_coeffs_on_subspace(coeffs, n, p, offset, generators);

  // The coordinate subspace is carried to a random affine subspace of the same
  // dimension: CX acts on the support as an invertible linear map, X as a shift.
  if (fixed_dimension >= 0) {
    const int gates = 2 * n * n;
    for (int g = 0; g < gates; ++g) {
      const bool cx = uniform_int(rng, 0, n > 1 ? 1 : 0) == 1;
      state = cx ? apply_random_clifford_CX(state, n, p, rng)
                 : apply_X(state, static_cast<int>(uniform_int(rng, 0, n - 1)), n, p);
    }
  }

  normalize_above(state, 1e-12);
  return state;
}

}  // namespace

BasisStateGenerator make_basis_state_generator(int n_orig, int p_prime, int fixed_dimension) {
  if (n_orig < 1) throw std::invalid_argument("n_orig must be at least 1.");
  if (p_prime < 2) throw std::invalid_argument("p_prime must be at least 2.");
  if (!checked_power(static_cast<std::uint64_t>(p_prime), n_orig)) {
    throw std::invalid_argument("p_prime ** n_orig is too large.");
  }
  if (fixed_dimension < -1 || fixed_dimension > n_orig) {
    throw std::invalid_argument("fixed_dimension must be -1 or between 0 and n_orig = " +
                                std::to_string(n_orig) + ", got " + std::to_string(fixed_dimension) + ".");
  }
  return [n_orig, p_prime, fixed_dimension](Rng& rng) {
    return random_basis_state(n_orig, p_prime, fixed_dimension, rng);
  };
}

}  // namespace corvex::module
