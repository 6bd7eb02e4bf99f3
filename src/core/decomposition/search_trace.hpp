// The trace of a decomposition search: the best relative residual against the
// proposals made, per replica and over all replicas, kept small enough to plot.
#pragma once

#include <cstdint>
#include <vector>

namespace corvex {

/// The best relative residuals of a search after its rounds. A point is kept for
/// every round in which some replica's best fell, and for the latest round (which
/// replaces the previous point when nothing fell in between), so that the trace
/// grows with the improvements, not with the rounds, and always ends at the last
/// round recorded.
class SearchTrace {
 public:
  /// Records a round.
  /// Args: proposals[r] and best[r], replica r's own proposals so far and its best
  ///   relative residual; both of the same length in every call.
  /// Throws std::invalid_argument when the lengths differ from each other or from
  /// those of the first call.
  void note_round(const std::vector<std::int64_t>& proposals, const std::vector<double>& best);

  /// Per point: the proposals of all replicas together, and the lowest best.
  std::vector<std::int64_t> proposals;
  std::vector<double> best;
  /// Per point, per replica: its own proposals and its best.
  std::vector<std::vector<std::int64_t>> replica_proposals;
  std::vector<std::vector<double>> replica_best;
};

}  // namespace corvex
