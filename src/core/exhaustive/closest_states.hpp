// The stabilizer states closest to a vector: the largest overlaps |<s|target>|^2,
// found by the same branch and bound as the maximum search, pruning at the
// count-th best overlap found so far. This prices stabilizer states for column
// generation, so the target need not be normalised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/exhaustive/canonical_states.hpp"
#include "core/exhaustive/fold_search.hpp"
#include "core/exhaustive/ranked_state.hpp"
#include "core/exhaustive/search_slice.hpp"
#include "core/runtime/progress_meter.hpp"
#include "core/base/base.hpp"
#include "core/runtime/interrupt.hpp"

namespace corvex {

/// One state of the result: its overlap |<s|target>|^2 (value) and its canonical
/// parameters.
using ClosestState = RankedState;

/// The order of the result, which makes it independent of thread timing: larger
/// overlap first, then smaller canonical id.
bool closer_first(const ClosestState& a, const ClosestState& b);

/// Outcome of closest_stabilizer_states.
struct ClosestStatesResult {
  std::vector<ClosestState> states;  // in closer_first order
  StateCount total_states = 0;       // parameterisations searched, as max_stabilizer_fidelity counts them
  double elapsed_seconds = 0.0;      // wall time of the search
};

/// The number of stabilizer states of n qudits, p^n * prod_{k=1..n} (p^k + 1),
/// saturated at UINT64_MAX. Throws nothing.
std::uint64_t stabilizer_state_count(int n, int p);

/// The largest number of amplitudes (rows times p^n) a result may ask for: 2^27,
/// 2 GiB of complex doubles.
inline constexpr std::uint64_t kMaxResultAmplitudes = std::uint64_t{1} << 27;

/// Checks the arguments of closest_stabilizer_states, before any work: those of
/// max_stabilizer_fidelity (require_search_space, states_per_dimension; the phases of
/// a subspace then fit the 128 bits of a CanonicalStateId), finite
/// amplitudes, count >= 1, a min_overlap that is not NaN, at most
/// kMaxResultAmplitudes in min(count, stabilizer_state_count) rows of p^n, and the
/// memory of the search's `threads` threads (0: one per usable CPU) and the rows
/// (require_search_memory).
/// Throws std::invalid_argument naming the failed condition.
void require_closest_states_arguments(const StateVector& target, int n, int p, std::int64_t count,
                                      double min_overlap, int threads = 0);

/// The min(count, stabilizer_state_count(n, p)) stabilizer states with the largest
/// overlap |<s|target>|^2, in closer_first order; with min_overlap > 0 only those
/// whose overlap is at least min_overlap (so possibly fewer). The first overlap
/// equals the F_max of max_stabilizer_fidelity. Each state is searched once, in
/// canonical form, on the workers of the maximum search (`threads` of them, 0: one
/// per usable CPU); a node is skipped
/// when its bound is below the count-th best overlap found so far (or below
/// min_overlap) by more than a relative 1e-9, so that rounding never loses a tie
/// and the result does not depend on thread timing. `target` is not normalised.
/// Writes no header or summary; above 1000000 parameterisations, a progress line
/// to the log (write_log) about every 5 seconds. The calling thread polls `interrupted` as
/// max_stabilizer_fidelity does and throws SearchInterrupted once every thread has
/// been joined; it reports to `progress` as max_stabilizer_fidelity does.
/// With `first_bound` and count at most kFirstBoundLargestCount, the search
/// starts pruning at the count-th best of the distinct states a quick local search
/// found (first_bounds.hpp), when it found that many: the list is the same
/// (false: the search as it was, for comparisons).
/// Throws std::invalid_argument as require_closest_states_arguments does; a
/// failure to allocate or to start a thread propagates once every started thread
/// has been joined.
ClosestStatesResult closest_stabilizer_states(const StateVector& target, int n, int p, std::int64_t count,
                                              double min_overlap = 0.0, const InterruptCheck& interrupted = {},
                                              const ProgressCallback& progress = {}, int threads = 0,
                                              bool first_bound = true);

/// The largest count for which closest_stabilizer_states runs the local search:
/// it finds a few dozen distinct states, so a larger list gains nothing from it.
inline constexpr std::int64_t kFirstBoundLargestCount = 16;

/// Outcome of closest_states_in_slice.
struct ClosestSlice {
  std::vector<ClosestState> states;  // in closer_first order
  StateCount states_covered = 0;     // parameterisations covered (slice_state_count)
  double elapsed_seconds = 0.0;      // wall time
  double cpu_seconds = 0.0;          // processor time of the search
};

/// The closest states among those of one slice (search_slice.hpp): at most
/// min(count, stabilizer_state_count) of them, in closer_first order, each with
/// overlap at least min_overlap, pruning from the start at `lower_bound` (an
/// overlap that count stabilizer states found elsewhere reach, or 0). With bounds
/// that hold, merging the lists of the slices of a plan in closer_first order
/// (a state listed by two slices counted once: for a real qubit target a complex
/// state is priced from both of its real partners) and keeping the first
/// min(count, ...) gives closest_stabilizer_states' list. Runs on one worker thread
/// and writes nothing; `interrupted` is polled as closest_stabilizer_states polls it.
/// When given, `exchange` is called as search_slice_states says with one value, the
/// overlap the slice's own list reaches once it holds its min(count, ...) states (else
/// 0), and returns one value, an overlap that count stabilizer states found elsewhere
/// reach, which raises the pruning as `lower_bound` does.
/// Throws std::invalid_argument as require_closest_states_arguments and
/// require_slice do, or for a lower_bound (given, or returned by the exchange) that
/// is negative or not finite, or an exchange that does not return one value; what the
/// exchange throws propagates, once the worker has ended.
ClosestSlice closest_states_in_slice(const StateVector& target, int n, int p, const WorkItem& slice,
                                     std::int64_t count, double min_overlap, double lower_bound,
                                     const InterruptCheck& interrupted = {}, const BoundExchange& exchange = {});

}  // namespace corvex
