// The sequential twin of parallel_for: the same loop on the calling thread, for
// callers and tests that want it without threads.
#pragma once

#include <cstddef>

#include "core/runtime/loop_settings.hpp"

namespace corvex {

/// Runs body(item, 0) for item = 0, 1, ..., items - 1 in order on the calling
/// thread, as parallel_for would with one worker: between items, about every
/// kInterruptPollMilliseconds, it reports the share done and asks
/// settings.interrupted. settings.threads is checked as parallel_for checks it, not
/// used; settings.stop is never raised, since no item runs beside the loop.
/// Args: items, the number of items; settings; body.
/// Returns once every item is done, after reporting (1, 0).
/// Throws std::invalid_argument for a negative thread count, before any item runs;
/// SearchInterrupted when settings.interrupted asks to stop, or what the progress
/// callback throws; what a body throws (the lowest failing item's, as for
/// parallel_for), at once.
void sequential_for(std::size_t items, const LoopSettings& settings, const LoopBody& body);

}  // namespace corvex
