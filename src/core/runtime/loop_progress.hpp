// What the calling thread of a loop reports and asks between looks at its items:
// the share done as the loop's settings define it, and the interrupt check.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/runtime/loop_settings.hpp"
#include "core/runtime/progress_meter.hpp"

namespace corvex {

/// The share done of one loop over `items` and its reports: the items done weighted
/// by settings.item_cost out of settings.total_cost (or settings.share_done when
/// given), handed to settings.progress through a ProgressMeter.
class LoopProgress {
 public:
  /// Args: items, the loop's items; settings, which must outlive this.
  LoopProgress(std::size_t items, const LoopSettings& settings);

  /// Counts `item` as done. Safe from any thread.
  void item_done(std::size_t item);

  /// One look of the calling thread: reports the share done, then asks
  /// settings.interrupted. Throws what the progress callback throws, or
  /// SearchInterrupted.
  void report_or_stop();

  /// Reports completion, (1, 0). Throws what the progress callback throws.
  void finish() { meter_.finish(); }

 private:
  double share() const;

  const LoopSettings& settings_;
  ProgressMeter meter_;
  const double total_;
  // The items done, or their weight done when they are weighed.
  std::atomic<std::uint64_t> items_done_{0};
  std::atomic<double> weight_done_{0.0};
};

}  // namespace corvex
