// The loop that runs and reduces: parallel_for over the items, each item's partial
// result combined into the total in item order, whatever the thread count.
#pragma once

#include "core/runtime/ordered_reduction.hpp"
#include "core/runtime/parallel_for.hpp"

namespace corvex {

/// parallel_reduce(items, settings, identity, fold, combine) runs fold(partial,
/// item, worker) for every item in [0, items) as parallel_for runs its body, each
/// into a fresh copy of `identity`, and combines the partials: total = identity,
/// then combine(total, partial of item) for items 0, 1, ... in order (one call at a
/// time, on a worker thread). The result is therefore the same whatever the thread
/// count and the scheduling, and sequential_reduce's.
/// Args: items; settings (as for parallel_for); identity, the empty result (its type
/// is the result's); fold, the work of one item into its partial; combine, the
/// addition of a partial.
/// Returns: the total.
/// Throws as parallel_for does; when folds throw, combine has been called for
/// exactly the items below the lowest failing one, and that item's exception
/// propagates.
inline constexpr ReduceInItemOrder<parallel_for> parallel_reduce{};

}  // namespace corvex
