// The worker pool of the fast searches: the canonical states of every dimension k
// are cut into work items that a fixed set of threads take in turn.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/fold_search.hpp"
#include "core/progress_meter.hpp"
#include "core/search_driver.hpp"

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


/// The bytes a search over n qudits of dimension p needs beyond the target:
/// `threads` workers' buffers (fold_search_bytes) and the pool's plans.
/// Throws nothing.
std::uint64_t search_bytes(int n, int p, int threads);

/// Checks, before a search starts, that the memory it needs (search_bytes, and
/// `extra_bytes` its caller will allocate) is available on this machine.
/// Throws std::invalid_argument naming the bytes needed and available.
void require_search_memory(int n, int p, int threads, std::uint64_t extra_bytes);

/// The bytes this process may still allocate: the MemAvailable of
/// /proc/meminfo, lowered to what a cgroup memory limit leaves; UINT64_MAX when
/// neither is known. Throws nothing.
std::uint64_t available_memory_bytes();

/// A fixed set of workers that search every dimension of n qudits. The calling
/// thread waits, polling its InterruptCheck; workers take the items of all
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
  ~FoldSearchPool();

  /// Starts the workers; if one cannot start, the exception propagates and the
  /// destructor joins those already running.
  void start(int threads);

  /// Searches every canonical state of every dimension k = 0..n, and calls
  /// `dimension_done(k)` on the calling thread for each k, in order, once its items
  /// have completed. Between the checks of `interrupted` it reports the share of
  /// the estimated work done (work_share) to `progress`, and (1, 0) at the end.
  /// Throws SearchInterrupted (once every worker has ended) when `interrupted` says
  /// so, or rethrows a worker's exception or that of `progress` likewise.
  void search(const InterruptCheck& interrupted, const DimensionDone& dimension_done,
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

  void work();
  void search_items(FoldSearch& searcher);
  double estimated_total() const;
  void stop_and_join();

  const StateVector& state_;
  const int n_, p_;
  const FoldScope scope_;
  LeafSink& sink_;
  SearchState& search_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_ready_, work_done_;
  bool published_ = false;
  int finished_ = 0;  // workers done with the items
  bool shutting_down_ = false;
  std::exception_ptr failure_;
  std::vector<std::unique_ptr<Dimension>> dimensions_;
  std::uint64_t total_items_ = 0;
  std::uint64_t order_step_ = 1;  // item i is taken as number i * order_step_ mod total_items_
  std::atomic<std::uint64_t> next_item_{0};
  std::atomic<bool> stop_{false};  // read by the workers inside their items
};

}  // namespace corvex
