// The rows of a magic measure (one per X-part or phase-space position) shared out
// among the runtime's workers, with progress and Ctrl-C.
#pragma once

#include <cstddef>
#include <functional>

#include "core/runtime/interrupt.hpp"
#include "core/runtime/progress_meter.hpp"

namespace corvex {

/// Runs body(row, worker) once for every row in [0, rows), the rows handed out one
/// at a time to workers of the runtime's pool; the calling thread reports the share
/// of rows done and polls `interrupted`. Rows are independent: the body writes only
/// what belongs to its row, and worker-private buffers indexed by `worker`.
class RowRunner {
 public:
  using Body = std::function<void(std::size_t row, int worker)>;

  /// Args: the number of rows and the threads asked for (0: every usable processor).
  /// Throws std::invalid_argument when `threads` is negative.
  RowRunner(std::size_t rows, int threads);

  /// The workers run() will start (at least 1, at most the number of rows), for
  /// sizing worker-private buffers.
  int workers() const { return workers_; }

  /// Runs every row. Returns once all are done. Throws SearchInterrupted when
  /// `interrupted` asks to stop, or what the body or `progress` throws, each after
  /// every worker has been joined.
  void run(const Body& body, const InterruptCheck& interrupted, const ProgressCallback& progress) const;

 private:
  std::size_t rows_;
  int workers_;
};

}  // namespace corvex
