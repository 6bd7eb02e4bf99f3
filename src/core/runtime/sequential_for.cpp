// The loop over independent items on the calling thread.
#include "core/runtime/sequential_for.hpp"

#include <chrono>

#include "core/runtime/loop_progress.hpp"

namespace corvex {

void sequential_for(std::size_t items, const LoopSettings& settings, const LoopBody& body) {
  // The result is dropped: the call stays for its check, which rejects a negative thread count
  // before any item runs.
  loop_workers(items, settings.threads);
  LoopProgress progress(items, settings);
  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::milliseconds(kInterruptPollMilliseconds);
  auto next_poll = Clock::now() + interval;
  for (std::size_t item = 0; item < items; ++item) {
    body(item, 0);
    progress.item_done(item);
    if (const auto now = Clock::now(); now >= next_poll) {
      progress.report_or_stop();
      // Counted from now rather than from the missed deadline, so an item outlasting several
      // intervals causes one poll, not a burst.
      next_poll = now + interval;
    }
  }
  progress.finish();
}

}  // namespace corvex
