/*
 * Checks that cutting one dimension's work into items loses and repeats nothing. The plan is asked
 * for each item's ranges of blocks and choices, and a map counts the visits to each (block,
 * choice) place. The items' shares are summed alongside and must give back the state count
 * exactly.
 */
#include "core/search_pool.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>

namespace corvex {
namespace {

struct PlanCase {
  int k;
  int p;
  std::uint64_t blocks;
  std::int64_t states;
  std::uint64_t target_items;
};

void PrintTo(const PlanCase& c, std::ostream* out) {
  *out << "k=" << c.k << " p=" << c.p << " blocks=" << c.blocks << " items=" << c.target_items;
}

class DimensionPlans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(DimensionPlans, ItemsCoverEveryBlockAndChoiceOnceAndShareTheCount) {
  const PlanCase c = GetParam();
  const DimensionPlan plan = plan_dimension(c.k, c.p, c.blocks, c.states, c.target_items);
  const std::uint64_t choices = first_fold_choices(c.k, c.p);
  std::map<std::pair<std::uint64_t, std::uint64_t>, int> covered;  // (block, choice) -> times
  std::int64_t shared = 0;
  for (std::uint64_t item = 0; item < plan.items; ++item) {
    const WorkItem work = plan_item(plan, c.p, item);
    EXPECT_EQ(work.k, c.k);
    for (std::uint64_t block = work.first_block; block < work.last_block; ++block) {
      for (std::uint64_t choice = work.first_choice; choice < work.last_choice; ++choice) ++covered[{block, choice}];
    }
    shared += item_share(plan, item);
  }
  // A place no item covers leaves the map too small; one covered by two items shows below as a
  // count of 2.
  EXPECT_EQ(covered.size(), c.blocks * choices);
  for (const auto& [place, times] : covered) EXPECT_EQ(times, 1) << place.first << " " << place.second;
  EXPECT_EQ(shared, c.states);
}

// With one block, only the choices can be split. INT64_MAX / 3 leaves signed 64 bits once
// multiplied by 4.
INSTANTIATE_TEST_SUITE_P(Shapes, DimensionPlans,
                         ::testing::Values(PlanCase{0, 2, 256, 256, 128}, PlanCase{2, 2, 1000, 123456, 128},
                                           PlanCase{3, 3, 5, 999999, 128}, PlanCase{4, 5, 1, 7777, 128},
                                           PlanCase{1, 3, 7, 63, 128}, PlanCase{5, 2, 3000, INT64_MAX / 3, 64}));

}  // namespace
}  // namespace corvex
