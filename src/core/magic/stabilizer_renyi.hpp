// The stabilizer Renyi entropies M_alpha and the linear stabilizer entropy of a pure
// state, from every Weyl expectation value.
#pragma once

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
/// a small alpha, rounding noise would count as support. One pass over the X-parts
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

}  // namespace corvex
