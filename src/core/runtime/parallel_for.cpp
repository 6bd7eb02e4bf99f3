// The loop over independent items on the runtime's workers.
#include "core/runtime/parallel_for.hpp"

#include "core/runtime/loop_progress.hpp"
#include "core/runtime/parallel_loop.hpp"

namespace corvex {

void parallel_for(std::size_t items, const LoopSettings& settings, const LoopBody& body) {
  const int workers = loop_workers(items, settings.threads);
  LoopProgress progress(items, settings);
  // With no items no worker is started, yet finish below still runs.
  if (items > 0) {
    // Declared after progress and scoped to this block, so its destructor joins the workers, whose
    // items use progress, before progress finishes or is destroyed.
    ParallelLoop loop(workers, settings.stop);
    loop.run(
        items,
        [&](std::size_t item, int worker) {
          body(item, worker);
          progress.item_done(item);
        },
        [&] { progress.report_or_stop(); }, true);
  }
  progress.finish();
}

}  // namespace corvex
