// The work plan of an exhaustive search: how the canonical subspaces of each
// dimension are cut into work items, and a model of what each dimension costs.
#pragma once

#include <cstdint>

#include "core/exhaustive/fold_search.hpp"

namespace corvex {

/// How the blocks (canonical subspaces) of one dimension k are cut into work items:
/// several small blocks per item, or one large block split by its first fold.
struct DimensionPlan {
  int k = 0;
  std::uint64_t blocks = 0;
  std::uint64_t blocks_per_item = 1;
  std::uint64_t slices = 1;  // items per block
  std::uint64_t items = 0;
};

/// A plan of about `target_items` items for the `blocks` subspaces of dimension k
/// over p. Throws nothing.
DimensionPlan plan_dimension(int k, int p, std::uint64_t blocks, std::uint64_t target_items);

/// A rough cost of searching the `blocks` canonical subspaces of dimension k over p
/// (gathering their points, and a search growing with the square root of the
/// states), in seconds of one core of a typical machine (within a factor of a few).
/// Throws nothing.
double dimension_cost_model(int k, int p, std::uint64_t blocks);

/// Item `item` (< plan.items) of `plan`.
WorkItem plan_item(const DimensionPlan& plan, int p, std::uint64_t item);

}  // namespace corvex
