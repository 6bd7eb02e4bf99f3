// The workers of the exhaustive searches: plans every dimension, then takes the
// items in a scrambled order and keeps the estimate of the work left.
#include "core/exhaustive/fold_search_pool.hpp"

#include <algorithm>
#include <numeric>

#include "core/runtime/cpu_time.hpp"

namespace corvex {

FoldSearchPool::FoldSearchPool(const StateVector& state, int n, int p, FoldScope scope, LeafSink& sink,
                               SearchState& search)
    : state_(state), n_(n), p_(p), scope_(scope), sink_(sink), search_(search) {}

void FoldSearchPool::plan(int threads) {
  for (int k = 0; k <= n_; ++k) {
    auto dimension = std::make_unique<Dimension>();
    dimension->subspaces = std::make_unique<CanonicalSubspaces>(n_, p_, k);
    dimension->plan = plan_dimension(k, p_, dimension->subspaces->count(), static_cast<std::uint64_t>(64 * threads));
    dimension->first_item = total_items_;
    dimension->remaining = dimension->plan.items;
    dimension->model_cost = dimension_cost_model(k, p_, dimension->subspaces->count()) /
                            static_cast<double>(dimension->plan.items);
    total_items_ += dimension->plan.items;
    dimensions_.push_back(std::move(dimension));
  }
  // A step coprime with the number of items, near its golden section, scrambles
  // the order and still takes every item once.
  order_step_ = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(0.6180339887 * static_cast<double>(total_items_)));
  while (std::gcd(order_step_, total_items_) != 1) ++order_step_;
  search_.work_total = estimated_total();
}

void FoldSearchPool::search(int threads, const InterruptCheck& interrupted, const DimensionDone& dimension_done,
                            const ProgressCallback& progress) {
  ProgressMeter meter(progress);
  plan(threads);
  // No more workers than items: the others would find nothing to take.
  workers_.start(static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(threads), total_items_)),
                 [this](int) {
    FoldSearch searcher(state_, n_, p_, scope_, sink_, workers_.stop_flag());
    search_items(searcher);
  });
  for (int k = 0; k <= n_; ++k) {
    workers_.wait_until([&] { return dimensions_[k]->remaining.load() == 0; },
                        [&] { report_or_stop(meter, work_share(search_), interrupted); });
    dimension_done(k);
  }
  workers_.join();
  meter.finish();
}

// The processor time of the completed items plus an estimate of the others: per
// dimension the mean time of its completed items, or before any has completed the
// model's guess scaled by the ratio of time to guess of the dimensions measured.
double FoldSearchPool::estimated_total() const {
  double seconds = 0.0, measured_guess = 0.0;
  for (const auto& d : dimensions_) {
    const auto completed = static_cast<double>(d->completed.load());
    seconds += d->seconds.load();
    if (completed > 0) measured_guess += completed * d->model_cost;
  }
  const double scale = measured_guess > 0 ? seconds / measured_guess : 1.0;
  double total = seconds;
  for (const auto& d : dimensions_) {
    const auto completed = static_cast<double>(d->completed.load());
    const double left = static_cast<double>(d->plan.items) - completed;
    total += left * (completed > 0 ? d->seconds.load() / completed : scale * d->model_cost);
  }
  return total;
}

void FoldSearchPool::search_items(FoldSearch& searcher) {
  std::uint64_t leaves_reported = 0;
  for (;;) {
    if (workers_.stopping()) return;
    const std::uint64_t taken = next_item_.fetch_add(1);
    if (taken >= total_items_) return;
    const auto item = static_cast<std::uint64_t>(static_cast<unsigned __int128>(taken) * order_step_ % total_items_);
    const auto dimension = std::upper_bound(dimensions_.begin(), dimensions_.end(), item,
                                            [](std::uint64_t i, const auto& d) { return i < d->first_item; }) -
                           1;
    Dimension& d = **dimension;
    const double start = thread_cpu_seconds();
    searcher.search(*d.subspaces, plan_item(d.plan, p_, item - d.first_item));
    if (workers_.stopping()) return;  // the item may be incomplete
    const double seconds = thread_cpu_seconds() - start;
    d.seconds.fetch_add(seconds);
    d.completed.fetch_add(1);
    search_.work_done.fetch_add(seconds);
    search_.work_total = estimated_total();
    search_.leaves_evaluated.fetch_add(searcher.leaves_evaluated() - leaves_reported);
    leaves_reported = searcher.leaves_evaluated();
    // Publishing orders this with the waiting thread's test of `remaining`, so the
    // wake-up cannot fall between its test and its wait.
    if (d.remaining.fetch_sub(1) == 1) workers_.publish([] {});
  }
}

}  // namespace corvex
