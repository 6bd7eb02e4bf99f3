// What a loop over items needs besides its body: the threads it may use, the
// caller's interrupt check and progress callback, how its items count towards the
// share done, and the flag that tells long items to end early.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

#include "core/runtime/interrupt.hpp"
#include "core/runtime/progress_meter.hpp"

namespace corvex {

/// The work of one item: body(item, worker). A worker runs one item at a time, so
/// that buffers private to a worker may be indexed by `worker` (in
/// [0, loop_workers(...))).
using LoopBody = std::function<void(std::size_t item, int worker)>;

/// How a loop runs beside its body (parallel_for, parallel_reduce and their
/// sequential twins take the same settings).
struct LoopSettings {
  /// Threads asked for; 0: one per usable CPU (resolve_thread_count). A loop never
  /// starts more workers than it has items.
  int threads = 0;
  /// Asked on the calling thread about every kInterruptPollMilliseconds; when it
  /// returns true the loop throws SearchInterrupted.
  InterruptCheck interrupted;
  /// Called on the calling thread with the share done (rate limited as
  /// ProgressMeter does), and with (1, 0) once every item is done.
  ProgressCallback progress;
  /// The share done, for a search that measures its own work (called on the calling
  /// thread); empty: the items done, weighted by item_cost.
  std::function<double()> share_done;
  /// The weight of an item in the share done, and the sum of the weights of all
  /// items (which the loop does not add up itself: a search of billions of items
  /// knows it at once); empty: every item weighs the same.
  std::function<double(std::size_t item)> item_cost;
  double total_cost = 0.0;
  /// When given, the loop raises it as it stops early (an interrupt, an exception of
  /// the progress callback, or once a failed item has decided the outcome), for
  /// bodies whose items take long: they may then leave their item unfinished, and
  /// what it did counts for nothing.
  std::atomic<bool>* stop = nullptr;
};

/// The workers a loop over `items` runs when asked for `threads`.
/// Args: items, the number of items; threads, as LoopSettings::threads.
/// Returns: resolve_thread_count(threads), at most `items`, at least 1.
/// Throws std::invalid_argument when `threads` is negative.
int loop_workers(std::size_t items, int threads);

}  // namespace corvex
