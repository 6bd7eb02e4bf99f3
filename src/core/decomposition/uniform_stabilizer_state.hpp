// Stabilizer states drawn uniformly: the fresh states of the decomposition search,
// the same distribution in every Clifford frame.
#pragma once

#include "core/base/random.hpp"
#include "core/decomposition/annealing_moves.hpp"
#include "core/base/state_vector.hpp"

namespace corvex {

/// A stabilizer state of n qudits of prime dimension p drawn uniformly from all of
/// them (up to global phase), normalised. Draws the support dimension k with
/// probability proportional to the number of states with that support (affine
/// k-subspaces times phase functions), then a k x n matrix of full rank
/// (redrawn until it has), an offset and the coefficients of a phase polynomial
/// (generate_random_coeffs), each uniform. A Clifford unitary permutes the stabilizer
/// states, so the law of C|s> is the law of |s> for every Clifford C.
///
/// Args: n >= 1 qudits, p >= 2 prime, rng the engine drawn from.
/// Returns: the p^n amplitudes. Throws std::invalid_argument when p^n does not fit.
StateVector draw_uniform_stabilizer_state(int n, int p, Rng& rng);

/// A real stabilizer state of n qubits (real amplitudes, the states that real
/// Cliffords make from |0...0>) drawn uniformly from all of them (up to sign),
/// normalised: as draw_uniform_stabilizer_state, with signs for phases.
///
/// Args: n >= 1 qubits, rng the engine drawn from.
/// Returns: the 2^n amplitudes, with zero imaginary parts. Throws
/// std::invalid_argument when 2^n does not fit.
StateVector draw_uniform_real_stabilizer_state(int n, Rng& rng);

/// The fresh states of a decomposition search: draw_uniform_stabilizer_state, or
/// draw_uniform_real_stabilizer_state when `real`.
///
/// Args: n >= 1 qudits of prime dimension p; real only for p = 2.
/// Returns: the generator. Throws std::invalid_argument for real with p != 2.
BasisStateGenerator uniform_stabilizer_generator(int n, int p, bool real);

}  // namespace corvex
