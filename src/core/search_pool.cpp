#include "core/search_pool.hpp"

#include <algorithm>
#include <chrono>

namespace corvex {

DimensionPlan plan_dimension(int k, int p, std::uint64_t blocks, std::int64_t states, std::uint64_t target_items) {
  // Enough items to keep every worker busy to the end, few enough to keep the
  // shared counter cold: tiny blocks are grouped, a few large ones are split.
  const std::uint64_t points = *checked_power(static_cast<std::uint64_t>(p), k);
  DimensionPlan plan{k, blocks, 1, 1, 0, states};
  if (blocks >= target_items) {
    plan.blocks_per_item = std::max<std::uint64_t>(1, std::min(blocks / target_items, 4096 / points));
  } else {
    plan.slices = std::min(first_fold_choices(k, p), (target_items + blocks - 1) / blocks);
  }
  plan.items = (blocks + plan.blocks_per_item - 1) / plan.blocks_per_item * plan.slices;
  return plan;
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

// Every parameterisation (pivots P, matrix G, shift t, phase) names a state of the
// same dimension k: its support t + rowspan(G) is one canonical subspace, and its
// phase, written in that subspace's canonical coordinates (an affine change of x),
// is again one of the canonical quadratic forms up to a global phase. So the
// canonical states have the same per-k maxima as the parameterisations, and the N_k
// parameterisations can be counted out over the items, each item taking its share
// (floor((j+1) N_k / J) - floor(j N_k / J)).
std::int64_t item_share(const DimensionPlan& plan, std::uint64_t item) {
  using Wide = unsigned __int128;
  const auto states = static_cast<Wide>(plan.states);
  return static_cast<std::int64_t>((item + 1) * states / plan.items - item * states / plan.items);
}

FoldSearchPool::FoldSearchPool(const StateVector& state, int n, int p, LeafSink& sink,
                               std::atomic<std::int64_t>& states_checked)
    : state_(state), n_(n), p_(p), sink_(sink), states_checked_(states_checked) {}

FoldSearchPool::~FoldSearchPool() { stop_and_join(); }

void FoldSearchPool::start(int threads) {
  for (int t = 0; t < threads; ++t) threads_.emplace_back([this] { work(); });
}

void FoldSearchPool::search_dimension(int k, std::int64_t states, const InterruptCheck& interrupted) {
  {
    const std::lock_guard lock(mutex_);
    subspaces_.emplace(n_, p_, k);
    plan_ = plan_dimension(k, p_, subspaces_->count(), states, static_cast<std::uint64_t>(64 * threads_.size()));
    next_item_ = 0;
    finished_ = 0;
    ++generation_;
  }
  work_ready_.notify_all();
  std::unique_lock lock(mutex_);
  while (!work_done_.wait_for(lock, std::chrono::milliseconds(kInterruptPollMilliseconds),
                              [&] { return finished_ == static_cast<int>(threads_.size()); })) {
    lock.unlock();
    if (interrupted && interrupted()) {
      stop_and_join();
      throw SearchInterrupted();
    }
    lock.lock();
  }
  if (failure_) {
    const std::exception_ptr failure = failure_;
    lock.unlock();
    stop_and_join();
    std::rethrow_exception(failure);
  }
}

void FoldSearchPool::work() {
  std::optional<FoldSearch> searcher;
  std::uint64_t seen_generation = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [&] { return shutting_down_ || generation_ != seen_generation; });
      if (shutting_down_) return;
      seen_generation = generation_;
    }
    try {
      if (!searcher) searcher.emplace(state_, n_, p_, sink_, stop_);
      search_items(*searcher);
    } catch (...) {
      const std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
      stop_ = true;
    }
    {
      const std::lock_guard lock(mutex_);
      ++finished_;
    }
    work_done_.notify_all();
  }
}

void FoldSearchPool::search_items(FoldSearch& searcher) {
  const DimensionPlan& plan = plan_;
  for (;;) {
    if (stop_.load(std::memory_order_relaxed)) return;
    const std::uint64_t item = next_item_.fetch_add(1);
    if (item >= plan.items) return;
    searcher.search(*subspaces_, plan_item(plan, p_, item));
    states_checked_ += item_share(plan, item);
  }
}

void FoldSearchPool::stop_and_join() {
  {
    const std::lock_guard lock(mutex_);
    shutting_down_ = true;
  }
  stop_ = true;
  work_ready_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

}  // namespace corvex
