// The fast exhaustive search for the largest fidelity |<phi|psi>|^2 of a state with
// the stabilizer states. It visits each stabilizer state once, in canonical form
// (canonical_states.hpp), by the folding branch and bound of fold_search.hpp on the
// worker pool of search_pool.hpp, and reports like the straightforward search of
// reference_search.hpp, with the same maxima and counts (search_driver.hpp).
#pragma once

#include "core/exhaustive/fold_search.hpp"
#include "core/exhaustive/search_slice.hpp"
#include "core/runtime/progress_meter.hpp"
#include "core/exhaustive/search_driver.hpp"
#include "core/base/base.hpp"
#include "core/runtime/interrupt.hpp"

namespace corvex {

/// The maximum fidelity over every stabilizer state, per subspace dimension k =
/// 0..n, searched on `threads` worker threads (0: one per usable CPU):
/// each state is visited once in canonical form, and a branch and bound skips the
/// phases that cannot beat the best fidelity already found for the same k. The
/// counts are those of the parameterisation (states_per_dimension), added as the
/// work completes. The extent bounds (result and log) are ceil(1/F) clamped to the
/// 32-bit range, where 1/F less than a relative 1e-9 above an integer counts as
/// that integer, so that rounding in F never overstates them. Writes the header,
/// total, "New best", per-k and summary lines (and, above 1000000 states, a
/// progress line about every 5 seconds) to the log (write_log). `state` is not
/// normalised.
/// The calling thread waits for the workers and asks `interrupted` about every
/// kInterruptPollMilliseconds; when it returns true the workers stop, every thread
/// is joined and SearchInterrupted is thrown. `progress` is called on the same
/// thread with the share of the estimated processor time done (see FoldSearchPool).
/// With `first_bound`, each dimension starts pruning at the best state of a quick
/// local search (first_bounds.hpp) instead of at 0: the maxima and counts are the
/// same, the leaves evaluated fewer (false: the search as it was, for comparisons).
/// Throws std::invalid_argument, before any output, when
/// require_fidelity_search(state.size(), n, p) fails or an amplitude is not
/// finite; a failure to allocate or to
/// start a thread propagates once every started thread has been joined.
FidelitySearchResult max_stabilizer_fidelity(const StateVector& state, int n, int p,
                                             const InterruptCheck& interrupted = {},
                                             const ProgressCallback& progress = {}, int threads = 0,
                                             bool first_bound = true);

/// Checks, before any work, what an exhaustive search over a target of `length`
/// amplitudes needs: require_search_space, counts that fit (states_per_dimension),
/// and the memory of the search's `threads` threads (0: one per usable CPU) and
/// `extra_bytes` more (a caller's copy of the target, its result rows) available
/// (require_search_memory).
/// Throws std::invalid_argument naming the failed condition.
void require_fidelity_search(std::size_t length, int n, int p, std::uint64_t extra_bytes = 0, int threads = 0);

/// Checks the lower bounds a slice starts from, or receives from its exchange: n + 1
/// finite, nonnegative values. `name` names them in the message.
/// Throws std::invalid_argument naming the failed condition.
void require_lower_bounds(const std::vector<double>& lower_bounds, int n, const char* name = "lower_bounds");

/// Outcome of max_fidelity_in_slice.
struct SliceMaxima {
  std::vector<double> f_max_per_k;     // per k = 0..n, the largest fidelity of the slice's states that beat the bound (else 0)
  StateCount states = 0;               // parameterisations covered (slice_state_count)
  std::uint64_t leaves_evaluated = 0;  // states whose fidelity was computed
  double elapsed_seconds = 0.0;        // wall time
  double cpu_seconds = 0.0;            // processor time of the search
};

/// The largest fidelities of the states of one slice (search_slice.hpp), pruning
/// from the start at `lower_bounds` (per k = 0..n; fidelities of stabilizer states
/// found elsewhere, or 0). A state within a relative 1e-9 of its bound is still
/// reached, so the maximum over the slices of a plan, whatever bounds each started
/// from, equals max_stabilizer_fidelity's f_max_per_k. The search runs on one
/// worker thread; writes nothing. `interrupted` is polled as
/// max_stabilizer_fidelity polls it (SearchInterrupted once the worker has ended).
/// When given, `exchange` is called as search_slice_states says with the slice's own
/// largest fidelity per k so far (0 where none beat the bound), and returns n + 1
/// lower bounds found elsewhere, which raise the pruning as `lower_bounds` does;
/// f_max_per_k stays the slice's own.
/// Throws std::invalid_argument as max_stabilizer_fidelity does, for a slice that
/// require_slice refuses, or for lower bounds (given, or returned by the exchange)
/// that require_lower_bounds refuses; what the exchange throws propagates, once the
/// worker has ended.
SliceMaxima max_fidelity_in_slice(const StateVector& state, int n, int p, const WorkItem& slice,
                                  const std::vector<double>& lower_bounds, const InterruptCheck& interrupted = {},
                                  const BoundExchange& exchange = {});

}  // namespace corvex
