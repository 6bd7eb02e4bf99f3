// The one place where the searches start threads: a fixed set of workers, the join
// on every way out, the rethrow of a worker's exception, and the waiting thread's
// report-or-stop step.
#include "core/runtime/worker_pool.hpp"

namespace corvex {

void report_or_stop(ProgressMeter& meter, double share, const InterruptCheck& interrupted) {
  meter.report(share);
  stop_if_interrupted(interrupted);
}

WorkerPool::~WorkerPool() { stop_and_join(); }

// All workers call the one stored body_, so it must bear concurrent calls. It lives in the pool
// because the threads reach it through `this`.
void WorkerPool::start(int threads, Body body) {
  body_ = std::move(body);
  try {
    for (int w = 0; w < threads; ++w) {
      threads_.emplace_back([this, w] {
        try {
          body_(w);
        } catch (...) {
          // The failure and the stop flag change under one lock, so wait_until sees both once
          // woken.
          publish([&] {
            if (!failure_) failure_ = std::current_exception();
            stop_ = true;
          });
        }
      });
    }
  } catch (...) {
    stop_and_join();
    throw;
  }
}

bool WorkerPool::wait_to_take(const std::function<bool()>& take) {
  std::unique_lock lock(mutex_);
  bool taken = false;
  // stop_ is tested first: after a stop, `take` is not called and cannot claim work that nobody
  // would finish.
  changed_.wait(lock, [&] { return stop_.load() || (taken = take()); });
  return taken;
}

bool WorkerPool::sleep_unless_stopped(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, duration, [&] { return stop_.load(); });
}

void WorkerPool::wait_until(const std::function<bool()>& done, const std::function<void()>& poll) {
  std::unique_lock lock(mutex_);
  for (;;) {
    const bool woken = changed_.wait_for(lock, std::chrono::milliseconds(kInterruptPollMilliseconds),
                                         [&] { return failure_ || done(); });
    // A failure is tested before `woken`, so it wins even if done() holds too. The lock must go
    // before stop_and_join, which takes it again through publish.
    if (failure_) {
      const std::exception_ptr failure = failure_;
      lock.unlock();
      stop_and_join();
      std::rethrow_exception(failure);
    }
    if (woken) return;
    // Polling without the lock lets workers publish while a slow callback runs.
    lock.unlock();
    try {
      poll();
    } catch (...) {
      stop_and_join();
      throw;
    }
    lock.lock();
  }
}

void WorkerPool::join() {
  join_all();
  if (failure_) std::rethrow_exception(failure_);
}

void WorkerPool::stop_and_join() {
  publish([this] { stop_ = true; });
  join_all();
}

void WorkerPool::join_all() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  // Clearing makes a second join a no-op and size() return 0.
  threads_.clear();
}

}  // namespace corvex
