// The rows of a magic measure shared out among the runtime's workers.
#include "core/magic/row_runner.hpp"

#include <algorithm>
#include <atomic>

#include "core/runtime/cpu_count.hpp"
#include "core/runtime/worker_pool.hpp"

namespace corvex {

// The worker count is capped at the number of rows, so no worker starts without a row to claim,
// and raised to at least 1, so zero rows still give one worker: 8 resolved threads over 3 rows
// give 3.
RowRunner::RowRunner(std::size_t rows, int threads)
    : rows_(rows),
      workers_(static_cast<int>(std::max<std::size_t>(1, std::min<std::size_t>(resolve_thread_count(threads), rows)))) {}

void RowRunner::run(const Body& body, const InterruptCheck& interrupted, const ProgressCallback& progress) const {
  ProgressMeter meter(progress);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  int finished_workers = 0;
  WorkerPool pool;
  pool.start(workers_, [&](int worker) {
    // The stop test comes before the claim. Each fetch_add returns a different index, so no row
    // runs twice; a worker leaves once its index reaches rows_.
    for (std::size_t row; !pool.stopping() && (row = next.fetch_add(1)) < rows_;) {
      body(row, worker);
      done.fetch_add(1, std::memory_order_relaxed);
    }
    pool.publish([&] { ++finished_workers; });
  });
  pool.wait_until([&] { return finished_workers == workers_; }, [&] {
    // Zero rows report 1.0 instead of dividing 0 by 0.
    report_or_stop(meter, rows_ == 0 ? 1.0 : static_cast<double>(done.load()) / static_cast<double>(rows_),
                   interrupted);
  });
  pool.join();
  meter.finish();
}

}  // namespace corvex
