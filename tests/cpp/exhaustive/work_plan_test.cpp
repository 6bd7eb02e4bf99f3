// Tests of the work plan: the items of a dimension cover every block and choice once.
#include "core/exhaustive/work_plan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace corvex {
namespace {

struct PlanCase {
  int k;
  int p;
  std::uint64_t blocks;
  std::uint64_t target_items;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of PlanCase; a failing case then shows its fields instead of raw bytes.
void PrintTo(const PlanCase& c, std::ostream* out) {
  *out << "k=" << c.k << " p=" << c.p << " blocks=" << c.blocks << " items=" << c.target_items;
}

class DimensionPlans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(DimensionPlans, ItemsCoverEveryBlockAndChoiceOnce) {
  const PlanCase c = GetParam();
  const DimensionPlan plan = plan_dimension(c.k, c.p, c.blocks, c.target_items);
  const std::uint64_t choices = first_fold_choices(c.k, c.p);
  std::map<std::pair<std::uint64_t, std::uint64_t>, int> covered;  // (block, choice) -> times
  for (std::uint64_t item = 0; item < plan.items; ++item) {
    const WorkItem work = plan_item(plan, c.p, item);
    EXPECT_EQ(work.k, c.k);
    // Both ranges are half-open: neighbouring items may share a bound without overlapping, and an
    // item with equal bounds adds nothing.
    for (std::uint64_t block = work.first_block; block < work.last_block; ++block) {
      for (std::uint64_t choice = work.first_choice; choice < work.last_choice; ++choice) ++covered[{block, choice}];
    }
  }
  // A gap leaves the map too small, while an overlap keeps its size but lifts a count to 2, so
  // sizes and counts are both checked.
  EXPECT_EQ(covered.size(), c.blocks * choices);
  for (const auto& [place, times] : covered) EXPECT_EQ(times, 1) << place.first << " " << place.second;
}

// 256 blocks divide evenly among 128 items, 1000 do not, and 5, 7 or 1 blocks are fewer than the
// items asked for.
INSTANTIATE_TEST_SUITE_P(Shapes, DimensionPlans,
                         ::testing::Values(PlanCase{0, 2, 256, 128}, PlanCase{2, 2, 1000, 128}, PlanCase{3, 3, 5, 128},
                                           PlanCase{4, 5, 1, 128}, PlanCase{1, 3, 7, 128}, PlanCase{5, 2, 3000, 64}));

}  // namespace
}  // namespace corvex
