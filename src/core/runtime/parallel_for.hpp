// The loop of the searches whose work is a list of independent items: run a body
// over every item on the runtime's workers, with progress, interrupts and the join
// on every way out.
#pragma once

#include <cstddef>

#include "core/runtime/loop_settings.hpp"

namespace corvex {

/// Runs body(item, worker) once for every item in [0, items) on
/// loop_workers(items, settings.threads) workers, which take the items in index
/// order as they become free, while the calling thread reports the share done to
/// settings.progress and asks settings.interrupted (see LoopSettings). The body may
/// run on any worker and in any order; it writes only what belongs to its item and
/// to its worker.
/// Args: items, the number of items; settings; body.
/// Returns once every item is done, after reporting (1, 0).
/// Throws std::invalid_argument for a negative thread count, before any item runs;
/// SearchInterrupted when settings.interrupted asks to stop, or what the progress
/// callback throws, once every worker has been joined; when bodies throw, the
/// exception of the lowest failing item, once every item below it has ended and
/// every worker has been joined (no item above it starts).
void parallel_for(std::size_t items, const LoopSettings& settings, const LoopBody& body);

}  // namespace corvex
