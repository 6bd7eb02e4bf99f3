// The worker pool of the fast searches: the canonical states of one dimension k
// are cut into work items that a fixed set of threads take in turn.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/fold_search.hpp"

namespace corvex {

/// How the blocks (canonical subspaces) of one dimension k are cut into work items:
/// several small blocks per item, or one large block split by its first fold.
struct DimensionPlan {
  int k = 0;
  std::uint64_t blocks = 0;
  std::uint64_t blocks_per_item = 1;
  std::uint64_t slices = 1;  // items per block
  std::uint64_t items = 0;
  std::int64_t states = 0;  // N_k, shared out among the items
};

/// A plan of about `target_items` items for the `blocks` subspaces of dimension k
/// over p, answering for `states` parameterisations. Throws nothing.
DimensionPlan plan_dimension(int k, int p, std::uint64_t blocks, std::int64_t states, std::uint64_t target_items);

/// Item `item` (< plan.items) of `plan`.
WorkItem plan_item(const DimensionPlan& plan, int p, std::uint64_t item);

/// The parameterisations of the straightforward enumeration that item `item` of
/// `plan` answers for; the shares of all items add up to plan.states.
std::int64_t item_share(const DimensionPlan& plan, std::uint64_t item);

/// A fixed set of workers that search the items of one dimension at a time. The
/// calling thread publishes a dimension and waits, polling its InterruptCheck;
/// workers take items in order from a shared counter and send the states they
/// reach to `sink`.
class FoldSearchPool {
 public:
  /// `state`, `sink` and `states_checked` must outlive the pool; the items' shares
  /// are added to `states_checked` as they complete.
  FoldSearchPool(const StateVector& state, int n, int p, LeafSink& sink, std::atomic<std::int64_t>& states_checked);
  FoldSearchPool(const FoldSearchPool&) = delete;
  FoldSearchPool& operator=(const FoldSearchPool&) = delete;
  ~FoldSearchPool();

  /// Starts the workers; if one cannot start, the exception propagates and the
  /// destructor joins those already running.
  void start(int threads);

  /// Searches every canonical state of dimension k, adding N_k = `states` to the
  /// counter. Throws SearchInterrupted (once every worker has ended) when
  /// `interrupted` says so, or rethrows a worker's exception.
  void search_dimension(int k, std::int64_t states, const InterruptCheck& interrupted);

 private:
  void work();
  void search_items(FoldSearch& searcher);
  void stop_and_join();

  const StateVector& state_;
  const int n_, p_;
  LeafSink& sink_;
  std::atomic<std::int64_t>& states_checked_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_ready_, work_done_;
  std::uint64_t generation_ = 0;  // raised for each published dimension
  int finished_ = 0;              // workers done with the current dimension
  bool shutting_down_ = false;
  std::exception_ptr failure_;
  std::optional<CanonicalSubspaces> subspaces_;
  DimensionPlan plan_;
  std::atomic<std::uint64_t> next_item_{0};
  std::atomic<bool> stop_{false};  // read by the workers inside their items
};

}  // namespace corvex
