// The one place where the searches start threads: a fixed set of workers, the join
// on every way out, the rethrow of a worker's exception, and the step of the thread
// that waits for them (report progress, or stop).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/runtime/interrupt.hpp"
#include "core/runtime/progress_meter.hpp"

namespace corvex {

/// One look of the thread that waits for a search's workers: reports `share` to
/// `meter`, then asks `interrupted`.
/// Throws what the meter's callback throws, or SearchInterrupted when an interrupt
/// is asked for.
void report_or_stop(ProgressMeter& meter, double share, const InterruptCheck& interrupted);

/// A fixed set of worker threads, each running one body, and the thread that
/// created the pool waiting for them. Workers and the waiting thread share one lock
/// (locked, publish) and one wake-up. Whatever way the owner leaves, the destructor
/// asks the workers to stop and joins them.
class WorkerPool {
 public:
  using Body = std::function<void(int worker)>;

  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  /// Starts `threads` workers; worker w runs body(w) once. An exception leaving a
  /// body is kept (the first one), the pool is asked to stop and the waiting thread
  /// is woken. If a thread cannot start, the exception propagates once the workers
  /// already started have been stopped and joined.
  void start(int threads, Body body);

  /// The number of workers started.
  int size() const { return static_cast<int>(threads_.size()); }

  /// True once the pool has been asked to stop; bodies test it between pieces of work.
  bool stopping() const { return stop_.load(std::memory_order_relaxed); }

  /// The flag behind stopping(), for code that polls an atomic flag.
  const std::atomic<bool>& stop_flag() const { return stop_; }

  /// Runs `action` under the pool's lock and returns its result.
  template <typename Action>
  auto locked(Action&& action) {
    const std::lock_guard lock(mutex_);
    return action();
  }

  /// Runs `change` under the pool's lock, then wakes every thread waiting on the pool.
  template <typename Change>
  void publish(Change&& change) {
    {
      const std::lock_guard lock(mutex_);
      change();
    }
    changed_.notify_all();
  }

  /// For a worker: calls `take` under the pool's lock, after every wake-up, until it
  /// returns true (it may claim a piece of work as it does).
  /// Returns false, without calling `take` again, once the pool is asked to stop.
  bool wait_to_take(const std::function<bool()>& take);

  /// For a worker: waits `duration`, less when the pool is asked to stop meanwhile.
  /// Returns whether it was.
  bool sleep_unless_stopped(std::chrono::milliseconds duration);

  /// For the waiting thread: returns once `done()` holds (tested under the pool's
  /// lock after every wake-up). Whenever about kInterruptPollMilliseconds pass
  /// without it, calls `poll()` without the lock. When `poll` throws, or a worker
  /// has failed, the workers are stopped and joined, then that exception propagates.
  void wait_until(const std::function<bool()>& done, const std::function<void()>& poll);

  /// Joins the workers once their bodies return, then rethrows the exception of a
  /// failed worker, if any.
  void join();

  /// Asks the workers to stop and joins them. Idempotent; throws nothing of its own.
  void stop_and_join();

 private:
  void join_all();

  Body body_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::exception_ptr failure_;
  std::atomic<bool> stop_{false};
};

}  // namespace corvex
