// Tests of the fold search of one block against direct overlaps.
#include "core/exhaustive/fold_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

// Never prunes, and keeps every leaf by its canonical parameters, and the
// conjugates the search skipped beside them.
class EveryLeaf : public LeafSink {
 public:
  explicit EveryLeaf(int p) : p_(p) {}
  const std::atomic<double>& threshold(int) override { return never_; }
  void take(const LeafGroup& leaves) override {
    for (int leaf = 0; leaf < leaves.size; ++leaf) {
      const CanonicalStateId id{leaves.k, leaves.block, leaf_phase(p_, leaves, leaf * leaves.stride)};
      ++visits[id];
      fidelity[id] = leaves.fidelities[leaf];
      if (leaves.conjugates_skipped) {
        const CanonicalStateId twin{leaves.k, leaves.block, leaf_phase(p_, leaves, leaf * leaves.stride, true)};
        ++visits[twin];
        fidelity[twin] = leaves.fidelities[leaf];
      }
    }
  }
  std::map<CanonicalStateId, int> visits;
  std::map<CanonicalStateId, double> fidelity;

 private:
  int p_;
  std::atomic<double> never_{-1.0};
};

bool is_real(const StateVector& state) {
  return std::all_of(state.begin(), state.end(), [](const Complex& a) { return std::abs(a.imag()) < 1e-12; });
}

struct PathCase {
  int n;
  int p;
  FoldScope scope;
};

void PrintTo(const PathCase& c, std::ostream* out) {
  const char* scopes[] = {"all", "real_qubit", "conjugate_half"};
  *out << "n=" << c.n << " p=" << c.p << " " << scopes[static_cast<int>(c.scope)];
}

class FoldPaths : public ::testing::TestWithParam<PathCase> {};

// Every canonical phase of the scope is reached once, with its overlap: all of
// them, only the real ones (real_qubit), or each one or its conjugate
// (conjugate_half, the sink counting the skipped conjugate beside its twin).
TEST_P(FoldPaths, ReachEveryCanonicalPhaseOfTheScopeOnceWithItsOverlap) {
  const auto [n, p, scope] = GetParam();
  StateVector target = random_state(n, p, 23);
  if (scope != FoldScope::all) {
    for (Complex& amplitude : target) amplitude = amplitude.real();
  }
  for (int k = 0; k <= n; ++k) {
    EveryLeaf sink(p);
    const std::atomic<bool> stop{false};
    FoldSearch search(target, n, p, scope, sink, stop);
    const CanonicalSubspaces subspaces(n, p, k);
    // The blocks in two items, the second split by its first fold in two halves.
    const std::uint64_t choices = first_fold_choices(k, p);
    search.search(subspaces, {k, 0, subspaces.count() - 1, 0, choices});
    search.search(subspaces, {k, subspaces.count() - 1, subspaces.count(), 0, choices / 2});
    search.search(subspaces, {k, subspaces.count() - 1, subspaces.count(), choices / 2, choices});
    std::uint64_t expected = 0;
    for (std::uint64_t block = 0; block < subspaces.count(); ++block) {
      for (std::uint64_t phase = 0; phase < canonical_phase_count(k, p); ++phase) {
        const CanonicalStateId id{k, block, phase};
        const StateVector state = canonical_state(n, p, id);
        if (scope == FoldScope::real_qubit && !is_real(state)) {
          EXPECT_EQ(sink.visits.count(id), 0u);
          continue;
        }
        ++expected;
        ASSERT_EQ(sink.visits[id], 1) << "k=" << k << " block=" << block << " phase=" << phase;
        EXPECT_NEAR(sink.fidelity[id], std::norm(inner(state, target)), 1e-12)
            << "k=" << k << " block=" << block << " phase=" << phase;
      }
    }
    EXPECT_EQ(sink.visits.size(), expected) << "k=" << k;
    if (scope == FoldScope::conjugate_half && k >= 2) {
      EXPECT_LT(search.leaves_evaluated(), expected) << "k=" << k;
    } else {
      EXPECT_EQ(search.leaves_evaluated(), expected) << "k=" << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    SmallSpaces, FoldPaths,
    ::testing::Values(PathCase{1, 2, FoldScope::all}, PathCase{3, 2, FoldScope::all}, PathCase{4, 2, FoldScope::all},
                      PathCase{2, 3, FoldScope::all}, PathCase{3, 3, FoldScope::all}, PathCase{2, 5, FoldScope::all},
                      PathCase{2, 7, FoldScope::all}, PathCase{1, 2, FoldScope::real_qubit},
                      PathCase{4, 2, FoldScope::real_qubit}, PathCase{2, 3, FoldScope::conjugate_half},
                      PathCase{3, 3, FoldScope::conjugate_half}, PathCase{2, 5, FoldScope::conjugate_half}));

// Why the real_qubit scope is exact: for real targets the best fidelity of each
// subspace dimension over every stabilizer state is reached at a real one.
TEST(FoldScope, RealQubitStatesHoldEachDimensionsBestFidelityForRealTargets) {
  for (const int n : {2, 3, 4}) {
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
      StateVector target = random_state(n, 2, seed);
      for (Complex& amplitude : target) amplitude = amplitude.real();
      std::vector<double> best(static_cast<std::size_t>(n) + 1, 0.0), best_real(best);
      for_each_canonical_state(n, 2, [&](int k, const StateVector& state) {
        const double overlap = std::norm(inner(state, target));
        best[k] = std::max(best[k], overlap);
        if (is_real(state)) best_real[k] = std::max(best_real[k], overlap);
      });
      for (int k = 0; k <= n; ++k) EXPECT_NEAR(best_real[k], best[k], 1e-14) << "n=" << n << " seed=" << seed;
    }
  }
}

TEST(FoldScope, FollowsTheImaginaryPartsExactly) {
  StateVector state{0.5, -0.25, 0.0, 1.0};
  EXPECT_EQ(fold_scope(state, 2), FoldScope::real_qubit);
  StateVector odd(9, 0.5);
  EXPECT_EQ(fold_scope(odd, 3), FoldScope::conjugate_half);
  state[2] = Complex(0.0, 1e-300);
  EXPECT_EQ(fold_scope(state, 2), FoldScope::all);
  odd[8] = Complex(1.0, -0.0);  // a negative zero is zero
  EXPECT_EQ(fold_scope(odd, 3), FoldScope::conjugate_half);
}

TEST(FoldSearch, StopsAtOnceWhenAskedTo) {
  const StateVector target = random_state(3, 3, 1);
  EveryLeaf sink(3);
  const std::atomic<bool> stop{true};
  FoldSearch search(target, 3, 3, FoldScope::all, sink, stop);
  const CanonicalSubspaces subspaces(3, 3, 2);
  search.search(subspaces, {2, 0, subspaces.count(), 0, first_fold_choices(2, 3)});
  EXPECT_TRUE(sink.visits.empty());
}

}  // namespace
}  // namespace corvex
