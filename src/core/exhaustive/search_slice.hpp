// Slices of the exhaustive searches, for running them on many machines: a slice is
// one dimension k with a range of its canonical subspace blocks (or one block with
// a range of its first-fold choices). Each slice is searched on its own, from
// lower bounds found elsewhere, and the slices of a plan together cover every
// canonical state once and every parameterisation count exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/exhaustive/fold_search.hpp"
#include "core/base/base.hpp"
#include "core/runtime/interrupt.hpp"

namespace corvex {

/// The most slices a plan may be asked for: each is a task of its own.
inline constexpr std::uint64_t kMaxSlices = 1'000'000;

/// About `target_count` slices (at least one per dimension), but no more than
/// leave each about `min_slice_seconds` of modelled work (0: no such limit), covering every
/// canonical state of n qudits over p once, in order of k, then block, then
/// first-fold choice: each dimension gets a share of the slices in proportion to
/// its modelled cost (dimension_cost_model), cut into runs of equally many blocks,
/// or, with fewer blocks than slices, each block cut into equal ranges of its
/// first-fold choices. Throws std::invalid_argument as
/// require_search_space and states_per_dimension do for a target of p^n amplitudes,
/// for target_count outside 1..kMaxSlices, or for a min_slice_seconds that is negative or not finite.
std::vector<WorkItem> plan_slices(int n, int p, std::uint64_t target_count, double min_slice_seconds = 0.0);

/// Checks that `slice` is one the searches take for n qudits over p (a valid
/// search space, require_search_space): 0 <= k <= n,
/// first_block <= last_block <= the number of blocks of dimension k, first_choice
/// <= last_choice <= first_fold_choices(k, p), and choices other than all of them
/// only on a single block. Throws std::invalid_argument naming the failed bound.
void require_slice(int n, int p, const WorkItem& slice);

/// The parameterisations (as states_per_dimension counts them) that `slice`
/// covers. The N_k parameterisations of dimension k are shared among its
/// blocks x choices units in proportion, rounding at the units' boundaries, so the
/// counts of slices that tile dimension k add up to N_k exactly. Assumes a valid
/// slice (require_slice).
StateCount slice_state_count(int n, int p, const WorkItem& slice);

/// Shares a slice's bounds with the searches of other slices while it runs: called
/// with the slice's own best values, it returns the best values found elsewhere, with
/// which the slice then prunes as with the bounds it started from (a state within a
/// relative 1e-9 of them is still reached, so the result does not depend on when
/// they arrive). Which values these are is the slice search's to say.
using BoundExchange = std::function<std::vector<double>(const std::vector<double>& own)>;

/// How often a slice search calls its BoundExchange: often enough that a bound found
/// elsewhere soon prunes here, seldom enough that a remote exchange (a round trip of
/// milliseconds) costs little.
inline constexpr int kBoundExchangeMilliseconds = 250;

/// What search_slice_states did: the leaves (states) evaluated and the processor
/// time of its worker thread.
struct SliceWork {
  std::uint64_t leaves_evaluated = 0;
  double cpu_seconds = 0.0;
};

/// Searches the states of `slice` with a FoldSearch on one worker thread, sending
/// them to `sink`, while the calling thread asks `interrupted` about every
/// kInterruptPollMilliseconds; when it returns true the worker stops, is joined,
/// and SearchInterrupted is thrown. When given, `exchange_bounds` is called on the
/// same thread once before the worker starts, then about every
/// kBoundExchangeMilliseconds while it runs, to raise the sink's thresholds with
/// bounds found elsewhere.
/// A worker's exception, or one thrown by `interrupted` or `exchange_bounds`,
/// propagates once the worker has been joined. Assumes a valid slice and a scope
/// the target allows.
SliceWork search_slice_states(const StateVector& state, int n, int p, FoldScope scope, LeafSink& sink,
                              const WorkItem& slice, const InterruptCheck& interrupted,
                              const std::function<void()>& exchange_bounds = {});

}  // namespace corvex
