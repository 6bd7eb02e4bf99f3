// Tests of the slices: their plan covers the work once and their maxima agree.
#include "core/exhaustive/search_slice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

#include "core/exhaustive/canonical_states.hpp"
#include "core/exhaustive/closest_states.hpp"
#include "core/exhaustive/fidelity_search.hpp"
#include "test_support.hpp"

namespace corvex {
namespace {

using test_support::quietly;
using test_support::random_state;
using test_support::tied_state;

enum class Target { random, real, ties };

struct Case {
  int n;
  int p;
  Target target;
  std::uint64_t slices;
};

void PrintTo(const Case& c, std::ostream* out) {
  const char* names[] = {"random", "real", "ties"};
  *out << "n=" << c.n << " p=" << c.p << " " << names[static_cast<int>(c.target)] << " slices=" << c.slices;
}

StateVector make_target(const Case& c) {
  if (c.target == Target::ties) return tied_state(c.n, c.p);
  StateVector state = random_state(c.n, c.p, 31 * c.n + c.p);
  if (c.target == Target::real) {
    for (Complex& amplitude : state) amplitude = amplitude.real();
  }
  return state;
}

class SlicesAgainstTheWholeSearch : public ::testing::TestWithParam<Case> {};

// The slices tile each dimension's blocks x choices in order, once: each slice
// starts where the previous one of its dimension ended, and the last one ends at
// the dimension's end. Counted by walking the tiles, not by the plan's arithmetic.
TEST_P(SlicesAgainstTheWholeSearch, PlanTilesEveryDimensionOnceAndCountsAddUpExactly) {
  const Case c = GetParam();
  const std::vector<WorkItem> slices = plan_slices(c.n, c.p, c.slices);
  const std::vector<StateCount> totals = states_per_dimension(c.n, c.p);
  std::vector<StateCount> counted(totals.size(), 0);
  int k = -1;
  std::uint64_t block = 0, choice = 0;
  for (const WorkItem& slice : slices) {
    EXPECT_NO_THROW(require_slice(c.n, c.p, slice));
    const std::uint64_t choices = first_fold_choices(slice.k, c.p);
    if (slice.k != k) {
      ASSERT_EQ(slice.k, k + 1);
      if (k >= 0) {
        EXPECT_EQ(block, CanonicalSubspaces(c.n, c.p, k).count());
      }
      k = slice.k;
      block = choice = 0;
    }
    EXPECT_EQ(slice.first_block, block);
    EXPECT_EQ(slice.first_choice, choice);
    choice = slice.last_choice;
    block = slice.last_block;
    if (choice == choices) {
      choice = 0;
    } else {
      block = slice.first_block;  // a range of one block's choices
    }
    counted[static_cast<std::size_t>(slice.k)] += slice_state_count(c.n, c.p, slice);
  }
  EXPECT_EQ(k, c.n);
  EXPECT_EQ(block, CanonicalSubspaces(c.n, c.p, c.n).count());
  for (std::size_t d = 0; d < totals.size(); ++d) EXPECT_TRUE(counted[d] == totals[d]) << "k=" << d;
}

// The maxima over the slices equal the whole search's, whether every slice starts
// from 0 or from the maxima the slices before it found (as a cluster passes them on).
TEST_P(SlicesAgainstTheWholeSearch, MaximaOverSlicesEqualTheWholeSearchFromAnyBounds) {
  const Case c = GetParam();
  const StateVector target = make_target(c);
  const FidelitySearchResult whole = quietly([&] { return max_stabilizer_fidelity(target, c.n, c.p); });
  std::vector<double> from_zero(static_cast<std::size_t>(c.n) + 1, 0.0), passed_on = from_zero;
  for (const WorkItem& slice : plan_slices(c.n, c.p, c.slices)) {
    const SliceMaxima alone = max_fidelity_in_slice(target, c.n, c.p, slice, std::vector<double>(c.n + 1, 0.0));
    const SliceMaxima bounded = max_fidelity_in_slice(target, c.n, c.p, slice, passed_on);
    for (int k = 0; k <= c.n; ++k) {
      if (k != slice.k) {
        EXPECT_EQ(alone.f_max_per_k[k], 0.0);
      }
      from_zero[k] = std::max(from_zero[k], alone.f_max_per_k[k]);
      passed_on[k] = std::max(passed_on[k], bounded.f_max_per_k[k]);
    }
  }
  for (int k = 0; k <= c.n; ++k) {
    EXPECT_NEAR(from_zero[k], whole.f_max_per_k[k], 1e-12) << "k=" << k;
    EXPECT_NEAR(passed_on[k], whole.f_max_per_k[k], 1e-12) << "k=" << k;
  }
}

// Merging the slices' lists by overlap, then canonical id, each state once, gives
// the whole search's rows, ties included, when later slices start from the
// count-th best overlap of the merged list so far.
TEST_P(SlicesAgainstTheWholeSearch, MergedClosestListsEqualTheWholeSearch) {
  const Case c = GetParam();
  const StateVector target = make_target(c);
  const std::int64_t count = 12;
  const ClosestStatesResult whole = quietly([&] { return closest_stabilizer_states(target, c.n, c.p, count); });
  std::vector<ClosestState> merged;
  for (const WorkItem& slice : plan_slices(c.n, c.p, c.slices)) {
    const double bound = static_cast<std::int64_t>(merged.size()) == count ? merged.back().value : 0.0;
    const ClosestSlice found = closest_states_in_slice(target, c.n, c.p, slice, count, 0.0, bound);
    for (const ClosestState& state : found.states) {
      EXPECT_EQ(state.id.k, slice.k);
      if (std::none_of(merged.begin(), merged.end(), [&](const ClosestState& s) { return s.id == state.id; })) {
        merged.push_back(state);
      }
    }
    std::sort(merged.begin(), merged.end(), closer_first);
    if (static_cast<std::int64_t>(merged.size()) > count) merged.resize(static_cast<std::size_t>(count));
  }
  ASSERT_EQ(merged.size(), whole.states.size());
  for (std::size_t row = 0; row < merged.size(); ++row) {
    EXPECT_EQ(merged[row].id, whole.states[row].id) << "row " << row;
    EXPECT_EQ(merged[row].value, whole.states[row].value) << "row " << row;
  }
}

INSTANTIATE_TEST_SUITE_P(SmallSpaces, SlicesAgainstTheWholeSearch,
                         ::testing::Values(Case{4, 2, Target::random, 7}, Case{5, 2, Target::real, 40},
                                           Case{4, 2, Target::ties, 300}, Case{3, 3, Target::random, 25},
                                           Case{3, 3, Target::real, 200}, Case{2, 5, Target::random, 9},
                                           Case{2, 5, Target::ties, 64}, Case{1, 7, Target::random, 1}));

TEST(SearchSlice, RefusesSlicesOutOfRangeAndBadBounds) {
  const StateVector target = random_state(3, 2, 5);
  const std::vector<double> zeros(4, 0.0);
  const std::uint64_t blocks = CanonicalSubspaces(3, 2, 2).count();
  const std::uint64_t choices = first_fold_choices(2, 2);
  for (const WorkItem& bad : {WorkItem{4, 0, 1, 0, 1}, WorkItem{-1, 0, 1, 0, 1}, WorkItem{2, 0, blocks + 1, 0, choices},
                              WorkItem{2, 3, 2, 0, choices}, WorkItem{2, 0, 1, 0, choices + 1},
                              WorkItem{2, 0, 2, 0, choices - 1}}) {
    EXPECT_THROW(max_fidelity_in_slice(target, 3, 2, bad, zeros), std::invalid_argument);
    EXPECT_THROW(closest_states_in_slice(target, 3, 2, bad, 1, 0.0, 0.0), std::invalid_argument);
  }
  const WorkItem good{2, 0, blocks, 0, choices};
  for (const std::vector<double>& bounds :
       {std::vector<double>(3, 0.0), std::vector<double>{0, 0, -0.5, 0}, std::vector<double>{0, 0, NAN, 0}}) {
    EXPECT_THROW(max_fidelity_in_slice(target, 3, 2, good, bounds), std::invalid_argument);
  }
  EXPECT_THROW(closest_states_in_slice(target, 3, 2, good, 1, 0.0, INFINITY), std::invalid_argument);
  EXPECT_THROW(plan_slices(3, 4, 10), std::invalid_argument);
  EXPECT_THROW(plan_slices(3, 2, 0), std::invalid_argument);
  // An empty slice covers nothing and finds nothing.
  const SliceMaxima empty = max_fidelity_in_slice(target, 3, 2, {2, 1, 1, 0, choices}, zeros);
  EXPECT_TRUE(empty.states == 0);
  EXPECT_EQ(empty.f_max_per_k, zeros);
}

TEST(SearchSlice, InterruptionJoinsTheWorkerBeforeThrowing) {
  const StateVector target = random_state(7, 3, 3);
  const WorkItem all_of_k{7, 0, 1, 0, first_fold_choices(7, 3)};
  EXPECT_THROW(max_fidelity_in_slice(target, 7, 3, all_of_k, std::vector<double>(8, 0.0), [] { return true; }),
               SearchInterrupted);
}

// A slice of about a second of work (16 of the 128 first-fold choices of the
// 8-qubit state of dimension 8): besides the exchange before it starts, it usually
// exchanges while it runs, which no assertion here depends on.
const WorkItem kLongSlice{8, 0, 1, 0, 16};

// Exchanged bounds prune as bounds at the slice's start do. With the slice's own
// maxima coming back from the exchange, the slice still reaches every state within
// 1e-9 of them: the same maxima, to the bit. With bounds no state beats, the whole
// slice is pruned: fewer states evaluated than alone. The exchange is called at
// least once, and hears only the slice's own values, never above them.
TEST(SearchSliceExchange, ExchangedBoundsRaiseThePruningAndKeepTheMaxima) {
  const StateVector target = random_state(8, 2, 7);
  const std::vector<double> zeros(9, 0.0);
  const SliceMaxima alone = max_fidelity_in_slice(target, 8, 2, kLongSlice, zeros);
  const auto with_bounds = [&](const std::vector<double>& outside, int& calls) {
    return max_fidelity_in_slice(target, 8, 2, kLongSlice, zeros, {}, [&](const std::vector<double>& own) {
      ++calls;
      EXPECT_EQ(own.size(), 9u);
      for (int k = 0; k <= 8; ++k) EXPECT_LE(own[k], alone.f_max_per_k[k]);
      return outside;
    });
  };
  int calls = 0;
  const SliceMaxima same = with_bounds(alone.f_max_per_k, calls);
  EXPECT_GE(calls, 1);
  EXPECT_EQ(same.f_max_per_k, alone.f_max_per_k);
  EXPECT_TRUE(same.states == alone.states);
  calls = 0;
  const SliceMaxima pruned = with_bounds(std::vector<double>(9, 1.0), calls);
  EXPECT_GE(calls, 1);
  EXPECT_LT(pruned.leaves_evaluated, alone.leaves_evaluated);
  EXPECT_LE(pruned.f_max_per_k[8], alone.f_max_per_k[8]);
}

// The closest-states slice, told by its exchange the overlap its own list ends at,
// lists the same states in the same order; it reports that overlap once its list is full.
TEST(SearchSliceExchange, ClosestListIsTheSameWhenItsBoundIsExchanged) {
  const StateVector target = random_state(8, 2, 7);
  const std::int64_t count = 6;
  const ClosestSlice alone = closest_states_in_slice(target, 8, 2, kLongSlice, count, 0.0, 0.0);
  ASSERT_EQ(alone.states.size(), static_cast<std::size_t>(count));
  const double last = alone.states.back().value;
  int calls = 0;
  const ClosestSlice helped =
      closest_states_in_slice(target, 8, 2, kLongSlice, count, 0.0, 0.0, {}, [&](const std::vector<double>& own) {
        ++calls;
        EXPECT_EQ(own.size(), 1u);
        EXPECT_LE(own[0], last);
        return std::vector<double>{last};
      });
  EXPECT_GE(calls, 1);
  ASSERT_EQ(helped.states.size(), alone.states.size());
  for (std::size_t row = 0; row < alone.states.size(); ++row) {
    EXPECT_EQ(helped.states[row].id, alone.states[row].id) << "row " << row;
    EXPECT_EQ(helped.states[row].value, alone.states[row].value) << "row " << row;
  }
}

// What the exchange throws, or bounds it returns that no search could use, end the
// slice with the worker joined (a worker left running would abort the test).
TEST(SearchSliceExchange, AFailingOrMalformedExchangeEndsTheSlice) {
  const StateVector target = random_state(7, 3, 3);
  const WorkItem all_of_k{7, 0, 1, 0, first_fold_choices(7, 3)};
  const std::vector<double> zeros(8, 0.0);
  const auto fidelity_with = [&](std::vector<double> outside) {
    return [&, outside] {
      max_fidelity_in_slice(target, 7, 3, all_of_k, zeros, {}, [outside](const std::vector<double>&) {
        return outside;
      });
    };
  };
  EXPECT_THROW(max_fidelity_in_slice(target, 7, 3, all_of_k, zeros, {},
                                     [](const std::vector<double>&) -> std::vector<double> {
                                       throw std::runtime_error("lost the scheduler");
                                     }),
               std::runtime_error);
  EXPECT_THROW(fidelity_with(std::vector<double>(7, 0.0))(), std::invalid_argument);
  EXPECT_THROW(fidelity_with({0, 0, 0, 0, -1, 0, 0, 0})(), std::invalid_argument);
  EXPECT_THROW(fidelity_with({0, 0, 0, 0, NAN, 0, 0, 0})(), std::invalid_argument);
  for (const std::vector<double>& outside : {std::vector<double>{}, std::vector<double>{0.1, 0.2},
                                             std::vector<double>{INFINITY}}) {
    EXPECT_THROW(closest_states_in_slice(target, 7, 3, all_of_k, 3, 0.0, 0.0, {},
                                         [&](const std::vector<double>&) { return outside; }),
                 std::invalid_argument);
  }
}

}  // namespace
}  // namespace corvex
