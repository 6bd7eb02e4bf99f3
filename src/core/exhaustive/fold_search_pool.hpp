// The workers of the exhaustive searches: the canonical states of every dimension k
// are cut into work items that the workers take in a scrambled order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/exhaustive/fold_search.hpp"
#include "core/exhaustive/search_driver.hpp"
#include "core/exhaustive/work_plan.hpp"
#include "core/runtime/progress_meter.hpp"
#include "core/runtime/worker_pool.hpp"

namespace corvex {

/// The workers that search every dimension of n qudits (on a WorkerPool). The
/// calling thread waits, polling its InterruptCheck; workers take the items of all
/// dimensions from a shared counter, in a scrambled order, and send the states they
/// reach to `sink`. The order spreads every dimension over the whole run, so the
/// processor time its first items took estimates what its other items will
/// (progress and time left are reported from these estimates), and the last items
/// are as small as the others: both cores stay busy to the end.
class FoldSearchPool {
 public:
  /// `state`, `sink` and `search` must outlive the pool; the processor time of
  /// the completed items goes to search.work_done, the estimate of all items to
  /// search.work_total, and the leaves evaluated to search.leaves_evaluated.
  FoldSearchPool(const StateVector& state, int n, int p, FoldScope scope, LeafSink& sink, SearchState& search);
  FoldSearchPool(const FoldSearchPool&) = delete;
  FoldSearchPool& operator=(const FoldSearchPool&) = delete;

  /// Searches every canonical state of every dimension k = 0..n on `threads`
  /// workers (a thread that cannot start throws once the others have been joined),
  /// and calls
  /// `dimension_done(k)` on the calling thread for each k, in order, once its items
  /// have completed. Between the checks of `interrupted` it reports the share of
  /// the estimated work done (work_share) to `progress`, and (1, 0) at the end.
  /// Throws SearchInterrupted (once every worker has ended) when `interrupted` says
  /// so, or rethrows a worker's exception or that of `progress` likewise.
  void search(int threads, const InterruptCheck& interrupted, const DimensionDone& dimension_done,
              const ProgressCallback& progress = {});

 private:
  struct Dimension {
    DimensionPlan plan;
    std::unique_ptr<CanonicalSubspaces> subspaces;
    std::uint64_t first_item = 0;  // global number of its first item
    double model_cost = 0.0;       // a rough guess of an item's cost, before any has completed
    std::atomic<std::uint64_t> remaining{0};  // items not yet completed
    std::atomic<std::uint64_t> completed{0};
    std::atomic<double> seconds{0.0};         // processor time of the completed items
  };

  void plan(int threads);
  void search_items(FoldSearch& searcher);
  double estimated_total() const;

  const StateVector& state_;
  const int n_, p_;
  const FoldScope scope_;
  LeafSink& sink_;
  SearchState& search_;
  std::vector<std::unique_ptr<Dimension>> dimensions_;
  std::uint64_t total_items_ = 0;
  std::uint64_t order_step_ = 1;  // item i is taken as number i * order_step_ mod total_items_
  std::atomic<std::uint64_t> next_item_{0};
  WorkerPool workers_;  // last: its destructor joins the workers before the rest goes
};

}  // namespace corvex
