// The log lines of a verbose decomposition search: the line that names it, one per
// progress report, and the line of its outcome.
#pragma once

#include <cstdint>

#include "core/decomposition/decomposition_search.hpp"

namespace corvex {

/// The name of a reason to stop: "exact", "proposals" or "time".
const char* search_stop_name(SearchStop stop);

/// Writes the line that names a search for k states of n qudits of dimension p with
/// `config`: its replicas and threads, its cycles (cycle_lengths) and temperatures.
/// Args: config (checked by validate_decomposition_search), n, p, k.
void log_decomposition_search_start(const DecompositionSearchConfig& config, int n, int p, int k);

/// The SearchProgress of a verbose search for k states: a line per report with the
/// round, the proposals, the seconds and the best relative residual.
/// Args: k. Returns: the callback.
SearchProgress decomposition_round_log(int k);

/// Writes the line of a search's outcome: its best relative residual, why it
/// stopped, its proposals, cycles and seconds.
/// Args: result, the search's; k.
void log_decomposition_search_end(const DecompositionSearchResult& result, int k);

}  // namespace corvex
