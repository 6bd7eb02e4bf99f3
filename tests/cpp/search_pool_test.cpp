#include "core/search_pool.hpp"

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
    for (std::uint64_t block = work.first_block; block < work.last_block; ++block) {
      for (std::uint64_t choice = work.first_choice; choice < work.last_choice; ++choice) ++covered[{block, choice}];
    }
  }
  EXPECT_EQ(covered.size(), c.blocks * choices);
  for (const auto& [place, times] : covered) EXPECT_EQ(times, 1) << place.first << " " << place.second;
}

INSTANTIATE_TEST_SUITE_P(Shapes, DimensionPlans,
                         ::testing::Values(PlanCase{0, 2, 256, 128}, PlanCase{2, 2, 1000, 128}, PlanCase{3, 3, 5, 128},
                                           PlanCase{4, 5, 1, 128}, PlanCase{1, 3, 7, 128}, PlanCase{5, 2, 3000, 64}));

TEST(SearchMemory, ComparesWhatASearchNeedsWithWhatTheMachineHas) {
  const std::uint64_t available = available_memory_bytes();
  EXPECT_GT(available, 0u);
  // The buffers grow with the dimension: a qubit, p^n amplitudes in each of a few arrays.
  EXPECT_LT(search_bytes(4, 2, 2), search_bytes(8, 2, 2));
  EXPECT_GE(search_bytes(8, 2, 2), 2u * 8 * 256 * 16);
  EXPECT_NO_THROW(require_search_memory(8, 2, 2, 0));
  try {
    require_search_memory(8, 2, 2, available);
    FAIL() << "expected std::invalid_argument";
  } catch (const std::invalid_argument& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("the search needs about "), std::string::npos) << message;
    EXPECT_NE(message.find(" bytes ("), std::string::npos) << message;
    EXPECT_NE(message.find("available"), std::string::npos) << message;
  }
  // 2147483647 is a prime: one qudit of that dimension needs more than any machine has.
  EXPECT_THROW(require_search_memory(1, 2147483647, 2, 0), std::invalid_argument);
}

}  // namespace
}  // namespace corvex
