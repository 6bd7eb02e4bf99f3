// The trace of a decomposition search: one point per round in which a best fell.
#include "core/decomposition/search_trace.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace corvex {

void SearchTrace::note_round(const std::vector<std::int64_t>& round_proposals, const std::vector<double>& round_best) {
  if (round_proposals.size() != round_best.size() || round_best.empty() ||
      (!replica_best.empty() && replica_best.back().size() != round_best.size())) {
    throw std::invalid_argument("a search trace needs one proposal count and one best per replica in every round.");
  }
  // A point equal in bests to the one before it only marks how far the plateau
  // reached: move it on instead of adding another.
  const std::size_t points = replica_best.size();
  const bool plateau = points >= 2 && replica_best[points - 1] == replica_best[points - 2] &&
                       replica_best[points - 1] == round_best;
  if (!plateau) {
    proposals.emplace_back();
    best.emplace_back();
    replica_proposals.emplace_back();
    replica_best.push_back(round_best);
  }
  proposals.back() = std::accumulate(round_proposals.begin(), round_proposals.end(), std::int64_t{0});
  best.back() = *std::min_element(round_best.begin(), round_best.end());
  replica_proposals.back() = round_proposals;
}

}  // namespace corvex
