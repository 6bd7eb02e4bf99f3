// The share done of a loop and its reports.
#include "core/runtime/loop_progress.hpp"

#include "core/runtime/worker_pool.hpp"

namespace corvex {

LoopProgress::LoopProgress(std::size_t items, const LoopSettings& settings)
    : settings_(settings),
      meter_(settings.progress),
      total_(settings.item_cost ? settings.total_cost : static_cast<double>(items)) {}

void LoopProgress::item_done(std::size_t item) {
  // Skips the atomic add when share() would not read it: without a meter report_or_stop passes
  // 0.0, and share_done replaces the counters.
  if (!meter_ || settings_.share_done) return;
  if (settings_.item_cost) {
    weight_done_.fetch_add(settings_.item_cost(item), std::memory_order_relaxed);
  } else {
    items_done_.fetch_add(1, std::memory_order_relaxed);
  }
}

double LoopProgress::share() const {
  if (settings_.share_done) return settings_.share_done();
  const double done = settings_.item_cost ? weight_done_.load(std::memory_order_relaxed)
                                          : static_cast<double>(items_done_.load(std::memory_order_relaxed));
  // A total of 0, as for an empty loop, gives 1.0 instead of dividing by zero; 3 of 4 unweighted
  // items give 0.75.
  return total_ > 0 ? done / total_ : 1.0;
}

// The qualifier is needed because this member hides the free function of the same name.
void LoopProgress::report_or_stop() { corvex::report_or_stop(meter_, meter_ ? share() : 0.0, settings_.interrupted); }

}  // namespace corvex
