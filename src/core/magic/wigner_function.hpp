// The discrete Wigner function of a state or density matrix of odd-prime qudits
// (Gross's phase-space point operators) and the mana log sum_u |W(u)|.
#pragma once

#include <cstddef>
#include <vector>

#include "core/base/state_vector.hpp"
#include "core/runtime/interrupt.hpp"
#include "core/runtime/progress_meter.hpp"

namespace corvex {

/// A state or density matrix whose Wigner function is wanted.
///
/// W(a, b) = p^(-n) tr(A_(a,b) rho) over the phase-space points (a, b) of
/// Z_p^n x Z_p^n, with A_0 |y> = |-y> and A_(a,b) = D A_0 D^dagger, D = X^a Z^b:
/// A_(a,b) |y> = w^(2 b . (a - y)) |2a - y>. So
/// W(a, b) = p^(-n) sum_t rho(a + t, a - t) w^(-2 b . t): row a is one Fourier
/// transform of t -> rho(a + t, a - t), read at the points -2b; the transforms are
/// real, so that one complex transform serves two rows.
struct PhaseSpaceInput {
  /// The p^n amplitudes of a pure state (unit norm), or the p^n x p^n entries
  /// (row-major) of a density matrix.
  std::vector<Complex> entries;
  bool density_matrix = false;
  int n = 0;
  int p = 3;
};

/// A checked input: a pure state is normalised (normalized_state_input), a density
/// matrix is checked (check_density_matrix with `tolerance`) and replaced by its
/// Hermitian part (rho + rho^dagger) / 2; p must be an odd prime.
/// Args: entries as above, whether they form a density matrix, n, p, the tolerance.
/// Returns: the input. Throws std::invalid_argument naming the failed check; for
/// p = 2 "the discrete Wigner function and mana need an odd prime p; ...".
PhaseSpaceInput phase_space_input(std::vector<Complex> entries, bool density_matrix, int n, int p, double tolerance);

/// Every value W(a, b), row a (position) by row, b (momentum) within the row:
/// p^(2n) values. Runs its rows on the runtime's workers.
/// Args: the input, threads, interrupted, progress. Returns: the values.
/// Throws std::invalid_argument on a bad thread count, SearchInterrupted when interrupted.
std::vector<double> wigner_function(const PhaseSpaceInput& input, int threads, const InterruptCheck& interrupted,
                                    const ProgressCallback& progress);

/// The mana log sum_u |W(u)| (natural logarithm), without storing W.
/// Args and throws as wigner_function. Returns: the mana (>= 0; 0 for states with a
/// non-negative Wigner function, the stabilizer states among them).
double mana(const PhaseSpaceInput& input, int threads, const InterruptCheck& interrupted,
            const ProgressCallback& progress);

/// The rows of the mana's sum (a slice for another process or machine):
/// p^n sum_b |W(a, b)| for each position a in [first, last), first even (rows are
/// transformed two at a time, paired as in the whole run). Added up in row order
/// over every row, the sums are the whole run's total, to the bit.
/// Args: the input, the slice, threads, interrupted, progress.
/// Returns: last - first sums. Throws std::invalid_argument on a bad slice or thread
/// count, SearchInterrupted when interrupted.
std::vector<double> mana_row_sums(const PhaseSpaceInput& input, std::size_t first, std::size_t last, int threads,
                                  const InterruptCheck& interrupted, const ProgressCallback& progress);

/// The mana log(total / p^n), at least 0, from the total of every row's sum.
/// Args: the total, n, p (p^n as checked by phase_space_input). Returns: the mana.
double mana_from_total(double total, int n, int p);

}  // namespace corvex
