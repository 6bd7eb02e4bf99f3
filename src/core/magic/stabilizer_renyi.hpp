// The stabilizer Renyi entropies M_alpha and the linear stabilizer entropy of a pure
// state, from every Weyl expectation value.
#pragma once

#include <cstddef>
#include <vector>

#include "core/base/state_vector.hpp"
#include "core/runtime/interrupt.hpp"
#include "core/runtime/progress_meter.hpp"

namespace corvex {

/// The entropies of one state, in natural logarithms.
struct StabilizerEntropies {
  /// M_alpha for each requested alpha, in order.
  std::vector<double> entropies;
  /// M_lin = 1 - p^n sum_P Xi_P^2.
  double linear_entropy = 0.0;
};

/// M_alpha = (1 - alpha)^(-1) log sum_P Xi_P^alpha - n log p with Xi_P =
/// |<psi|P|psi>|^2 / p^n over the p^(2n) Weyl operators P; alpha = 1 is the limit
/// -sum_P Xi_P log Xi_P - n log p. With e_P = |<psi|P|psi>|^2 (sum_P e_P = p^n),
/// computed as (log S - n log p) / (1 - alpha) with S = sum_P e_P^alpha >= 1 (the
/// identity contributes 1), finite for any alpha; within 0.5 of alpha = 1, where
/// S nears p^n and the difference cancels, as log1p(T / p^n) / (1 - alpha) with
/// T = S - p^n = sum_P e_P (e_P^(alpha - 1) - 1) by expm1. Expectations below the
/// rounding of the transforms (|<psi|P|psi>| < 16 (n + 1) eps) count as 0: raised to
/// a small alpha, rounding noise would count as support (for alpha = 1 they are
/// kept, their e log e being below 1e-24 each). One pass over the X-parts
/// serves every alpha; rows a and -a of odd p hold the same values, so only one of
/// each pair is computed. Partial sums are kept per row and added in row order, so
/// the result does not depend on the number of threads.
///
/// Args:
///   state: p^n amplitudes, normalised here (normalized_state_input).
///   n, p: qudits and their (prime) dimension.
///   alphas: the orders, each finite and > 0.
///   threads: workers (0: every usable processor).
///   interrupted, progress: as for the searches.
/// Returns: the entropies and the linear entropy.
/// Throws std::invalid_argument on a bad state, alpha or thread count;
/// SearchInterrupted when interrupted.
StabilizerEntropies stabilizer_renyi_entropies(const StateVector& state, int n, int p,
                                               const std::vector<double>& alphas, int threads,
                                               const InterruptCheck& interrupted, const ProgressCallback& progress);

/// The number of rows of the pass of stabilizer_renyi_entropies: p^n for p = 2,
/// (p^n + 1) / 2 for odd p (a = 0 and one of each pair {a, -a}).
/// Args: n, p (p^n checked to fit). Returns: the count.
/// Throws std::invalid_argument when p^n overflows.
std::size_t stabilizer_renyi_row_count(int n, int p);

/// The pass of stabilizer_renyi_entropies over rows [first, last) only (a slice for
/// another process or machine): for each row, its weighted sum per alpha and then
/// its sum for the linear entropy, as the whole pass computes them. Added up in row
/// order over every row, the sums are the totals of the whole pass, to the bit.
///
/// Args: as stabilizer_renyi_entropies, and the slice first <= last <= the row count.
/// Returns: (last - first) x (alphas + 1) values, row by row.
/// Throws std::invalid_argument on a bad state, alpha, thread count or slice;
/// SearchInterrupted when interrupted.
std::vector<double> stabilizer_renyi_row_sums(const StateVector& state, int n, int p,
                                              const std::vector<double>& alphas, std::size_t first,
                                              std::size_t last, int threads, const InterruptCheck& interrupted,
                                              const ProgressCallback& progress);

/// The entropies from the totals of every row's sums (stabilizer_renyi_row_sums,
/// added up in row order).
/// Args: alphas + 1 totals, the alphas, n, p. Returns: the entropies.
/// Throws std::invalid_argument on a bad alpha or number of totals.
StabilizerEntropies stabilizer_entropies_from_totals(const std::vector<double>& totals,
                                                     const std::vector<double>& alphas, int n, int p);

}  // namespace corvex
