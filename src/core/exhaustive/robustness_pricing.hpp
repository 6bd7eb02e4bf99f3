// The stabilizer states with the largest |tr(W sigma)| for a Hermitian operator W,
// by exhaustive enumeration: the pricing step, and the dual check, of the robustness
// of magic's column generation.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/base.hpp"
#include "core/exhaustive/canonical_states.hpp"
#include "core/exhaustive/ranked_state.hpp"
#include "core/runtime/interrupt.hpp"
#include "core/runtime/progress_meter.hpp"

namespace corvex {

/// One state of the result: its expectation tr(W sigma) = <s|W|s> (real, signed; value)
/// and its canonical parameters.
using PricedState = RankedState;

/// The order of the result, independent of thread timing: larger |value| first,
/// then smaller canonical id.
bool larger_expectation_first(const PricedState& a, const PricedState& b);

/// Outcome of largest_stabilizer_expectations.
struct ExpectationSearchResult {
  double largest = 0.0;              // max |tr(W sigma)| over every stabilizer state
  std::vector<PricedState> states;   // in larger_expectation_first order
  std::uint64_t states_searched = 0;  // each stabilizer state once
  double elapsed_seconds = 0.0;
};

/// Checks the arguments of largest_stabilizer_expectations before any work: p a
/// prime, n >= 0, a stabilizer-state count that fits 63 bits, `w` of p^(2n) finite
/// entries (row-major p^n x p^n) forming a Hermitian matrix (|W_ij - conj W_ji| at
/// most 1e-9 times the largest entry), count >= 1, min_value not NaN, threads >= 0,
/// and at most kMaxPricedAmplitudes amplitudes in the rows of the result.
/// Throws std::invalid_argument naming the failed condition.
void require_expectation_search_arguments(const StateVector& w, int n, int p, std::int64_t count, double min_value,
                                          int threads);

/// A range [first, last) of the search's work items, a slice of the search that a
/// cluster runs as one task (last is clamped to the number of items).
struct ExpectationItems {
  std::uint64_t first = 0;
  std::uint64_t last = UINT64_MAX;
};

/// The number of work items of the search over n qudits of dimension p (each support
/// of each dimension, cut into chunks of quadratic parts), larger dimensions first.
/// Throws std::invalid_argument for p not a prime or too many points.
std::uint64_t expectation_search_items(int n, int p);

/// The largest number of amplitudes (rows times p^n) a result may ask for: 2^27.
inline constexpr std::uint64_t kMaxPricedAmplitudes = std::uint64_t{1} << 27;

/// max over all stabilizer states sigma of |tr(W sigma)|, and the min(count, ...)
/// states with the largest |tr(W sigma)| that is at least min_value, in
/// larger_expectation_first order; over the states of the work items `items` only,
/// when given (a slice: the slices' results, merged, are the whole search's).
///
/// Each canonical state is visited once. On a support of dimension k (points
/// x(u) = shift + u G, u in F_p^k) a state's phase is f(u) = l.u + Q(u), and
/// tr(W sigma) = p^-k sum_v w^(l.v + Q(v)) chi(v, M v), where M is the symmetric
/// form of Q and chi(v, z) = sum_u w^(z.u) W[x(u), x(u + v)] (for qubits, phases in
/// quarter turns, with the analogous split). chi costs one transform per v and
/// support, and each quadratic part then prices its p^k linear parts with one more
/// transform: O(k) operations per state.
///
/// Runs on `threads` workers of the runtime's parallel_for (0: one per usable CPU); the
/// calling thread polls `interrupted` and reports to `progress`, and throws
/// SearchInterrupted once every worker has been joined.
/// Throws std::invalid_argument as require_expectation_search_arguments does.
ExpectationSearchResult largest_stabilizer_expectations(const StateVector& w, int n, int p, std::int64_t count,
                                                        double min_value = 0.0,
                                                        const InterruptCheck& interrupted = {},
                                                        const ProgressCallback& progress = {}, int threads = 0,
                                                        ExpectationItems items = {});

}  // namespace corvex
