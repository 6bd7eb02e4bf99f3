// The work plan of an exhaustive search: items per dimension and their modelled cost.
#include "core/exhaustive/work_plan.hpp"

#include <algorithm>
#include <cmath>

namespace corvex {

DimensionPlan plan_dimension(int k, int p, std::uint64_t blocks, std::uint64_t target_items) {
  // Enough items to keep every worker busy to the end, few enough to keep the
  // shared counter cold: tiny blocks are grouped, a few large ones are split.
  const std::uint64_t points = *checked_power(static_cast<std::uint64_t>(p), k);
  DimensionPlan plan{k, blocks, 1, 1, 0};
  if (blocks >= target_items) {
    plan.blocks_per_item = std::max<std::uint64_t>(1, std::min(blocks / target_items, 4096 / points));
  } else {
    plan.slices = std::min(first_fold_choices(k, p), (target_items + blocks - 1) / blocks);
  }
  plan.items = (blocks + plan.blocks_per_item - 1) / plan.blocks_per_item * plan.slices;
  return plan;
}

// Gathering the points of the blocks, and a search growing with the square root of
// the states; the weights fit measured times of 8 qubits and 5 qutrits on one core.
double dimension_cost_model(int k, int p, std::uint64_t blocks) {
  const PhaseLayout layout = phase_layout(k, p);
  const double points = std::pow(static_cast<double>(p), k);
  const double phases = std::pow(static_cast<double>(p), layout.diagonal + layout.cross) *
                        std::pow(p == 2 ? 4.0 : static_cast<double>(p), k);
  const auto count = static_cast<double>(blocks);
  return 5e-9 * count * points + 6e-7 * std::sqrt(count * phases);
}

WorkItem plan_item(const DimensionPlan& plan, int p, std::uint64_t item) {
  const std::uint64_t choices = first_fold_choices(plan.k, p);
  if (plan.slices > 1) {
    const std::uint64_t slice = item % plan.slices;
    const std::uint64_t block = item / plan.slices;
    return {plan.k, block, block + 1, slice * choices / plan.slices, (slice + 1) * choices / plan.slices};
  }
  const std::uint64_t first = item * plan.blocks_per_item;
  return {plan.k, first, std::min(plan.blocks, first + plan.blocks_per_item), 0, choices};
}

}  // namespace corvex
