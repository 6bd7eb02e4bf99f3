// Slices of an exhaustive search: the plan that cuts the work into independent
// pieces, their checks and counts, and the search of one slice on one worker.
#include "core/exhaustive/search_slice.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/exhaustive/canonical_states.hpp"
#include "core/exhaustive/work_plan.hpp"
#include "core/runtime/cpu_time.hpp"
#include "core/runtime/parallel_loop.hpp"

namespace corvex {

// Each dimension's block count and modelled cost come first, then the target is capped by the
// minimum slice time, shared out by cost, and each share is turned into items by plan_item. The
// result can hold more or fewer slices than asked for, because of the minimum per dimension and
// the rounding below.
std::vector<WorkItem> plan_slices(int n, int p, std::uint64_t target_count, double min_slice_seconds) {
  require_point_space(n, p);
  // The dereference relies on require_point_space having passed, which means that the power
  // exists. The length given is p^n itself, so what this call adds is the check that p is prime.
  require_search_space(*checked_power(static_cast<std::uint64_t>(p), n), n, p);
  // The searches' own limit, checked before the subspaces are listed: beyond it the
  // listing alone would take minutes, for a search no machine could run.
  states_per_dimension(n, p);
  if (target_count < 1) throw std::invalid_argument("target_count must be at least 1, got 0.");
  if (target_count > kMaxSlices) {
    throw std::invalid_argument("target_count must be at most " + std::to_string(kMaxSlices) + ", got " +
                                std::to_string(target_count) + ".");
  }
  // The negated comparison rejects NaN together with negatives; infinity needs the second test.
  if (!(min_slice_seconds >= 0.0) || !std::isfinite(min_slice_seconds)) {
    throw std::invalid_argument("min_slice_seconds must be finite and nonnegative, got " +
                                std::to_string(min_slice_seconds) + ".");
  }
  std::vector<std::uint64_t> blocks;
  std::vector<double> costs;
  double total = 0.0;
  for (int k = 0; k <= n; ++k) {
    blocks.push_back(CanonicalSubspaces(n, p, k).count());
    costs.push_back(dimension_cost_model(k, p, blocks.back()));
    total += costs.back();
  }
  if (min_slice_seconds > 0.0) {
    // With 100 modelled seconds and a minimum of 30, at most 3 slices are wanted; a search shorter
    // than the minimum still gets 1.
    const double most = std::max(1.0, std::floor(total / min_slice_seconds));
    // A tiny minimum can make the quotient too large for 64 bits, so it is cut to 1e18 before the
    // cast. That changes nothing, as target_count is already at most kMaxSlices.
    target_count = std::min(target_count, static_cast<std::uint64_t>(std::min(most, 1e18)));
  }
  std::vector<WorkItem> slices;
  for (int k = 0; k <= n; ++k) {
    const double share = std::round(static_cast<double>(target_count) * costs[k] / total);
    // A cheap dimension whose share rounds to 0 is raised to 1, since its states must be covered
    // too.
    const auto wanted = static_cast<std::uint64_t>(std::clamp(share, 1.0, static_cast<double>(target_count)));
    // Unlike the local search's items, a slice groups any number of blocks: each
    // slice is a task of its own on a cluster, with a fixed cost per task.
    DimensionPlan plan{k, blocks[k], 1, 1, 0};
    if (blocks[k] >= wanted) {
      // Rounded up, so 10 blocks for 4 wanted slices make runs of 3, 3, 3 and 1, while 10 blocks
      // for 6 wanted make only 5 runs of 2.
      plan.blocks_per_item = (blocks[k] + wanted - 1) / wanted;
    } else {
      // With 3 blocks and 10 wanted slices, each block is cut into 4, giving 12, unless it has
      // fewer first-fold choices than that.
      plan.slices = std::min(first_fold_choices(k, p), (wanted + blocks[k] - 1) / blocks[k]);
    }
    plan.items = (blocks[k] + plan.blocks_per_item - 1) / plan.blocks_per_item * plan.slices;
    for (std::uint64_t item = 0; item < plan.items; ++item) slices.push_back(plan_item(plan, p, item));
  }
  return slices;
}

void require_slice(int n, int p, const WorkItem& slice) {
  if (slice.k < 0 || slice.k > n) {
    throw std::invalid_argument("the slice's k must lie in 0.." + std::to_string(n) + ", got " +
                                std::to_string(slice.k) + ".");
  }
  const std::uint64_t blocks = CanonicalSubspaces(n, p, slice.k).count();
  const std::uint64_t choices = first_fold_choices(slice.k, p);
  std::uint64_t units = 0;
  // slice_state_count multiplies blocks by choices without a check of its own and relies on this
  // one.
  if (__builtin_mul_overflow(blocks, choices, &units)) {
    throw std::invalid_argument("dimension k=" + std::to_string(slice.k) + " has too many slices to number in 64 bits.");
  }
  // The ends are exclusive, and equal ends are allowed as an empty range.
  if (slice.first_block > slice.last_block || slice.last_block > blocks) {
    throw std::invalid_argument("the slice's blocks must satisfy first_block <= last_block <= " +
                                std::to_string(blocks) + ", got " + std::to_string(slice.first_block) + " and " +
                                std::to_string(slice.last_block) + ".");
  }
  if (slice.first_choice > slice.last_choice || slice.last_choice > choices) {
    throw std::invalid_argument("the slice's choices must satisfy first_choice <= last_choice <= " +
                                std::to_string(choices) + ", got " + std::to_string(slice.first_choice) + " and " +
                                std::to_string(slice.last_choice) + ".");
  }
  const bool every_choice = slice.first_choice == 0 && slice.last_choice == choices;
  // slice_state_count treats a slice as one contiguous run of units. With 5 choices per block,
  // choices 1 and 2 of blocks 0 and 1 are units 1, 2, 6 and 7, but would be counted as the run 1
  // to 7.
  if (!every_choice && slice.last_block - slice.first_block > 1) {
    throw std::invalid_argument("a slice over several blocks must take all " + std::to_string(choices) +
                                " first-fold choices.");
  }
}

namespace {

// floor(total * unit / units) without overflow: unit <= units < 2^64.
StateCount share_below(StateCount total, std::uint64_t unit, std::uint64_t units) {
  // Splitting off the remainder keeps both products within 128 bits, as the remainder and `unit`
  // each fit in 64. For total 10 and 4 units, unit 3 gives 2 * 3 + 2 * 3 / 4 = 7.
  const StateCount quotient = total / units, remainder = total % units;
  return quotient * unit + remainder * unit / units;
}

}  // namespace

StateCount slice_state_count(int n, int p, const WorkItem& slice) {
  // Empty slices must leave here: last_block could be 0, and the subtraction below would wrap.
  if (slice.first_block == slice.last_block || slice.first_choice == slice.last_choice) return 0;
  const std::uint64_t choices = first_fold_choices(slice.k, p);
  const std::uint64_t units = CanonicalSubspaces(n, p, slice.k).count() * choices;
  const StateCount total = states_per_dimension(n, p)[static_cast<std::size_t>(slice.k)];
  // The slice is the units [first, last) in block-major order.
  const std::uint64_t first = slice.first_block * choices + slice.first_choice;
  const std::uint64_t last = (slice.last_block - 1) * choices + slice.last_choice;
  // Neighbouring slices round at the same boundary, so nothing is lost or counted twice: 10 states
  // over 4 units have boundaries 0, 2, 5, 7 and 10, hence counts 2, 3, 2 and 3.
  return share_below(total, last, units) - share_below(total, first, units);
}

SliceWork search_slice_states(const StateVector& state, int n, int p, FoldScope scope, LeafSink& sink,
                              const WorkItem& slice, const InterruptCheck& interrupted,
                              const std::function<void()>& exchange_bounds) {
  const CanonicalSubspaces subspaces(n, p, slice.k);
  SliceWork work;
  // A slice queued behind others starts from the bounds found meanwhile, and every
  // slice exchanges at least once, whatever its length.
  if (exchange_bounds) exchange_bounds();
  ParallelLoop worker(1);
  using Clock = std::chrono::steady_clock;
  const auto exchange_period = std::chrono::milliseconds(kBoundExchangeMilliseconds);
  auto last_exchange = Clock::now();
  worker.run(
      1,
      [&](std::size_t, int) {
        FoldSearch searcher(state, n, p, scope, sink, worker.stop_flag());
        searcher.search(subspaces, slice);
        work.leaves_evaluated = searcher.leaves_evaluated();
        work.cpu_seconds = thread_cpu_seconds();
      },
      [&] {
        stop_if_interrupted(interrupted);
        if (exchange_bounds && Clock::now() - last_exchange >= exchange_period) {
          exchange_bounds();
          last_exchange = Clock::now();
        }
      },
      true);
  return work;
}

}  // namespace corvex
