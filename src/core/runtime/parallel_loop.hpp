// Workers kept for the loops of one search: each run hands the items out in index
// order to whichever worker is free while the calling thread waits and polls, and
// a failed item decides the outcome the same way whatever the scheduling.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>

#include "core/runtime/loop_settings.hpp"
#include "core/runtime/worker_pool.hpp"

namespace corvex {

/// A fixed set of workers (on a WorkerPool) that run one loop over items after
/// another: parallel_for runs one, a search that works in rounds runs one per round
/// on the same threads. Whatever way the owner leaves, the destructor stops and
/// joins the workers.
class ParallelLoop {
 public:
  /// A loop whose workers start with its first run (so that they take its items at
  /// once, without waiting to be woken).
  /// Args: workers, the threads to start (>= 1); stop, the flag to raise as a run
  /// stops early (see LoopSettings::stop), or nullptr for one of the loop's own.
  explicit ParallelLoop(int workers, std::atomic<bool>* stop = nullptr);
  ParallelLoop(const ParallelLoop&) = delete;
  ParallelLoop& operator=(const ParallelLoop&) = delete;

  /// The number of workers.
  int workers() const { return workers_; }

  /// The flag raised as a run stops early, for bodies that poll an atomic flag.
  const std::atomic<bool>& stop_flag() const { return stop_; }

  /// Runs body(item, worker) once for every item in [0, items), the items taken in
  /// index order, and returns once every one has ended. While it waits, the calling
  /// thread calls `poll` about every kInterruptPollMilliseconds.
  /// Args: items; body; poll, the calling thread's look (report progress, ask for
  /// an interrupt); last, whether no run follows, so that the workers end with
  /// this one instead of waiting to be woken for another.
  /// Throws what starting a thread throws, once the threads started are joined;
  /// what `poll` throws, once the stop flag is raised and every worker is
  /// joined. Otherwise, when bodies threw, the exception of the lowest failing
  /// item, once every item below it has ended: no item above it starts, and the
  /// stop flag is raised for those that run, which are joined. The items that ran
  /// and the exception are thus the same whatever the scheduling. A loop that has
  /// thrown, or run its last run, runs nothing more.
  void run(std::size_t items, const LoopBody& body, const std::function<void()>& poll, bool last = false);

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  // A worker's item while it takes one: any item, as far as the calling thread knows.
  static constexpr std::size_t kTaking = 0;

  void work(int worker);
  // Whether an item below the lowest failing one may still run.
  bool running_below_failure() const;

  const int workers_;
  std::atomic<bool> own_stop_{false};
  std::atomic<bool>& stop_;
  // Items are taken without the pool's lock: the next one, the first that is not
  // to be taken, and each worker's (kNone when it runs none).
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> limit_{0};
  std::unique_ptr<std::atomic<std::size_t>[]> running_item_;
  // Guarded by the pool's lock.
  const LoopBody* body_ = nullptr;
  std::uint64_t run_number_ = 0;
  bool last_run_ = false;
  int idle_ = 0;  // workers done with the current run
  std::size_t failed_item_ = kNone;
  std::exception_ptr failure_;
  WorkerPool pool_;  // last: its destructor joins the workers before the rest goes
};

}  // namespace corvex
