/*
 * Runs the fold search on random target states and compares the leaves it delivers with canonical
 * states built directly from their parameters. The search passes its leaves in groups to a sink,
 * which counts the visits and stores the fidelity under each state's id. One sink gathers the
 * results of several search calls for the same k, so the checks come after the last of them. A
 * second test sets the stop flag beforehand and expects an empty sink.
 */
#include "core/fold_search.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "test_support.hpp"

namespace corvex {
namespace {

using test_support::inner;
using test_support::random_state;

// Never prunes, and keeps every leaf by its canonical parameters.
class EveryLeaf : public LeafSink {
 public:
  explicit EveryLeaf(int p) : p_(p) {}
  const std::atomic<double>& threshold(int) override { return never_; }
  // The leaves of a group share k and block and differ in phase. Visits are counted, not just
  // recorded, so that a repeated leaf shows up as 2. The maps have no lock, which suits searches
  // that run one after another.
  void take(const LeafGroup& leaves) override {
    for (int leaf = 0; leaf < leaves.size; ++leaf) {
      const CanonicalStateId id{leaves.k, leaves.block, leaf_phase(p_, leaves, leaf)};
      ++visits[id];
      fidelity[id] = leaves.fidelities[leaf];
    }
  }
  std::map<CanonicalStateId, int> visits;
  std::map<CanonicalStateId, double> fidelity;

 private:
  int p_;
  // A squared overlap is never negative, so none can fall below this bound.
  std::atomic<double> never_{-1.0};
};

class FoldPaths : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(FoldPaths, ReachEveryCanonicalPhaseOnceWithItsOverlap) {
  const auto [n, p] = GetParam();
  const StateVector target = random_state(n, p, 23);
  for (int k = 0; k <= n; ++k) {
    EveryLeaf sink(p);
    const std::atomic<bool> stop{false};
    FoldSearch search(target, n, p, sink, stop);
    const CanonicalSubspaces subspaces(n, p, k);
    // The blocks in two items, the second split by its first fold in two halves.
    const std::uint64_t choices = first_fold_choices(k, p);
    // With a single block this first item is empty. An odd number of choices splits unevenly, 9
    // into [0, 4) and [4, 9), and a single choice leaves the first half empty.
    search.search(subspaces, {k, 0, subspaces.count() - 1, 0, choices});
    search.search(subspaces, {k, subspaces.count() - 1, subspaces.count(), 0, choices / 2});
    search.search(subspaces, {k, subspaces.count() - 1, subspaces.count(), choices / 2, choices});
    // The right number of distinct ids, together with the phase bound below, leaves no room for a
    // missing phase that a stray one would hide.
    ASSERT_EQ(sink.visits.size(), subspaces.count() * canonical_phase_count(k, p)) << "k=" << k;
    for (const auto& [id, visits] : sink.visits) {
      EXPECT_EQ(visits, 1);
      ASSERT_LT(id.phase, canonical_phase_count(k, p));
      EXPECT_NEAR(sink.fidelity[id], std::norm(inner(canonical_state(n, p, id), target)), 1e-12)
          << "k=" << id.k << " block=" << id.block << " phase=" << id.phase;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SmallSpaces, FoldPaths,
                         ::testing::Values(std::pair{1, 2}, std::pair{3, 2}, std::pair{4, 2}, std::pair{2, 3},
                                           std::pair{3, 3}, std::pair{2, 5}, std::pair{2, 7}));

TEST(FoldSearch, StopsAtOnceWhenAskedTo) {
  const StateVector target = random_state(3, 3, 1);
  EveryLeaf sink(3);
  const std::atomic<bool> stop{true};
  FoldSearch search(target, 3, 3, sink, stop);
  const CanonicalSubspaces subspaces(3, 3, 2);
  search.search(subspaces, {2, 0, subspaces.count(), 0, first_fold_choices(2, 3)});
  EXPECT_TRUE(sink.visits.empty());
}

}  // namespace
}  // namespace corvex
