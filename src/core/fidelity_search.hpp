// Exhaustive search for the largest fidelity |<phi|psi>|^2 of a state with the
// phase-polynomial states: a uniform superposition over an affine subspace of
// F_p^n with polynomial phases, enumerated over every parameterisation.
//
// A parameterisation of subspace dimension k is fixed by a pivot set (k of the n
// columns), a generator index (the free-column entries of the k generator rows),
// a shift index (the free-column entries of the shift) and a phase index (the
// polynomial's coefficients). The same state may be reached from several
// parameterisations; the counts report every parameterisation.
//
// The straightforward search evaluates every parameterisation. The fast search
// visits each stabilizer state once, in canonical form (a subspace basis in reduced
// echelon form, a shift zero on its pivot columns, one quadratic-form phase), by a
// branch and bound over folds of the amplitudes; both give the same maxima.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <vector>

#include "core/state_ops.hpp"

namespace corvex {

/// Outcome of max_stabilizer_fidelity.
struct FidelitySearchResult {
  double f_max = 0.0;                      // best fidelity over all k
  std::int32_t extent_lb = 0;              // ceil(1 / f_max) if f_max > 1e-15, else 0 (see below)
  std::vector<double> f_max_per_k;         // best fidelity per subspace dimension k = 0..n
  std::vector<std::int64_t> states_per_k;  // parameterisations checked per k
  std::int64_t total_states = 0;           // parameterisations checked in all
  double elapsed_seconds = 0.0;            // wall time of the enumeration
};

/// Checks that a search over n qudits of dimension p can run on `state`: n >= 0,
/// p a prime, p^n < 2^31 (point indices are 32-bit), the length equals p^n and every
/// amplitude is finite.
/// Throws std::invalid_argument with a message naming the failed condition.
void require_search_space(const StateVector& state, int n, int p);

/// The number N_k of parameterisations of subspace dimension k, for k = 0..n:
/// Z_k * C(n, k) * p^(k(n-k)) * p^(n-k), with Z_k the number of phase indices.
/// Throws std::invalid_argument when n < 0, p < 2, p^n >= 2^31, or the sum of the
/// N_k does not fit a signed 64-bit count (the message gives its approximate size).
std::vector<std::int64_t> states_per_dimension(int n, int p);

/// The straightforward fidelity |<phi|psi>|^2 of `state` with the one state given by
/// its parameterisation: `pivots` (k ascending columns in 0..n-1), the generator,
/// shift and phase indices (each taken modulo its range). This is the evaluation
/// that the search's workers run; faster searches are checked against it.
/// Throws std::invalid_argument when require_search_space fails or the pivots are
/// not strictly ascending inside 0..n-1.
double parameterisation_fidelity(const StateVector& state, int n, int p, const std::vector<int>& pivots,
                                 std::uint64_t generator_index, std::uint64_t shift_index,
                                 std::uint64_t phase_index);

/// The maximum fidelity over every stabilizer state, per subspace dimension k =
/// 0..n, searched on a fixed set of worker threads (the hardware thread count):
/// each state is visited once in canonical form, and a branch and bound skips the
/// phases that cannot beat the best fidelity already found for the same k. The
/// counts are those of the parameterisation (states_per_dimension), added as the
/// work completes. The extent bounds (result and log) are ceil(1/F) clamped to the
/// 32-bit range, where 1/F less than a relative 1e-9 above an integer counts as
/// that integer, so that rounding in F never overstates them. Writes the header,
/// total, "New best", per-k and summary lines (and, above 1000000 states, a
/// progress line about every 5 seconds) to std::cerr. `state` is not normalised.
/// The calling thread waits for the workers and asks `interrupted` about every
/// kInterruptPollMilliseconds; when it returns true the workers stop, every thread
/// is joined and SearchInterrupted is thrown.
/// Throws std::invalid_argument, before any output, when require_search_space or
/// states_per_dimension fails; a failure to allocate or to start a thread
/// propagates once every started thread has been joined.
FidelitySearchResult max_stabilizer_fidelity(const StateVector& state, int n, int p,
                                             const InterruptCheck& interrupted = {});

/// The straightforward search with the same results and lines: it evaluates every
/// parameterisation of every subspace dimension, p^k multiply-adds each, starting
/// its threads per subspace. Kept as the oracle of the fast search.
/// Throws as max_stabilizer_fidelity does.
FidelitySearchResult max_stabilizer_fidelity_reference(const StateVector& state, int n, int p);

/// Calls visit(k, amplitudes) once for every stabilizer state of n qudits, in the
/// canonical form the fast search enumerates: p^n * prod_{k=1..n} (p^k + 1) states,
/// each normalised, with amplitude 1/sqrt(p^k) at the subspace's first point.
/// Throws std::invalid_argument when p is not a prime or states_per_dimension fails.
void for_each_canonical_state(int n, int p, const std::function<void(int k, const StateVector& amplitudes)>& visit);

/// Writes one progress line of a search that has checked `checked` of `total`
/// states in `elapsed_seconds` with best fidelity `best_fidelity`: percentage,
/// counts, rate, estimated time left, best F. Values too large for 64-bit integers
/// are clamped. Throws nothing of its own.
void write_progress_line(std::ostream& out, std::int64_t checked, std::int64_t total, double elapsed_seconds,
                         double best_fidelity);

}  // namespace corvex
