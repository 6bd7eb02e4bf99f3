// The log lines of a verbose decomposition search.
#include "core/decomposition/decomposition_search_log.hpp"

#include <iomanip>

#include "core/runtime/log_sink.hpp"

namespace corvex {

// Turns a decomposition search's settings, progress and result into log lines. The start and end
// lines frame those written by the callback from decomposition_round_log, and each carries k to
// tell searches apart. No state is kept between calls, and a stop value outside the listed cases
// prints as "unknown".
const char* search_stop_name(SearchStop stop) {
  switch (stop) {
    case SearchStop::exact: return "exact";
    case SearchStop::proposals: return "proposals";
    case SearchStop::time: return "time";
  }
  return "unknown";
}

// Cycle and stall lengths depend on n, p and k as well as the config, so they are computed here.
void log_decomposition_search_start(const DecompositionSearchConfig& config, int n, int p, int k) {
  const auto [cycle, stall] = cycle_lengths(config, n, p, k);
  log_line("Decomposition search for k=", k, " (n=", n, ", p=", p, "): ", config.num_replicas, " replicas on ",
           decomposition_search_threads(config), " threads, cycles of ", cycle, " proposals from temperature ",
           config.max_temperature, " to ", config.min_temperature, ", restart after ", stall, " without progress");
}

// Captures k by value, so the callback stays valid after this returns. Precision set for the
// seconds would carry over to the residual without the second setprecision.
SearchProgress decomposition_round_log(int k) {
  return [k](std::int64_t rounds, std::int64_t proposals, double seconds, double best) {
    log_line("  k=", k, " round ", rounds, ": ", proposals, " proposals, ", std::setprecision(3), seconds,
             " s, best residual ", std::setprecision(6), best);
  };
}

// The residual is written before setprecision(3), so the shorter precision affects the seconds but
// not the residual.
void log_decomposition_search_end(const DecompositionSearchResult& result, int k) {
  log_line("Finished search for k=", k, ": best residual ", result.relative_residual, " (", search_stop_name(result.stop),
           ") after ", result.proposals, " proposals, ", result.cycles, " cycles, ", std::setprecision(3),
           result.seconds, " s");
}

}  // namespace corvex
