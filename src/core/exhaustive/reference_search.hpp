// The straightforward exhaustive search: every parameterisation of every subspace
// dimension evaluated by p^k multiply-adds. Slow, and kept as the reference that
// the fast search is checked against.
#pragma once

#include <cstdint>
#include <vector>

#include "core/exhaustive/search_driver.hpp"
#include "core/exhaustive/stabilizer_parameters.hpp"

namespace corvex {

/// The straightforward fidelity |<phi|psi>|^2 of `state` with the one state given by
/// its parameterisation: `pivots` (k ascending columns in 0..n-1), the generator,
/// shift and phase indices (each taken modulo its range). This is the evaluation
/// that the search's workers run; faster searches are checked against it.
/// Throws std::invalid_argument when require_search_space fails or the pivots are
/// not strictly ascending inside 0..n-1.
double parameterisation_fidelity(const StateVector& state, int n, int p, const std::vector<int>& pivots,
                                 std::uint64_t generator_index, std::uint64_t shift_index,
                                 std::uint64_t phase_index);

/// The straightforward search with the same results and lines as
/// max_stabilizer_fidelity: it evaluates every parameterisation of every subspace
/// dimension, p^k multiply-adds each, starting its threads per subspace.
/// Throws as max_stabilizer_fidelity does.
FidelitySearchResult max_stabilizer_fidelity_reference(const StateVector& state, int n, int p);

}  // namespace corvex
