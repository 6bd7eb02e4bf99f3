// Tests of the decomposition search's trace: the points kept, and the trace of a run.
#include "core/decomposition/search_trace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "core/decomposition/decomposition_search.hpp"
#include "module/decomposition/basis_state_generator.hpp"

namespace corvex {
namespace {

// Proposal counts are summed over the replicas and the best value is their minimum, so the five
// rounds have totals 20, 40, 60, 80 and 95. The second round repeats the first one's values and
// adds a point; the third repeats them again and overwrites that point, so 40 disappears and four
// points remain.
TEST(SearchTrace, KeepsEachFallAndMovesTheEndOfAPlateau) {
  SearchTrace trace;
  trace.note_round({10, 10}, {0.9, 0.8});
  trace.note_round({20, 20}, {0.9, 0.8});  // nothing fell: marks the plateau
  trace.note_round({30, 30}, {0.9, 0.8});  // moves that mark on
  trace.note_round({40, 40}, {0.5, 0.8});  // replica 0 fell
  trace.note_round({50, 45}, {0.5, 0.8});
  EXPECT_EQ(trace.proposals, (std::vector<std::int64_t>{20, 60, 80, 95}));
  EXPECT_EQ(trace.best, (std::vector<double>{0.8, 0.8, 0.5, 0.5}));
  ASSERT_EQ(trace.replica_best.size(), 4u);
  EXPECT_EQ(trace.replica_best[2], (std::vector<double>{0.5, 0.8}));
  EXPECT_EQ(trace.replica_proposals[1], (std::vector<std::int64_t>{30, 30}));
  EXPECT_EQ(trace.replica_proposals[3], (std::vector<std::int64_t>{50, 45}));
}

// The two lists must have equal length, must not be empty, and must match the replica count of the
// rounds already kept. The first two refusals come before any accepted round, so the round of two
// replicas also shows that a refused call does not fix the count.
TEST(SearchTrace, RefusesRoundsOfAnotherNumberOfReplicas) {
  SearchTrace trace;
  EXPECT_THROW(trace.note_round({1}, {0.5, 0.4}), std::invalid_argument);
  EXPECT_THROW(trace.note_round({}, {}), std::invalid_argument);
  trace.note_round({1, 1}, {0.5, 0.4});
  EXPECT_THROW(trace.note_round({1, 1, 1}, {0.5, 0.4, 0.3}), std::invalid_argument);
}

TEST(SearchTrace, OfARunEndsAtItsResultAndNeverRises) {
  StateVector target(16);
  for (std::size_t i = 0; i < target.size(); ++i) target[i] = Complex(1.0 + i, 0.5 * i - 1.0);
  DecompositionSearchConfig config;
  // With 3 replicas and sweeps of 100 this gives 6000 / (3 * 100) = 20 rounds, the limit checked
  // at the end.
  config.max_proposals = 6000;
  config.num_replicas = 3;
  config.sweep_length = 100;
  const auto result = run_decomposition_search(config, target, 4, 2, 2, 5, module::make_basis_state_generator(4, 2, -1));
  const SearchTrace& trace = result.trace;
  // The back() calls below are undefined on an empty vector, so the test has to stop here.
  ASSERT_FALSE(trace.best.empty());
  EXPECT_EQ(trace.proposals.back(), result.proposals);
  EXPECT_EQ(trace.best.back(), result.relative_residual);
  EXPECT_TRUE(std::is_sorted(trace.proposals.begin(), trace.proposals.end()));
  // Sorted when read backwards means never rising when read forwards; equal neighbours pass, as
  // the two ends of a plateau need.
  EXPECT_TRUE(std::is_sorted(trace.best.rbegin(), trace.best.rend()));
  for (std::size_t i = 0; i < trace.best.size(); ++i) {
    ASSERT_EQ(trace.replica_best[i].size(), 3u);
    EXPECT_EQ(trace.best[i], *std::min_element(trace.replica_best[i].begin(), trace.replica_best[i].end()));
  }
  // 20 rounds; a point per round at most.
  EXPECT_LE(trace.best.size(), 20u);
}

}  // namespace
}  // namespace corvex
